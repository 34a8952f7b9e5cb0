package consumer;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;

/**
 * Calls each native method of NativeUtils on fixtures made under the folder
 * given and checks the answers; names any native method it did not call.
 */
public final class Main {

    private static final List<String> wrong = new ArrayList<>();
    private static final Set<String> called = new TreeSet<>();

    private Main() {
    }

    public static void main(String[] args) throws Exception {
        System.out.println("module: " + (NativeUtils.class.getModule().isNamed()
                ? NativeUtils.class.getModule().getName() : "unnamed"));
        if (!NativeUtils.Library.isAvailable()) {
            System.out.println("not available: " + NativeUtils.Library.loadError().getMessage());
            System.exit(1);
        }
        System.out.println("loaded from: " + NativeUtils.Library.loadedFrom());
        Path dir = Path.of(args[0]);
        Path file = Files.createFile(dir.resolve("file"));
        String link = dir.resolve("link").toString();
        check("createSymlink", NativeUtils.createSymlink("file", link) == 0, "a new link");
        check("nativeGetLinkType", NativeUtils.nativeGetLinkType(link) == NativeUtils.SYMBOLIC_LINK, "of a link");
        check("nativeGetLinkType", NativeUtils.nativeGetLinkType("/") == NativeUtils.MOUNT_POINT, "of /");
        check("nativeGetLinkTarget", "file".equals(NativeUtils.nativeGetLinkTarget(link)), "of a link");
        check("nativeGetFreeSpace", NativeUtils.nativeGetFreeSpace(file.toString()) >= 0, "of a file");
        String group = Files.getAttribute(file, "posix:group", LinkOption.NOFOLLOW_LINKS).toString();
        check("getFileGroup", group.equals(NativeUtils.getFileGroup(file.toString())), "of a file");
        check("getEffectiveGroup", NativeUtils.getEffectiveGroup() != null, "a name");
        check("isAdministrator", NativeUtils.isAdministrator() == "root".equals(System.getProperty("user.name")),
                "as the user name says");
        int saved = NativeUtils.getUmask();
        check("setUmask", NativeUtils.setUmask(027) == saved, "answers the mask before");
        check("getUmask", NativeUtils.getUmask() == 027, "after setUmask");
        NativeUtils.setUmask(saved);
        Set<String> uncalled = nativeMethods();
        uncalled.removeAll(called);
        if (!uncalled.isEmpty()) {
            wrong.add("not called: " + uncalled);
        }
        System.out.println(wrong.isEmpty() ? "every native method answered (" + called.size() + ")"
                : "wrong answers: " + wrong);
        System.exit(wrong.isEmpty() ? 0 : 1);
    }

    private static Set<String> nativeMethods() {
        Set<String> names = new TreeSet<>();
        for (Method method : NativeUtils.class.getDeclaredMethods()) {
            if (Modifier.isNative(method.getModifiers())) {
                names.add(method.getName());
            }
        }
        return names;
    }

    private static void check(String method, boolean right, String what) {
        called.add(method);
        if (!right) {
            wrong.add(method + " " + what);
        }
    }
}
