package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.ServerSocketChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class LinkTypeTest {

    @TempDir
    static Path dir;

    @BeforeAll
    static void fixture() throws IOException {
        Files.writeString(dir.resolve("file"), "x");
        Files.createDirectory(dir.resolve("dir"));
        Files.createSymbolicLink(dir.resolve("linkToDir"), Path.of("dir"));
        Files.createSymbolicLink(dir.resolve("linkToFile"), Path.of("file"));
        Files.createSymbolicLink(dir.resolve("linkToRoot"), Path.of("/"));
        Files.createSymbolicLink(dir.resolve("dangling"), Path.of("missing"));
        TestSupport.check("mkfifo", dir.resolve("fifo").toString());
        try (ServerSocketChannel server = ServerSocketChannel.open(java.net.StandardProtocolFamily.UNIX)) {
            server.bind(UnixDomainSocketAddress.of(dir.resolve("socket")));
        }
    }

    /** "@" stands for the fixture directory. */
    static Stream<Arguments> table() {
        return Stream.of(
                Arguments.of("/", 2),
                Arguments.of("//", 2),
                Arguments.of("/.", 2),
                Arguments.of("@/file", 0),
                Arguments.of("@/dir", 0),
                Arguments.of("@/dir/", 0),
                Arguments.of("@/linkToDir", 1),
                Arguments.of("@/linkToDir/", 0),
                Arguments.of("@/linkToRoot", 1),
                Arguments.of("@/linkToRoot/", 2),
                Arguments.of("@/linkToFile", 1),
                Arguments.of("@/linkToFile/", 0),
                Arguments.of("@/dangling", 1),
                Arguments.of("@/fifo", 0),
                Arguments.of("@/socket", 0),
                Arguments.of("/dev/null", 0),
                Arguments.of("@/missing", 0),
                Arguments.of("@/missing/", 0),
                Arguments.of("", 0),
                Arguments.of(null, 0),
                // the system would see only "…/dangling", a link
                Arguments.of("@/dangling\u0000tail", 0));
    }

    @ParameterizedTest(name = "[{index}] \"{0}\" -> {1}")
    @MethodSource("table")
    void classifies(String path, int expected) {
        String resolved = path == null ? null : path.replace("@", dir.toString());
        assertEquals(expected, NativeUtils.nativeGetLinkType(resolved));
    }

    @Test
    void realMountPointsAreMountPointsWithOrWithoutTrailingSlash() throws IOException {
        List<Path> points = TestSupport.realMountPoints();
        Assumptions.assumeFalse(points.isEmpty(), "skipped: no mount point besides / in /proc/self/mountinfo");
        List<Executable> checks = new ArrayList<>();
        for (Path point : points) {
            checks.add(() -> assertEquals(2, NativeUtils.nativeGetLinkType(point.toString()), point.toString()));
            checks.add(() -> assertEquals(2, NativeUtils.nativeGetLinkType(point + "/"), point + "/"));
        }
        assertAll(checks);
    }

    static Stream<Arguments> workingDirectories() throws IOException {
        List<Path> points = TestSupport.realMountPoints();
        return Stream.of(
                Arguments.of("/", 2),
                Arguments.of(points.isEmpty() ? "/" : points.get(0).toString(), 2),
                Arguments.of("@", 0),
                Arguments.of("@/dir", 0));
    }

    @ParameterizedTest(name = "[{index}] \".\" in {0} -> {1}")
    @MethodSource("workingDirectories")
    void dotFollowsTheWorkingDirectory(String cwd, int expected) {
        Path workingDirectory = Path.of(cwd.replace("@", dir.toString()));
        Queries queries = new Queries().ask("type", ".", Integer.toString(expected));
        queries.check(TestSupport.child(List.of(), workingDirectory, List.of(), queries.ops()));
    }

    @Test
    void tmpfsAndBindMountsInAPrivateNamespace() {
        String d = dir.resolve("ns").toString();
        String setup = TestSupport.tmpfs("tmpfs", "size=1m")
                + "mkdir \"$D/tmpfs/sub\" \"$D/src\" \"$D/bound\"\n"
                + "ln -s tmpfs \"$D/linkToTmpfs\"\n"
                + "mount --bind \"$D/src\" \"$D/bound\" || { echo cannot bind-mount; exit 77; }\n";
        Queries queries = new Queries()
                .ask("type", d + "/tmpfs", "2")
                .ask("type", d + "/tmpfs/", "2")
                .ask("type", d + "/tmpfs/sub", "0")
                .ask("type", d + "/linkToTmpfs", "1")
                .ask("type", d + "/linkToTmpfs/", "2")
                .ask("type", d + "/bound", "0")
                .ask("type", d + "/bound/", "0")
                .ask("type", d, "0");
        TestSupport.askInNamespace(setup, d, queries);
    }

    /** Whether the kernel marks the roots of mounts (Linux 5.8 and later), which tells where ".." cannot. */
    private static boolean kernelMarksMountRoots() {
        String[] version = System.getProperty("os.version").split("[.-]");
        int major = Integer.parseInt(version[0]);
        return major > 5 || major == 5 && Integer.parseInt(version[1]) >= 8;
    }

    /** Its ".." cannot be looked up: the kernel's mark tells (kernels before 5.8: "neither"). */
    @Test
    void mountPointWithoutSearchPermission() throws IOException {
        TestSupport.requireSetpriv();
        String d = dir.resolve("perm").toString();
        Files.createDirectories(Path.of(d));
        TestSupport.openToAll(Path.of(d));
        String setup = TestSupport.tmpfs("closed", "size=1m,mode=0700") + TestSupport.tmpfs("open", "size=1m,mode=0755");
        Queries queries = new Queries()
                .ask("type", d + "/closed", kernelMarksMountRoots() ? "2" : "0")
                .ask("type", d + "/closed/", kernelMarksMountRoots() ? "2" : "0")
                .ask("type", d + "/open", "2");
        List<String> command = new ArrayList<>(TestSupport.asNobody());
        command.addAll(TestSupport.childJvm());
        command.addAll(List.of(queries.ops()));
        queries.check(TestSupport.inNamespace(setup, Map.of("D", d), command).answers());
    }
}
