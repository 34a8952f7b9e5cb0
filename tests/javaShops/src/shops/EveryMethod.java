package shops;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;

/**
 * Every native method called on fixtures the test script made, with no Java file access of
 * its own: run where the caller is granted nothing (a security manager) or is a bundle. A
 * native method of NativeUtils without a call here is named as a wrong answer.
 */
public final class EveryMethod {

    private EveryMethod() {
    }

    /**
     * @param dir a folder holding a regular file "file" and nothing named "link"
     * @param group the name of the file's group
     * @param administrator whether the process runs as the superuser
     * @return what answered wrongly; empty when every native method answered right
     */
    public static List<String> wrongAnswers(String dir, String group, boolean administrator) {
        List<String> wrong = new ArrayList<>();
        Set<String> called = new TreeSet<>();
        String file = dir + "/file";
        String link = dir + "/link";
        check(wrong, called, "createSymlink", NativeUtils.createSymlink("file", link) == 0, "a new link");
        check(wrong, called, "nativeGetLinkType",
                NativeUtils.nativeGetLinkType(link) == NativeUtils.SYMBOLIC_LINK, "of a link");
        check(wrong, called, "nativeGetLinkType", NativeUtils.nativeGetLinkType("/") == NativeUtils.MOUNT_POINT, "of /");
        check(wrong, called, "nativeGetLinkTarget", "file".equals(NativeUtils.nativeGetLinkTarget(link)), "of a link");
        check(wrong, called, "nativeGetFreeSpace", NativeUtils.nativeGetFreeSpace(file) >= 0, "of a file");
        check(wrong, called, "getFileGroup", group.equals(NativeUtils.getFileGroup(file)), "of a file");
        check(wrong, called, "getEffectiveGroup", NativeUtils.getEffectiveGroup() != null, "a name");
        check(wrong, called, "isAdministrator", NativeUtils.isAdministrator() == administrator,
                "as the script says");
        int saved = NativeUtils.getUmask();
        check(wrong, called, "setUmask", NativeUtils.setUmask(027) == saved, "returns the mask before");
        check(wrong, called, "getUmask", NativeUtils.getUmask() == 027, "after setUmask");
        NativeUtils.setUmask(saved);
        Set<String> uncalled = nativeMethods();
        uncalled.removeAll(called);
        if (!uncalled.isEmpty()) {
            wrong.add("not called: " + uncalled);
        }
        return wrong;
    }

    /** The outcome as the scripts read it. */
    public static String report(List<String> wrong) {
        return wrong.isEmpty() ? "every native method answered" : "wrong answers: " + wrong;
    }

    /** The public native methods of NativeUtils: reading public members needs no permission. */
    private static Set<String> nativeMethods() {
        Set<String> names = new TreeSet<>();
        for (Method method : NativeUtils.class.getMethods()) {
            if (method.getDeclaringClass() == NativeUtils.class && Modifier.isNative(method.getModifiers())) {
                names.add(method.getName());
            }
        }
        return names;
    }

    private static void check(List<String> wrong, Set<String> called, String method, boolean right, String what) {
        called.add(method);
        if (!right) {
            wrong.add(method + " " + what);
        }
    }
}
