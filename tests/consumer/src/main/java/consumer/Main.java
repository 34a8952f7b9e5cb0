package consumer;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** Calls each of the nine methods on fixtures made under the folder given, and checks the answers. */
public final class Main {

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
        List<String> wrong = new ArrayList<>();
        Path dir = Path.of(args[0]);
        Path file = Files.createFile(dir.resolve("file"));
        String link = dir.resolve("link").toString();
        check(wrong, NativeUtils.createSymlink("file", link) == 0, "createSymlink");
        check(wrong, NativeUtils.nativeGetLinkType(link) == NativeUtils.SYMBOLIC_LINK, "nativeGetLinkType of a link");
        check(wrong, NativeUtils.nativeGetLinkType("/") == NativeUtils.MOUNT_POINT, "nativeGetLinkType of /");
        check(wrong, "file".equals(NativeUtils.nativeGetLinkTarget(link)), "nativeGetLinkTarget");
        check(wrong, NativeUtils.nativeGetFreeSpace(file.toString()) >= 0, "nativeGetFreeSpace");
        String group = Files.getAttribute(file, "posix:group", LinkOption.NOFOLLOW_LINKS).toString();
        check(wrong, group.equals(NativeUtils.getFileGroup(file.toString())), "getFileGroup");
        check(wrong, NativeUtils.getEffectiveGroup() != null, "getEffectiveGroup");
        check(wrong, NativeUtils.isAdministrator() == "root".equals(System.getProperty("user.name")),
                "isAdministrator");
        int saved = NativeUtils.getUmask();
        check(wrong, NativeUtils.setUmask(027) == saved, "setUmask answers the mask before");
        check(wrong, NativeUtils.getUmask() == 027, "getUmask after setUmask");
        NativeUtils.setUmask(saved);
        System.out.println(wrong.isEmpty() ? "nine methods answered" : "wrong answers: " + wrong);
        System.exit(wrong.isEmpty() ? 0 : 1);
    }

    private static void check(List<String> wrong, boolean right, String what) {
        if (!right) {
            wrong.add(what);
        }
    }
}
