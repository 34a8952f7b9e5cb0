package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** What the sweep of the work folder takes as a leftover of a killed JVM, and what it leaves. */
class LeftoversTest {

    private static final String COPY = "libnativeutils-" + NativeUtils.VERSION + ".so";
    private static final FileTime OLD = FileTime.fromMillis(System.currentTimeMillis() - 120_000);

    @TempDir
    Path work;

    @ParameterizedTest(name = "[{index}] {0}")
    @CsvSource({
        "nativeutils-123-456-1f, true",
        "nativeutils-123-x, true",
        "nativeutils-1-0-0, true",
        "nativeutils-backup-1, false",
        "nativeutils-cache-x, false",
        "nativeutils--1-x, false",
        "nativeutils-123-, false",
        "nativeutils-123, false",
        "nativeutils-12a-x, false",
        "libnativeutils-1-x, false",
        "nativeutils-12345678901234567890-x, false"})
    void takesOnlyNamesOfAProcessNumberAndMore(String name, boolean taken) {
        assertEquals(taken, BundledCopy.pidEnd(name) > 0, name);
    }

    @Test
    void namesItsOwnFoldersByProcessAndStartTime() throws Exception {
        String prefix = BundledCopy.ownPrefix();
        long pid = ProcessHandle.current().pid();
        assertEquals("nativeutils-" + pid + "-" + BundledCopy.startTimeOf(Long.toString(pid)) + "-", prefix);
        assertTrue(Leftovers.isRunning(prefix + "1f"), prefix + ": this process runs");
    }

    @Test
    void readsTheStartTimeBehindANameOfSpacesAndParentheses() throws Exception {
        // A process is named after the program it runs: here a link of that name to sleep.
        Path program = Files.createSymbolicLink(work.resolve("a) 1 (b c"), Path.of("/bin/sleep"));
        Process sleeper = new ProcessBuilder(program.toString(), "30").start();
        try {
            String stat = Files.readString(Path.of("/proc/" + sleeper.pid() + "/stat"));
            assertTrue(stat.contains(" (a) 1 (b c) "), stat);
            // Field 22, counted from the name's last parenthesis.
            String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
            assertEquals(Long.parseLong(fields[19]), BundledCopy.startTimeOf(Long.toString(sleeper.pid())), stat);
        } finally {
            sleeper.destroy();
            sleeper.waitFor();
        }
    }

    @Test
    void removesWhatKilledJvmsLeftAndNothingElse() throws Exception {
        int uid = new TrustedPath().uid();
        String gone = Long.toString(goneProcess());
        String self = Long.toString(ProcessHandle.current().pid());
        long selfStart = BundledCopy.startTimeOf(self);
        long initStart = BundledCopy.startTimeOf("1");
        assumeTrue(initStart > 0, "no /proc/1/stat to read a start time from");
        List<String> removed = new ArrayList<>();
        List<String> kept = new ArrayList<>();
        leftover(removed, "nativeutils-" + gone + "-1-a");
        leftover(removed, "nativeutils-" + gone + "-a");
        // Process 1 and this process run, but started at another time than these names say.
        leftover(removed, "nativeutils-1-" + (initStart + 1) + "-a");
        leftover(removed, "nativeutils-" + self + "-" + (selfStart + 1) + "-a");
        leftover(kept, "nativeutils-1-" + initStart + "-a");
        leftover(kept, "nativeutils-" + self + "-" + selfStart + "-a");
        leftover(kept, "nativeutils-1-a");
        leftover(kept, "nativeutils-backup-1");
        leftover(kept, "nativeutils-cache-x");
        Path recent = leftover(kept, "nativeutils-" + gone + "-1-recent");
        Files.setLastModifiedTime(recent, FileTime.fromMillis(System.currentTimeMillis()));
        Path open = leftover(kept, "nativeutils-" + gone + "-1-open");
        Files.setPosixFilePermissions(open, PosixFilePermissions.fromString("rwxr-xr-x"));
        Path more = leftover(kept, "nativeutils-" + gone + "-1-more");
        Files.write(more.resolve("other"), new byte[] {1});
        Files.setLastModifiedTime(more, OLD);
        leftover(kept, "nativeutils-" + gone + "-1-own");
        Path elsewhere = Files.createDirectory(work.resolve("elsewhere"));
        Files.write(elsewhere.resolve(COPY), new byte[] {1});
        Files.createSymbolicLink(work.resolve("nativeutils-" + gone + "-1-link"), elsewhere);
        kept.add("nativeutils-" + gone + "-1-link");
        kept.add("elsewhere");
        if (LoaderTestSupport.isRoot()) {
            Path theirs = leftover(kept, "nativeutils-" + gone + "-1-theirs");
            Files.setAttribute(theirs, "unix:uid", 65534, LinkOption.NOFOLLOW_LINKS);
        } else {
            System.out.println("not root: the case of another user's leftover not run");
        }

        new Leftovers(work, "nativeutils-" + gone + "-1-own", uid).run();

        assertEquals(new TreeSet<>(kept), entries(), "what is left (all of " + removed + " removed)");
        assertTrue(Files.exists(elsewhere.resolve(COPY)), "the file behind a link is kept");
        assertTrue(Files.exists(more.resolve(COPY)), "the copy in a folder holding more is kept");
    }

    /** An aged 0700 folder holding a copy, as a killed JVM leaves it. */
    private Path leftover(List<String> list, String name) throws Exception {
        Path dir = Files.createDirectory(work.resolve(name));
        Files.write(dir.resolve(COPY), new byte[] {1});
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwx------"));
        Files.setLastModifiedTime(dir, OLD);
        list.add(name);
        return dir;
    }

    private Set<String> entries() throws Exception {
        try (Stream<Path> list = Files.list(work)) {
            return list.map(p -> p.getFileName().toString()).collect(Collectors.toCollection(TreeSet::new));
        }
    }

    /** The number of a process that has ended (and that no other has taken since). */
    private static long goneProcess() throws Exception {
        Process process = new ProcessBuilder("true").start();
        process.waitFor();
        long pid = process.pid();
        assumeTrue(!Files.exists(Path.of("/proc/" + pid)), "pid " + pid + " was taken again at once");
        return pid;
    }
}
