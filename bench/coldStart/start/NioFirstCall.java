import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Map;

/** Prints the link type of "/" from java.nio alone: the JVM the others are compared with. */
public final class NioFirstCall {
    private NioFirstCall() {
    }

    public static void main(String[] args) throws IOException {
        Path root = Paths.get("/");
        int type = 0;
        if (Files.isSymbolicLink(root)) {
            type = 1;
        } else {
            Map<String, Object> self = Files.readAttributes(root, "unix:dev,ino", LinkOption.NOFOLLOW_LINKS);
            Map<String, Object> parent =
                Files.readAttributes(root.resolve(".."), "unix:dev,ino", LinkOption.NOFOLLOW_LINKS);
            if (!self.get("dev").equals(parent.get("dev")) || self.get("ino").equals(parent.get("ino"))) {
                type = 2;
            }
        }
        System.out.println(type);
    }
}
