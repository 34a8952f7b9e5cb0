package shops;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.util.ArrayList;
import java.util.List;

/**
 * The nine methods called on fixtures the test script made, with no Java file access of its
 * own: run where the caller is granted nothing (a security manager) or is a bundle.
 */
public final class NineCalls {

    private NineCalls() {
    }

    /**
     * @param dir a folder holding a regular file "file" and nothing named "link"
     * @param group the name of the file's group
     * @param administrator whether the process runs as the superuser
     * @return what answered wrongly; empty when all nine answered right
     */
    public static List<String> wrongAnswers(String dir, String group, boolean administrator) {
        List<String> wrong = new ArrayList<>();
        String file = dir + "/file";
        String link = dir + "/link";
        check(wrong, NativeUtils.createSymlink("file", link) == 0, "createSymlink");
        check(wrong, NativeUtils.nativeGetLinkType(link) == NativeUtils.SYMBOLIC_LINK, "link type of a link");
        check(wrong, NativeUtils.nativeGetLinkType("/") == NativeUtils.MOUNT_POINT, "link type of /");
        check(wrong, "file".equals(NativeUtils.nativeGetLinkTarget(link)), "link target");
        check(wrong, NativeUtils.nativeGetFreeSpace(file) >= 0, "free space");
        check(wrong, group.equals(NativeUtils.getFileGroup(file)), "file group");
        check(wrong, NativeUtils.getEffectiveGroup() != null, "process group");
        check(wrong, NativeUtils.isAdministrator() == administrator, "administrator");
        int saved = NativeUtils.getUmask();
        check(wrong, NativeUtils.setUmask(027) == saved, "setUmask returns the old mask");
        check(wrong, NativeUtils.getUmask() == 027, "getUmask after setUmask");
        NativeUtils.setUmask(saved);
        return wrong;
    }

    /** The outcome as the scripts read it. */
    public static String report(List<String> wrong) {
        return wrong.isEmpty() ? "nine methods answered" : "wrong answers: " + wrong;
    }

    private static void check(List<String> wrong, boolean right, String what) {
        if (!right) {
            wrong.add(what);
        }
    }
}
