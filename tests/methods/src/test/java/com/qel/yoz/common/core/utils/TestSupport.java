package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.HashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Assumptions;

/** Child processes, mount namespaces and system facts for the tests. */
final class TestSupport {

    static final LinkOption NOFOLLOW = LinkOption.NOFOLLOW_LINKS;
    /** Exit status of a setup script that found something not permitted here. */
    static final int NOT_PERMITTED = 77;
    static final int NOBODY = 65534;
    /** The command that starts a child JVM, where bin/java of java.home cannot (under an emulator). */
    static final String CHILD_JAVA_PROPERTY = "nativeutils.test.java";
    /** A root's JVM (another processor's, mostly under an emulator) starts its children far more slowly. */
    static final boolean ROOTS_JVM = System.getProperty(CHILD_JAVA_PROPERTY) != null;
    /** How long a child may take before it counts as hung. */
    private static final long TIMEOUT_SECONDS = ROOTS_JVM ? 240 : 60;

    private static Path childFiles;
    private static String namespaceProblem;
    private static String setprivProblem;

    private TestSupport() {
    }

    /** What a finished process printed (standard output and error together). */
    static final class Result {
        final int exit;
        final String output;

        Result(int exit, String output) {
            this.exit = exit;
            this.output = output;
        }

        /** The answer lines of a child JVM, after checking that it ran cleanly. */
        List<String> answers() {
            assertFalse(output.contains("WARNING"), "child JVM warned:\n" + output);
            assertEquals(0, exit, "child failed:\n" + output);
            return Arrays.asList(output.split("\n"));
        }
    }

    static Result run(List<String> command, Path workingDirectory, Map<String, String> environment) {
        try {
            Path log = Files.createTempFile("nativeutils-child-", ".log");
            try {
                ProcessBuilder builder = new ProcessBuilder(command)
                        .redirectErrorStream(true)
                        .redirectOutput(log.toFile())
                        .redirectInput(ProcessBuilder.Redirect.from(Path.of("/dev/null").toFile()));
                if (workingDirectory != null) {
                    builder.directory(workingDirectory.toFile());
                }
                builder.environment().putAll(environment);
                Process process = builder.start();
                if (!process.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
                    process.destroyForcibly().waitFor();
                    fail("timed out after " + TIMEOUT_SECONDS + " s: " + command);
                }
                return new Result(process.exitValue(),
                        new String(Files.readAllBytes(log), StandardCharsets.UTF_8));
            } finally {
                Files.deleteIfExists(log);
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new AssertionError(e);
        }
    }

    static Result run(String... command) {
        return run(List.of(command), null, Map.of());
    }

    /** Runs a command that must succeed; returns what it printed. */
    static String check(String... command) {
        Result result = run(command);
        assertEquals(0, result.exit, String.join(" ", command) + ":\n" + result.output);
        return result.output;
    }

    /**
     * The command line of a child JVM running {@link Child} with the given
     * JVM options. The class path and the library are copies in a directory
     * that every user may read, so that children without root can load them.
     */
    static List<String> childJvm(String... jvmOptions) {
        Path files = childFiles();
        List<String> command = new ArrayList<>(List.of(
                System.getProperty(CHILD_JAVA_PROPERTY, Path.of(System.getProperty("java.home"), "bin", "java").toString()),
                "-Xcheck:jni", "-XX:-UsePerfData", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC",
                "-Xmx64m",
                "-D" + NativeUtils.LIBRARY_PATH_PROPERTY + "=" + files.resolve("libnativeutils.so")));
        if (JdkReleases.runningFrom(JdkReleases.NATIVE_ACCESS_OPTION)) {
            command.add("--enable-native-access=ALL-UNNAMED");
        }
        command.addAll(List.of(jvmOptions));
        command.addAll(List.of("-cp", files.resolve("nativeutils.jar") + ":" + files.resolve("tests.jar"),
                Child.class.getName()));
        return command;
    }

    static List<String> concat(List<String> first, String... rest) {
        List<String> all = new ArrayList<>(first);
        all.addAll(List.of(rest));
        return all;
    }

    /** Runs a child JVM (after an optional prefix such as setpriv) and returns its answers. */
    static List<String> child(List<String> prefix, Path workingDirectory, List<String> jvmOptions,
            String... ops) {
        List<String> command = new ArrayList<>(prefix);
        command.addAll(childJvm(jvmOptions.toArray(new String[0])));
        command.addAll(List.of(ops));
        return run(command, workingDirectory != null ? workingDirectory : Path.of("/"), Map.of()).answers();
    }

    /** setpriv options that make a child run as nobody:nogroup without supplementary groups. */
    static List<String> asNobody() {
        return List.of("setpriv", "--reuid=" + NOBODY, "--regid=" + NOBODY, "--clear-groups");
    }

    private static synchronized Path childFiles() {
        if (childFiles == null) {
            try {
                Path dir = Files.createTempDirectory("nativeutils-childfiles-");
                Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwxr-xr-x"));
                copy(Path.of(System.getProperty(NativeUtils.LIBRARY_PATH_PROPERTY)),
                        dir.resolve("libnativeutils.so"));
                copy(codeSource(NativeUtils.class), dir.resolve("nativeutils.jar"));
                copy(codeSource(Child.class), dir.resolve("tests.jar"));
                Runtime.getRuntime().addShutdownHook(new Thread(() -> deleteTree(dir)));
                childFiles = dir;
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }
        return childFiles;
    }

    private static void copy(Path from, Path to) throws IOException {
        Files.copy(from, to, StandardCopyOption.REPLACE_EXISTING);
        Files.setPosixFilePermissions(to, PosixFilePermissions.fromString("rwxr-xr-x"));
    }

    private static Path codeSource(Class<?> type) {
        try {
            return Path.of(type.getProtectionDomain().getCodeSource().getLocation().toURI());
        } catch (URISyntaxException e) {
            throw new IllegalStateException(e);
        }
    }

    static void deleteTree(Path root) {
        try (Stream<Path> paths = Files.walk(root)) {
            paths.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException ignored) {
            // best effort at exit
        }
    }

    /** Makes a directory and the directories above it up to /tmp searchable by every user. */
    static void openToAll(Path dir) throws IOException {
        for (Path p = dir; p != null && p.startsWith(System.getProperty("java.io.tmpdir"))
                && !p.equals(Path.of(System.getProperty("java.io.tmpdir"))); p = p.getParent()) {
            Files.setPosixFilePermissions(p, PosixFilePermissions.fromString("rwxr-xr-x"));
        }
    }

    /**
     * Runs {@code command} in a private mount namespace after {@code setup}, a
     * shell script that sees {@code environment}. A setup that exits with
     * {@link #NOT_PERMITTED} skips the test with the reason it printed.
     */
    static Result inNamespace(String setup, Map<String, String> environment, List<String> command) {
        requireNamespace();
        List<String> full = new ArrayList<>(List.of("unshare", "-m", "--propagation", "private",
                "sh", "-euc", setup + "\nexec \"$@\"", "sh"));
        full.addAll(command);
        Result result = run(full, Path.of("/"), environment);
        Assumptions.assumeFalse(result.exit == NOT_PERMITTED, () -> "skipped: " + result.output.trim());
        return result;
    }

    /**
     * Setup lines for {@link #inNamespace}: the folder {@code $D/name} made, and
     * a tmpfs of its own mounted there with these mount options; where no
     * tmpfs may be mounted the test skips.
     */
    static String tmpfs(String name, String options) {
        return "mkdir -p \"$D/" + name + "\"\n"
                + "mount -t tmpfs -o " + options + " nativeutils-test \"$D/" + name + "\""
                + " || { echo cannot mount a tmpfs with " + options + "; exit " + NOT_PERMITTED + "; }\n";
    }

    /**
     * Asks a child JVM the queries in a private mount namespace, after setup
     * with {@code $D} the folder {@code d}, and checks its answers.
     */
    static void askInNamespace(String setup, String d, Queries queries) {
        queries.check(inNamespace(setup, Map.of("D", d), concat(childJvm(), queries.ops())).answers());
    }

    static synchronized void requireNamespace() {
        if (namespaceProblem == null) {
            Result probe = run("unshare", "-m", "--propagation", "private", "true");
            namespaceProblem = probe.exit == 0 ? "" : "skipped: no private mount namespace here (" + probe.output.trim() + "): root may make one";
        }
        Assumptions.assumeTrue(namespaceProblem.isEmpty(), namespaceProblem);
    }

    /** Skips unless this process may start children under other uids and gids. */
    static synchronized void requireSetpriv() {
        requireRoot();
        if (setprivProblem == null) {
            Result probe = run("setpriv", "--reuid=" + NOBODY, "--regid=" + NOBODY, "--clear-groups", "true");
            setprivProblem = probe.exit == 0 ? "" : "skipped: cannot change uid and gid here: " + probe.output.trim();
        }
        Assumptions.assumeTrue(setprivProblem.isEmpty(), setprivProblem);
    }

    static boolean isRoot() {
        return statusIds("Uid:")[1] == 0;
    }

    static void requireRoot() {
        Assumptions.assumeTrue(isRoot(), "skipped: needs root (effective uid 0)");
    }

    /** The four ids (real, effective, saved, file system) of a "Uid:" or "Gid:" line. */
    static long[] statusIds(String key) {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (line.startsWith(key)) {
                    return Arrays.stream(line.substring(key.length()).trim().split("\\s+"))
                            .mapToLong(Long::parseLong).toArray();
                }
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        throw new IllegalStateException("no " + key + " in /proc/self/status");
    }

    /** Group id to name, from /etc/group. */
    static Map<Long, String> groupNames() throws IOException {
        Map<Long, String> names = new HashMap<>();
        for (String line : Files.readAllLines(Path.of("/etc/group"))) {
            String[] fields = line.split(":", -1);
            if (fields.length >= 3 && !fields[2].isEmpty()) {
                names.putIfAbsent(Long.parseLong(fields[2]), fields[0]);
            }
        }
        return names;
    }

    /**
     * Directories that are mount points of another file system than their
     * parent's, as /proc/self/mountinfo lists them, leaving out "/" and those
     * hidden by a later mount above them.
     */
    static List<Path> realMountPoints() throws IOException {
        List<String[]> mounts = new ArrayList<>();
        for (String line : Files.readAllLines(Path.of("/proc/self/mountinfo"))) {
            String[] fields = line.split(" ");
            mounts.add(new String[] {LoadFailure.unescape(fields[4]), fields[2]});
        }
        Set<String> found = new LinkedHashSet<>();
        for (String[] mount : mounts) {
            Path point = Path.of(mount[0]);
            if (point.getParent() == null || !Files.isDirectory(point, NOFOLLOW)) {
                continue;
            }
            String[] top = visibleMount(mounts, point);
            String[] below = visibleMount(mounts, point.getParent());
            if (top[0].equals(mount[0]) && !top[1].equals(below[1])) {
                found.add(mount[0]);
            }
        }
        return found.stream().map(Path::of).collect(Collectors.toList());
    }

    /** The last mount whose mount point is the path or a directory above it. */
    private static String[] visibleMount(List<String[]> mounts, Path path) {
        String[] visible = null;
        for (String[] mount : mounts) {
            if (path.startsWith(mount[0])) {
                visible = mount;
            }
        }
        return visible;
    }
}
