package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class MaskAndAdministratorTest {

    @TempDir
    Path dir;

    private int found;

    @BeforeEach
    void saveMask() {
        found = kernelMask();
    }

    @AfterEach
    void restoreMask() {
        NativeUtils.setUmask(found);
        assertEquals(found, kernelMask(), "mask not restored");
    }

    /** The mask as the kernel reports it for this thread, read without changing it. */
    private static int kernelMask() {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/thread-self/status"))) {
                if (line.startsWith("Umask:")) {
                    return Integer.parseInt(line.substring(6).trim(), 8);
                }
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        throw new IllegalStateException("no Umask: line");
    }

    /** The mask as file creation applies it: a directory asked with 0777. */
    private int maskSeenByNewFiles() throws IOException {
        Path made = Files.createDirectory(dir.resolve("made"));
        int mode = 0;
        for (PosixFilePermission permission : Files.getPosixFilePermissions(made)) {
            mode |= 0400 >> permission.ordinal();
        }
        return 0777 & ~mode;
    }

    static Stream<Arguments> setCases() {
        return Stream.of(
                setCase(0022, 0077, 0077),
                setCase(0077, 0022, 0022),
                setCase(0777, 0, 0),
                setCase(0022, -1, 0777),
                setCase(0, 02022, 0022),
                setCase(0022, 0xFFFFF000 | 0027, 0027));
    }

    private static Arguments setCase(int before, int argument, int after) {
        return Arguments.of(String.format("mask %03o, set %s -> %03o", before,
                argument < 0 ? Integer.toString(argument) + " (" + Integer.toHexString(argument) + ")"
                        : String.format("%03o", argument), after), before, argument, after);
    }

    @ParameterizedTest(name = "[{index}] {0}")
    @MethodSource("setCases")
    void setAnswersTheMaskBeforeAndKeepsOnlyPermissionBits(String name, int before, int argument, int after)
            throws IOException {
        NativeUtils.setUmask(before);
        assertEquals(before, kernelMask());
        assertEquals(before, NativeUtils.setUmask(argument));
        assertEquals(after, NativeUtils.getUmask());
        assertEquals(after, kernelMask());
        assertEquals(after, maskSeenByNewFiles());
    }

    @Test
    void getReadsTheMaskTwiceWithoutChangingIt() throws IOException {
        NativeUtils.setUmask(0022);
        assertEquals(18, NativeUtils.getUmask());
        assertEquals(18, NativeUtils.getUmask());
        assertEquals(0022, kernelMask());
        assertEquals(0022, maskSeenByNewFiles());
    }

    @Test
    void setWithAnEarlierAnswerRestoresThatMask() {
        NativeUtils.setUmask(0027);
        int saved = NativeUtils.setUmask(0077);
        assertEquals(0027, saved);
        assertEquals(0077, NativeUtils.setUmask(saved));
        assertEquals(0027, NativeUtils.getUmask());
    }

    /**
     * Runs until enough files were made while enough masks were read, however long that takes;
     * the time limit only tells a machine too slow to tell apart from a verdict.
     */
    @Test
    void readingNeverExposesAnEmptyMaskToOtherThreads() throws Exception {
        final long files = 1000;
        final long enoughReads = 1000;
        final long tooSlowSeconds = 60;
        NativeUtils.setUmask(0077);
        AtomicBoolean stop = new AtomicBoolean();
        AtomicLong reads = new AtomicLong();
        List<String> wrongReads = new ArrayList<>();
        Thread reader = new Thread(() -> {
            while (!stop.get()) {
                int mask = NativeUtils.getUmask();
                if (mask != 0077 && wrongReads.size() < 10) {
                    wrongReads.add(Integer.toOctalString(mask));
                }
                reads.incrementAndGet();
            }
        });
        List<String> exposed = new ArrayList<>();
        long created = 0;
        long readMeanwhile;
        reader.start();
        try {
            long readsBefore = reads.get();
            long limit = System.nanoTime() + TimeUnit.SECONDS.toNanos(tooSlowSeconds);
            for (; created < files || reads.get() - readsBefore < enoughReads; created++) {
                if (System.nanoTime() - limit > 0) {
                    break;
                }
                Path file = dir.resolve("f" + created);
                Files.createFile(file);
                Set<PosixFilePermission> permissions = Files.getPosixFilePermissions(file);
                if (!permissions.equals(PosixFilePermissions.fromString("rw-------")) && exposed.size() < 10) {
                    exposed.add(file.getFileName() + " " + PosixFilePermissions.toString(permissions));
                }
                Files.delete(file);
            }
            readMeanwhile = reads.get() - readsBefore;
        } finally {
            stop.set(true);
            reader.join();
        }
        assertEquals(List.of(), exposed, "files made while another thread read the mask");
        assertEquals(List.of(), wrongReads, "masks read");
        assertEquals(0077, kernelMask());
        assertTrue(created >= files && readMeanwhile >= enoughReads, "the machine was too slow to tell: "
                + created + " files made and " + readMeanwhile + " masks read in " + tooSlowSeconds
                + " s, want " + files + " and " + enoughReads);
    }

    /**
     * A JVM with no descriptor left reads the mask by replacing it: readers, a toggling writer and a thread making
     * directories race (UmaskRace), and no mask may be lost or made up, nor a directory made group- or
     * world-writable.
     */
    @Test
    void noMaskIsLostOrMadeUpWithoutDescriptors() throws IOException {
        Assumptions.assumeTrue(TestSupport.run("prlimit", "--nofile=512", "true").exit == 0,
                "skipped: prlimit cannot lower the descriptor limit here");
        Path parent = Files.createDirectory(dir.resolve("race"));
        TestSupport.openToAll(parent);
        Queries queries = new Queries().ask("umaskrace", parent.toString(), "ok");
        queries.check(TestSupport.child(List.of("prlimit", "--nofile=512"), null, List.of("-XX:-MaxFDLimit"),
                queries.ops()));
    }

    /**
     * A SCHED_FIFO thread and an ordinary one call setUmask in a child JVM kept on one processor (UmaskUnderLoad):
     * the real-time waiter may not keep the lock's holder from running. The child's time limit turns a wait for
     * good into a failure.
     */
    @Test
    void aRealTimeWaiterLetsTheHolderOfTheLockRun() {
        String cpu = firstAllowedProcessor();
        Assumptions.assumeTrue(TestSupport.run("taskset", "-c", cpu, "true").exit == 0,
                "skipped: taskset cannot keep a process on one processor here");
        List<String> answers = TestSupport.child(List.of("taskset", "-c", cpu), null, List.of(), "umaskfifo", "2000");
        Assumptions.assumeFalse(answers.get(0).startsWith("skipped:"), answers.get(0));
        assertEquals(List.of("ok"), answers);
    }

    /** The first processor this process may run on, as /proc/self/status lists them ("0-14", "1,3"). */
    private static String firstAllowedProcessor() {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (line.startsWith("Cpus_allowed_list:")) {
                    return line.substring(18).trim().split("[-,]")[0];
                }
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        return "0";
    }

    /**
     * Children that {@code ProcessBuilder} starts while another thread reads the mask by replacing it (a child JVM
     * in a mount namespace of its own, which covers /proc once started) each report the mask in force.
     */
    @Test
    void childrenStartedWhileTheMaskIsReadByReplacingGetTheMaskInForce() {
        TestSupport.requireRoot();
        String skip = System.getProperty("nativeutils.test.forksWhileReading.skip");
        Assumptions.assumeTrue(skip == null, skip);
        // A root's JVM starts each child far more slowly: fewer children there keep the run short on two cores.
        String children = TestSupport.ROOTS_JVM ? "20" : "300";
        List<String> answers = TestSupport.inNamespace("", Map.of(),
                TestSupport.concat(TestSupport.childJvm(), "umaskforks", children)).answers();
        Assumptions.assumeFalse(answers.get(0).startsWith("skipped:"), answers.get(0));
        assertEquals(List.of("ok"), answers);
    }

    @Test
    void administratorInThisProcessFollowsTheEffectiveUid() {
        assertEquals(TestSupport.statusIds("Uid:")[1] == 0, NativeUtils.isAdministrator());
    }

    static Stream<Arguments> identities() {
        return Stream.of(
                Arguments.of(List.of("--euid=" + TestSupport.NOBODY), "false"),
                Arguments.of(List.of("--ruid=" + TestSupport.NOBODY), "true"),
                Arguments.of(List.of("--reuid=" + TestSupport.NOBODY), "false"));
    }

    @ParameterizedTest(name = "[{index}] setpriv {0} -> {1}")
    @MethodSource("identities")
    void administratorCountsOnlyTheEffectiveUid(List<String> setprivOptions, String expected) {
        TestSupport.requireSetpriv();
        List<String> prefix = new ArrayList<>(List.of("setpriv"));
        prefix.addAll(setprivOptions);
        Queries queries = new Queries().ask("admin", "-", expected);
        queries.check(TestSupport.child(prefix, null, List.of(), queries.ops()));
    }
}
