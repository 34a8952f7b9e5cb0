package com.qel.yoz.common.core.utils.bench;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.GroupPrincipal;
import java.util.Map;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.TearDown;

/**
 * The JDK's closest equivalents, each starting from the same String as the
 * library; it has none for the umask, the user ID or the process's group.
 */
@State(Scope.Thread)
public class JdkCalls {
    private static final int S_IFMT = 0170000;
    private static final int S_IFLNK = 0120000;
    private static final int S_IFDIR = 0040000;

    private Fixture fixture;
    private String made;

    @Setup
    public void setUp() throws IOException {
        fixture = Fixture.create();
        made = fixture.made + "/jdk-link";
        Expect.that(nativeGetLinkType() == 0, "dir/ is not a link");
        Expect.that(Fixture.TARGET.equals(nativeGetLinkTarget()), "link's target is read");
    }

    @TearDown
    public void tearDown() throws IOException {
        fixture.delete();
    }

    /** The unix:mode,dev,ino attributes of the path and, for a directory, of path/.., links not followed. */
    @Benchmark
    public int nativeGetLinkType() throws IOException {
        Path p = Paths.get(fixture.dir);
        Map<String, Object> self = Files.readAttributes(p, "unix:mode,dev,ino", LinkOption.NOFOLLOW_LINKS);
        int type = (Integer) self.get("mode") & S_IFMT;
        if (type == S_IFLNK) {
            return 1;
        }
        if (type != S_IFDIR) {
            return 0;
        }
        Map<String, Object> parent = Files.readAttributes(p.resolve(".."), "unix:dev,ino", LinkOption.NOFOLLOW_LINKS);
        return !self.get("dev").equals(parent.get("dev")) || self.get("ino").equals(parent.get("ino")) ? 2 : 0;
    }

    /** Files.readSymbolicLink: one readlink, no lstat. */
    @Benchmark
    public String nativeGetLinkTarget() throws IOException {
        return Files.readSymbolicLink(Paths.get(fixture.link)).toString();
    }

    @Benchmark
    public long nativeGetFreeSpace() {
        return new File(fixture.dir).getUsableSpace();
    }

    @Benchmark
    public Path createSymlink() throws IOException {
        Path l = Files.createSymbolicLink(Paths.get(made), Paths.get(Fixture.TARGET));
        Files.delete(l);
        return l;
    }

    @Benchmark
    public String getFileGroup() throws IOException {
        return ((GroupPrincipal) Files.getAttribute(Paths.get(fixture.file), "posix:group", LinkOption.NOFOLLOW_LINKS))
            .getName();
    }
}
