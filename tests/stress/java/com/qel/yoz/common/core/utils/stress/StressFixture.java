package com.qel.yoz.common.core.utils.stress;

import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileStore;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import nativecalls.EveryNativeMethod.ProcessFacts;

/**
 * A tree of files, directories and links whose answers are known, built and
 * read back through java.nio only, so that the expectations never come from
 * the library under test.
 */
final class StressFixture {

    /**
     * What the library must answer for one path. The free space is that of
     * {@code store}; {@code exact} where nothing else writes there.
     */
    record Case(String path, int linkType, String target, String group, FileStore store, boolean exact) {
    }

    final Path root;
    final Path scratch;
    final Path race;
    /** A tmpfs of the test's own, mounted in a private mount namespace; null when there is none. */
    final Path tmpfs;
    final List<Case> cases = new ArrayList<>();
    /** What each native method without parameters answers in this process (ProcessFacts), by name. */
    final Map<String, Object> processAnswers;
    final int originalUmask;

    StressFixture(String prefix) throws IOException {
        root = Files.createTempDirectory(prefix);
        Files.setPosixFilePermissions(root, PosixFilePermissions.fromString("rwxr-xr-x"));
        scratch = Files.createDirectory(root.resolve("scratch"));
        race = Files.createDirectory(root.resolve("race"));

        Path file = Files.writeString(root.resolve("file"), "content");
        Path dir = Files.createDirectory(root.resolve("dir"));
        Files.writeString(dir.resolve("inner"), "inner");
        link("link-file", "file");
        link("link-dir", "dir");
        link("chain", "link-file");
        link("dangling", "missing");
        link("relative", "../elsewhere/./x");
        link("absolute", file.toString());
        link("loop-a", "loop-b");
        link("loop-b", "loop-a");
        link("long-target", "t/".repeat(2047) + "t");  // 4095 bytes, the longest Linux stores
        if (unicodeNames()) {
            link("lien-\u00e9t\u00e9", "cible-\u4e2d\u6587-\ud83d\ude00");
        }
        // Groups with a name, the nameless and the one whose number prints negative.
        groupedFile("g-root", 0);
        groupedFile("g-daemon", 1);
        groupedFile("g-nogroup", 65534);
        groupedFile("g-unnamed", 4242);
        groupedFile("g-minus2", -2);
        Path ownGroupLink = link("link-own-group", "file");
        giveGroup(ownGroupLink, 65534);

        FileStore here = Files.getFileStore(root);
        addPath(root.toString(), 0, here);
        addPath(file.toString(), 0, here);
        addPath(dir.toString(), 0, here);
        addPath(dir + "/", 0, here);
        addPath(dir + "//inner", 0, here);
        addPath(root.resolve("link-dir") + "/", 0, here);  // followed: the directory
        addPath(root.resolve("missing").toString(), 0, null);
        addPath(root.resolve("file") + "/x", 0, null);
        addPath("/", 2, Files.getFileStore(Path.of("/")));
        addPath("//", 2, Files.getFileStore(Path.of("/")));
        addPath("/proc", 2, Files.getFileStore(Path.of("/proc")));
        addPath("/proc/", 2, Files.getFileStore(Path.of("/proc")));
        try (Stream<Path> entries = Files.list(root)) {
            for (Path entry : (Iterable<Path>) entries.sorted()::iterator) {
                if (Files.isSymbolicLink(entry)) {
                    addPath(entry.toString(), 1, storeOfTarget(entry));
                } else if (entry.getFileName().toString().startsWith("g-")) {
                    addPath(entry.toString(), 0, here);
                }
            }
        }

        String mounted = System.getProperty("stress.tmpfs");
        tmpfs = mounted == null ? null : Path.of(mounted);
        if (tmpfs != null) {
            // Only the fixture writes there, before the calls start: its free space stays put.
            FileStore own = Files.getFileStore(tmpfs);
            Path tmpfsFile = Files.writeString(tmpfs.resolve("file"), "x".repeat(10000));
            giveGroup(tmpfsFile, 1);
            Files.createDirectory(tmpfs.resolve("dir"));
            Files.createSymbolicLink(tmpfs.resolve("link"), Path.of("dir"));
            addPath(tmpfs.toString(), 2, own);
            addPath(tmpfs + "/", 2, own);
            addPath(tmpfsFile.toString(), 0, own);
            addPath(tmpfs + "/dir", 0, own);
            addPath(tmpfs + "/link", 1, own);
            addPath(tmpfs + "/link/", 0, own);
        }

        ProcessFacts facts = ProcessFacts.now();
        processAnswers = facts.answers();
        originalUmask = facts.umask;
    }

    /** Whether names outside ASCII reach the file system as the library's bytes do. */
    static boolean unicodeNames() {
        return Charset.defaultCharset().equals(StandardCharsets.UTF_8)
            && "UTF-8".equals(System.getProperty("sun.jnu.encoding"));
    }

    private Path link(String name, String target) throws IOException {
        return Files.createSymbolicLink(root.resolve(name), Path.of(target));
    }

    private void groupedFile(String name, int gid) throws IOException {
        Path path = Files.writeString(root.resolve(name), name);
        giveGroup(path, gid);
    }

    /** Changes a group where this process may; the file keeps its own group where not. */
    private static void giveGroup(Path path, int gid) throws IOException {
        try {
            Files.setAttribute(path, "unix:gid", gid, LinkOption.NOFOLLOW_LINKS);
        } catch (FileSystemException e) {
            System.out.println("fixture: " + path.getFileName() + " keeps its group, not permitted: " + e.getReason());
        }
    }

    private void addPath(String path, int linkType, FileStore store) throws IOException {
        // java.nio drops a trailing slash; "/." keeps its meaning (follow, then a directory).
        Path p = Path.of(path.endsWith("/") ? path + "." : path);
        String target = linkType == 1 ? Files.readSymbolicLink(p).toString() : null;
        String group = Files.exists(p, LinkOption.NOFOLLOW_LINKS) ? groupOf(p) : null;
        boolean exact = store != null && tmpfs != null && Files.getFileStore(p).equals(Files.getFileStore(tmpfs));
        cases.add(new Case(path, linkType, target, group, store, exact));
    }

    private static FileStore storeOfTarget(Path link) throws IOException {
        return Files.exists(link) ? Files.getFileStore(link) : null;  // dangling or a loop: -1
    }

    /** The group as the JDK names it: the name, or the number as a signed int. */
    static String groupOf(Path path) throws IOException {
        return Files.readAttributes(path, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
            .group().getName();
    }

    private static String field(String[] status, String key, int index) {
        for (String line : status) {
            if (line.startsWith(key)) {
                return line.substring(key.length()).trim().split("\\s+")[index];
            }
        }
        throw new IllegalStateException("no " + key + " in /proc/self/status");
    }

    static int umaskNow() throws IOException {
        return ProcessFacts.now().umask;
    }

    static long openDescriptors() throws IOException {
        try (Stream<Path> fds = Files.list(Path.of("/proc/self/fd"))) {
            return fds.count() - 1;  // without the one this listing holds
        }
    }

    static long residentKiB() throws IOException {
        String[] status = Files.readString(Path.of("/proc/self/status")).split("\n");
        return Long.parseLong(field(status, "VmRSS:", 0));
    }

    void delete() throws IOException {
        try (Stream<Path> all = Files.walk(root)) {
            for (Path p : (Iterable<Path>) all.sorted(Comparator.reverseOrder())::iterator) {
                Files.delete(p);
            }
        }
    }
}
