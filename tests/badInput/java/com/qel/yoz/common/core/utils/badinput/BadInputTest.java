package com.qel.yoz.common.core.utils.badinput;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.qel.yoz.common.core.utils.JdkReleases;
import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileStore;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.Callable;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Inputs no caller should send, one row each: the method's failure result or
 * the right answer, and a library that still answers afterwards. The table
 * runs once per default charset (property badinput.charset names the one
 * expected); names with bytes outside it are made by the shell.
 */
class BadInputTest {

    private static final long FREE_SPACE_DRIFT = 256L << 20;
    private static Path root;
    private static FileStore store;
    private static final List<String> table = new ArrayList<>();

    /** One input to one method, with the answer it must give. */
    record Row(String method, String input, Callable<Object> call, String expected) {
        @Override
        public String toString() {
            return method + " | " + input;
        }
    }

    @BeforeAll
    static void buildTree() throws Exception {
        root = Files.createTempDirectory("nativeutils-badinput");
        Files.setPosixFilePermissions(root, PosixFilePermissions.fromString("rwxr-xr-x"));
        // Octal escapes keep the script ASCII: the bytes on disk do not depend on the JVM's charsets.
        shell("""
            cd "$1"
            printf content > file
            mkdir dir scratch
            ln -s file link-file
            ln -s dir link-dir
            ln -s loop-b loop-a
            ln -s loop-a loop-b
            ln -s self self
            ln -s "$(printf 't\\351t')" latin-target
            ln -s latin1-name "$(printf 'caf\\351')"
            ln -s utf8-name "$(printf 'caf\\303\\251')"
            ln -s question 'q?'
            ln -s han "$(printf 'q\\344\\270\\255')"
            mkdir locked
            ln -s t locked/link
            chmod 0666 locked
            """, root.toString());
        store = Files.getFileStore(root);
    }

    @AfterAll
    static void printTableAndClean() throws IOException {
        System.out.println("bad input under " + Charset.defaultCharset() + ":");
        System.out.printf("%-52s | %-34s | %s%n", "row", "expected", "answer");
        table.forEach(System.out::println);
        Files.setPosixFilePermissions(root.resolve("locked"), PosixFilePermissions.fromString("rwx------"));
        try (Stream<Path> all = Files.walk(root)) {
            for (Path p : (Iterable<Path>) all.sorted(Comparator.reverseOrder())::iterator) {
                Files.delete(p);
            }
        }
    }

    @Test
    void runsUnderTheIntendedCharset() {
        String intended = System.getProperty("badinput.charset");
        assumeTrue(intended != null, "skipped: no badinput.charset given");
        assertEquals(intended, Charset.defaultCharset().name());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("rows")
    void answersAndStaysHealthy(Row row) throws Exception {
        String answer = Answers.show(row.call().call());
        table.add(String.format("%-52s | %-34s | %s%s", row, cut(row.expected()), cut(answer),
            answer.equals(row.expected()) ? "" : "   <-- WRONG"));
        assertEquals(row.expected(), answer, row.toString());
        // The library still answers right after the bad input.
        assertEquals("file", NativeUtils.nativeGetLinkTarget(root + "/link-file"));
        assertEquals(NativeUtils.MOUNT_POINT, NativeUtils.nativeGetLinkType("/"));
    }

    static Stream<Row> rows() throws IOException {
        String r = root.toString();
        String scratch = r + "/scratch/";
        String overPathMax = r + "/" + "d/".repeat(2100);
        String million = "/" + "a".repeat(999_999);
        String millionWide = "/" + "\u00e9".repeat(999_999);
        String overNameMax = r + "/" + "n".repeat(256);
        String targetMax = "t".repeat(4095);
        List<Row> rows = new ArrayList<>();

        // null and the empty string for each String argument of each method
        rows.addAll(nullAndEmptyRows(scratch));

        // longer than PATH_MAX, a million characters, a component over NAME_MAX
        for (String[] input : new String[][] {
            {overPathMax.length() + "-byte path", overPathMax}, {"1,000,000-char path", million},
            {"1,000,000 x U+00E9", millionWide}, {"256-byte component", overNameMax}}) {
            String path = input[1];
            rows.add(new Row("nativeGetLinkType", input[0], () -> NativeUtils.nativeGetLinkType(path), "0"));
            rows.add(new Row("nativeGetLinkTarget", input[0], () -> NativeUtils.nativeGetLinkTarget(path), "null"));
            rows.add(new Row("nativeGetFreeSpace", input[0], () -> NativeUtils.nativeGetFreeSpace(path), "-1"));
            rows.add(new Row("getFileGroup", input[0], () -> NativeUtils.getFileGroup(path), "null"));
            rows.add(new Row("createSymlink", "link " + input[0], () -> NativeUtils.createSymlink("t", path), "-1"));
        }
        rows.add(new Row("createSymlink", "4096-byte target", () -> symlink(targetMax + "t", scratch + "long"),
            "-1, no link"));
        rows.add(new Row("createSymlink", "1,000,000-char target", () -> symlink(million, scratch + "million"),
            "-1, no link"));
        rows.add(new Row("createSymlink", "4095-byte target, read back",
            () -> new Answers.Outcome(symlink(targetMax, scratch + "max").text() + ", " + (targetMax.equals(
                NativeUtils.nativeGetLinkTarget(scratch + "max")) ? "read back whole" : "read back wrong")),
            "0, link made, read back whole"));
        rows.add(new Row("createSymlink", "255-byte link name",
            () -> symlink("t", scratch + "n".repeat(255)), "0, link made"));

        // loops
        rows.add(new Row("nativeGetLinkType", "loop-a (a loop)", () -> NativeUtils.nativeGetLinkType(r + "/loop-a"), "1"));
        rows.add(new Row("nativeGetLinkTarget", "loop-a", () -> NativeUtils.nativeGetLinkTarget(r + "/loop-a"),
            "\"loop-b\""));
        rows.add(new Row("nativeGetFreeSpace", "loop-a", () -> NativeUtils.nativeGetFreeSpace(r + "/loop-a"), "-1"));
        rows.add(new Row("getFileGroup", "loop-a (its own group)", () -> NativeUtils.getFileGroup(r + "/loop-a"),
            Answers.show(Answers.groupOf(r + "/loop-a"))));
        rows.add(new Row("nativeGetLinkType", "self/ (followed)", () -> NativeUtils.nativeGetLinkType(r + "/self/"), "0"));
        rows.add(new Row("nativeGetLinkType", "loop-a/x", () -> NativeUtils.nativeGetLinkType(r + "/loop-a/x"), "0"));
        rows.add(new Row("nativeGetLinkTarget", "loop-a/x", () -> NativeUtils.nativeGetLinkTarget(r + "/loop-a/x"),
            "null"));
        rows.add(new Row("getFileGroup", "loop-a/x", () -> NativeUtils.getFileGroup(r + "/loop-a/x"), "null"));
        rows.add(new Row("createSymlink", "link loop-a/x", () -> NativeUtils.createSymlink("t", r + "/loop-a/x"), "-1"));

        // "..", trailing and doubled slashes
        rows.add(new Row("nativeGetLinkType", "dir/..", () -> NativeUtils.nativeGetLinkType(r + "/dir/.."), "0"));
        rows.add(new Row("nativeGetLinkType", "/..", () -> NativeUtils.nativeGetLinkType("/.."), "2"));
        rows.add(new Row("nativeGetLinkType", "/../..", () -> NativeUtils.nativeGetLinkType("/../.."), "2"));
        rows.add(new Row("nativeGetLinkTarget", "link-dir/../link-file (physical ..)",
            () -> NativeUtils.nativeGetLinkTarget(r + "/link-dir/../link-file"), "\"file\""));
        rows.add(new Row("nativeGetFreeSpace", "dir/..", () -> freeSpace(r + "/dir/.."), "free space of the tree"));
        rows.add(new Row("nativeGetLinkType", "link-dir/ (followed)", () -> NativeUtils.nativeGetLinkType(r + "/link-dir/"),
            "0"));
        rows.add(new Row("nativeGetLinkType", "link-file/", () -> NativeUtils.nativeGetLinkType(r + "/link-file/"), "0"));
        rows.add(new Row("nativeGetLinkTarget", "link-dir/", () -> NativeUtils.nativeGetLinkTarget(r + "/link-dir/"),
            "null"));
        rows.add(new Row("nativeGetLinkTarget", "//link-file", () -> NativeUtils.nativeGetLinkTarget(r + "//link-file"),
            "\"file\""));
        rows.add(new Row("nativeGetLinkType", "//", () -> NativeUtils.nativeGetLinkType("//"), "2"));
        rows.add(new Row("nativeGetLinkType", "/proc//", () -> NativeUtils.nativeGetLinkType("/proc//"), "2"));
        rows.add(new Row("nativeGetFreeSpace", "file/", () -> NativeUtils.nativeGetFreeSpace(r + "/file/"), "-1"));
        rows.add(new Row("nativeGetFreeSpace", "dir//", () -> freeSpace(r + "/dir//"), "free space of the tree"));
        rows.add(new Row("getFileGroup", "//file", () -> NativeUtils.getFileGroup(r + "//file"), Answers.show(Answers.groupOf(r + "/file"))));
        rows.add(new Row("createSymlink", "link new/", () -> symlink("t", scratch + "slash/"), "-1, no link"));
        rows.add(new Row("createSymlink", "link scratch//doubled", () -> symlink("t", scratch + "/doubled"),
            "0, link made"));

        // bytes that are not UTF-8 (read back as they decode); characters the charset lacks
        // and unpaired surrogates, which it would write as '?', naming another path: refused
        rows.add(new Row("nativeGetLinkTarget", "target t\\xe9t", () -> NativeUtils.nativeGetLinkTarget(r + "/latin-target"),
            byCharset("\"t\\ufffdt\"", "\"t\\u00e9t\"", "\"t\\ufffdt\"")));
        rows.add(new Row("nativeGetLinkTarget", "caf\\u00e9", () -> NativeUtils.nativeGetLinkTarget(r + "/caf\u00e9"),
            byCharset("\"utf8-name\"", "\"latin1-name\"", "null")));
        rows.add(new Row("nativeGetLinkTarget", "q\\u4e2d", () -> NativeUtils.nativeGetLinkTarget(r + "/q\u4e2d"),
            byCharset("\"han\"", "null", "null")));
        rows.add(new Row("nativeGetLinkTarget", "q\\ud800 (lone high surrogate)",
            () -> NativeUtils.nativeGetLinkTarget(r + "/q\ud800"), "null"));
        rows.add(new Row("nativeGetLinkType", "q\\udc00 (lone low surrogate)",
            () -> NativeUtils.nativeGetLinkType(r + "/q\udc00"), "0"));
        rows.add(new Row("nativeGetLinkType", "q? (a real question mark)", () -> NativeUtils.nativeGetLinkType(r + "/q?"),
            "1"));
        rows.add(new Row("createSymlink", "target \\u00ff\\u0080x, bytes stored",
            () -> symlinkBytes("raw-latin", "\u00ff\u0080x", "link", false),
            byCharset("0, c3 bf c2 80 78", "0, ff 80 78", "-1, ")));
        rows.add(new Row("createSymlink", "link named n\\u00e9, bytes stored",
            () -> symlinkBytes("name-latin", "t", "n\u00e9", true),
            // An empty folder leaves the shell's * unexpanded: 2a.
            byCharset("0, 6e c3 a9", "0, 6e e9", "-1, 2a")));
        rows.add(new Row("createSymlink", "target \\ud800\\u4e2d, bytes stored",
            () -> symlinkBytes("raw-unmappable", "\ud800\u4e2d", "link", false),
            "-1, "));
        rows.add(new Row("createSymlink", "target \\u00ff\\u0080x, read back",
            () -> readBack("\u00ff\u0080x", scratch + "back-latin"),
            byCharset("\"\\u00ff\\u0080x\"", "\"\\u00ff\\u0080x\"", "createSymlink gave -1")));

        // U+0000: refused, never cut short
        rows.add(new Row("nativeGetLinkType", "link-file\\u0000x", () -> NativeUtils.nativeGetLinkType(r + "/link-file\0x"),
            "0"));
        rows.add(new Row("nativeGetLinkTarget", "link-file\\u0000", () -> NativeUtils.nativeGetLinkTarget(r + "/link-file\0"),
            "null"));
        rows.add(new Row("nativeGetFreeSpace", "tree\\u0000", () -> NativeUtils.nativeGetFreeSpace(r + "\0"), "-1"));
        rows.add(new Row("getFileGroup", "file\\u0000x", () -> NativeUtils.getFileGroup(r + "/file\0x"), "null"));
        rows.add(new Row("nativeGetLinkType", "\\u0000", () -> NativeUtils.nativeGetLinkType("\0"), "0"));
        rows.add(new Row("createSymlink", "target t\\u0000x", () -> symlink("t\0x", scratch + "zero-target"),
            "-1, no link"));
        rows.add(new Row("createSymlink", "link zero-link\\u0000x",
            () -> new Answers.Outcome(NativeUtils.createSymlink("t", scratch + "zero-link\0x") + exists(scratch + "zero-link")),
            "-1, no link"));

        // masks outside 0..0777
        for (int mask : new int[] {-1, Integer.MIN_VALUE, Integer.MAX_VALUE, 02022}) {
            rows.add(new Row("setUmask", "0x" + Integer.toHexString(mask), () -> umaskAfterSetting(mask),
                "0" + Integer.toOctalString(mask & 0777)));
        }
        return rows.stream();
    }

    /**
     * Null and "" for each String parameter of each native method, taken from
     * the class, and null for all of them where a method takes several: the
     * method's failure result. Its other Strings are paths not yet made,
     * and none may be made.
     */
    static List<Row> nullAndEmptyRows(String scratch) {
        List<Row> rows = new ArrayList<>();
        for (String bad : new String[] {null, ""}) {
            for (Method method : nativeMethods()) {
                int strings = stringParameters(method);
                for (int k = 0; k < strings; k++) {
                    String input = (strings > 1 ? "String " + (k + 1) + " " : "") + Answers.show(bad);
                    rows.add(badStringRow(method, input, scratch, k, bad));
                }
                if (bad == null && strings > 1) {
                    rows.add(badStringRow(method, "every String null", scratch, -1, null));
                }
            }
        }
        return rows;
    }

    private static Row badStringRow(Method method, String input, String scratch, int badString, String bad) {
        Class<?>[] types = method.getParameterTypes();
        List<String> fresh = new ArrayList<>();
        Object[] arguments = new Object[types.length];
        for (int i = 0, string = 0; i < types.length; i++) {
            if (types[i] != String.class) {
                arguments[i] = 0;
            } else if (badString < 0 || string++ == badString) {
                arguments[i] = bad;
            } else {
                String path = scratch + method.getName() + "-" + input.replaceAll("[^A-Za-z0-9]", "") + "-" + i;
                fresh.add(path);
                arguments[i] = path;
            }
        }
        String expected = Answers.show(failureOf(method)) + (fresh.isEmpty() ? "" : ", nothing made");
        return new Row(method.getName(), input, () -> {
            Object answer = method.invoke(null, arguments);
            if (fresh.isEmpty()) {
                return answer;
            }
            boolean made = fresh.stream().anyMatch(f -> Files.exists(Path.of(f), LinkOption.NOFOLLOW_LINKS));
            return new Answers.Outcome(Answers.show(answer) + (made ? ", made" : ", nothing made"));
        }, expected);
    }

    /** The native methods of the class, in a stable order. */
    static List<Method> nativeMethods() {
        List<Method> methods = new ArrayList<>();
        for (Method method : NativeUtils.class.getDeclaredMethods()) {
            if (Modifier.isNative(method.getModifiers())) {
                methods.add(method);
            }
        }
        methods.sort(Comparator.comparing(Method::getName));
        return methods;
    }

    private static int stringParameters(Method method) {
        return (int) Stream.of(method.getParameterTypes()).filter(t -> t == String.class).count();
    }

    /**
     * What a native method taking a String answers when it fails: null for a
     * String, NOT_A_LINK for the link type, -1 for another number. A method
     * that fails otherwise is named here.
     */
    private static Object failureOf(Method method) {
        Class<?> answer = method.getReturnType();
        if (answer == String.class) {
            return null;
        }
        if (method.getName().equals("nativeGetLinkType")) {
            return NativeUtils.NOT_A_LINK;
        }
        if (answer == int.class || answer == long.class) {
            return -1;
        }
        throw new AssertionError("no failure result known for " + method + ": give it in BadInputTest.failureOf");
    }

    static Stream<Unprivileged.Row> unprivilegedRows() {
        return Unprivileged.ROWS.stream();
    }

    /** The unprivileged child's rows call every native method, each row under a name of its own. */
    @Test
    void unprivilegedRowsCoverEveryNativeMethod() {
        Set<String> uncalled = new TreeSet<>();
        for (Method method : nativeMethods()) {
            uncalled.add(method.getName());
        }
        Set<String> names = new HashSet<>();
        for (Unprivileged.Row row : Unprivileged.ROWS) {
            uncalled.remove(row.method());
            assertTrue(names.add(row.name()), "two rows named " + row.name());
        }
        assertEquals(Set.of(), uncalled, "native methods the unprivileged child does not call (a row of Unprivileged.ROWS"
            + " each; a method without parameters has its row from its answer in ProcessFacts,"
            + " tests/support/java/nativecalls/EveryNativeMethod.java)");
    }

    private static Map<String, String> unprivilegedAnswers;

    @ParameterizedTest(name = "as nobody: {0}")
    @MethodSource("unprivilegedRows")
    void refusesWithoutSearchPermission(Unprivileged.Row row) throws Exception {
        Map<String, String> answers = unprivilegedAnswers();
        String answer = answers.get(row.name());
        String expected = row.expected().on(root.toString());
        table.add(String.format("%-52s | %-34s | %s%s", "as nobody: " + row, expected, answer,
            expected.equals(answer) ? "" : "   <-- WRONG"));
        assertEquals(expected, answer, row.name());
        // The same call as root reaches the link.
        if (row.name().equals("nativeGetLinkType(locked/link)")) {
            assertEquals(NativeUtils.SYMBOLIC_LINK, NativeUtils.nativeGetLinkType(root + "/locked/link"));
        }
        assertFalse(Files.exists(root.resolve("locked/new"), LinkOption.NOFOLLOW_LINKS));
    }

    private static synchronized Map<String, String> unprivilegedAnswers() throws Exception {
        assumeTrue(NativeUtils.isAdministrator(), "skipped: dropping to another user needs root");
        assumeTrue(Files.isExecutable(Path.of("/usr/bin/setpriv")), "skipped: no setpriv");
        assumeTrue(new ProcessBuilder("/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true")
            .inheritIO().start().waitFor() == 0, "skipped: setpriv may not change the user here");
        if (unprivilegedAnswers == null) {
            unprivilegedAnswers = runUnprivilegedChild();
        }
        assertEquals(null, unprivilegedAnswers.get(CHILD_FAILED), "the unprivileged child");
        return unprivilegedAnswers;
    }

    private static final String CHILD_FAILED = "child failed";

    private static Map<String, String> runUnprivilegedChild() throws Exception {
        // The child cannot read the build tree of every checkout: it gets copies.
        Path run = Files.createDirectory(root.resolve("run"));
        Files.setPosixFilePermissions(run, PosixFilePermissions.fromString("rwxr-xr-x"));
        Path library = copy(Path.of(System.getProperty(NativeUtils.LIBRARY_PATH_PROPERTY)), run);
        Path utilsJar = copy(codeOf(NativeUtils.class), run);
        Path testsJar = copy(codeOf(Unprivileged.class), run);
        List<String> command = new ArrayList<>(List.of(
            "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            Path.of(System.getProperty("java.home"), "bin", "java").toString(),
            "-Xcheck:jni", "-XX:-UsePerfData", "-Dfile.encoding=" + Charset.defaultCharset().name(),
            "-D" + NativeUtils.LIBRARY_PATH_PROPERTY + "=" + library));
        if (JdkReleases.runningFrom(JdkReleases.NATIVE_ACCESS_OPTION)) {
            command.add("--enable-native-access=ALL-UNNAMED");  // System.load warns without it on later releases
        }
        command.addAll(List.of("-cp", utilsJar + ":" + testsJar, Unprivileged.class.getName(), root.toString()));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        boolean exited = process.waitFor(60, TimeUnit.SECONDS);
        System.out.println("unprivileged child said:\n" + output);
        Map<String, String> answers = new HashMap<>();
        if (!exited || process.exitValue() != 0 || output.contains("WARNING")) {
            answers.put(CHILD_FAILED, "exit " + (exited ? process.exitValue() : "none") + ", output:\n" + output);
        }
        for (String line : output.split("\n")) {
            String[] parts = line.split("\t", 2);
            if (parts.length == 2) {
                answers.put(parts[0], parts[1]);
            }
        }
        return answers;
    }

    private static Path codeOf(Class<?> type) throws Exception {
        return Path.of(type.getProtectionDomain().getCodeSource().getLocation().toURI());
    }

    private static Path copy(Path file, Path dir) throws IOException {
        Path copy = Files.copy(file, dir.resolve(file.getFileName()), StandardCopyOption.COPY_ATTRIBUTES);
        Files.setPosixFilePermissions(copy, PosixFilePermissions.fromString("rwxr-xr-x"));
        return copy;
    }

    private static Answers.Outcome symlink(String target, String link) {
        return new Answers.Outcome(NativeUtils.createSymlink(target, link) + exists(link));
    }

    private static String exists(String link) {
        // java.nio drops a trailing slash; the library does not, so look for the name itself.
        String name = link.endsWith("/") ? link.substring(0, link.length() - 1) : link;
        return Files.exists(Path.of(name), LinkOption.NOFOLLOW_LINKS) ? ", link made" : ", no link";
    }

    /** Creates a link in a directory of its own and tells, through the shell, the bytes it stored. */
    private static Answers.Outcome symlinkBytes(String dir, String target, String name, boolean nameBytes) throws Exception {
        Path own = Files.createDirectory(root.resolve("scratch").resolve(dir));
        int result = NativeUtils.createSymlink(target, own + "/" + name);
        String what = nameBytes ? "printf %s \"$f\"" : "readlink -- \"$f\" | tr -d '\\n'";
        String hex = shell("cd \"$1\" && for f in *; do " + what + " | od -An -tx1; done", own.toString());
        return new Answers.Outcome(result + ", " + hex.trim().replaceAll("\\s+", " "));
    }

    private static Object readBack(String target, String link) {
        int result = NativeUtils.createSymlink(target, link);
        return result == 0 ? NativeUtils.nativeGetLinkTarget(link) : new Answers.Outcome("createSymlink gave " + result);
    }

    private static Object freeSpace(String path) throws IOException {
        long before = store.getUsableSpace();
        long free = NativeUtils.nativeGetFreeSpace(path);
        long after = store.getUsableSpace();
        boolean near = free >= Math.min(before, after) - FREE_SPACE_DRIFT
            && free <= Math.max(before, after) + FREE_SPACE_DRIFT;
        return near ? new Answers.Outcome("free space of the tree") : free;
    }

    private static Answers.Outcome umaskAfterSetting(int mask) {
        int previous = NativeUtils.setUmask(mask);
        int now = NativeUtils.getUmask();
        NativeUtils.setUmask(previous);
        return new Answers.Outcome("0" + Integer.toOctalString(now));
    }

    private static String byCharset(String utf8, String latin1, String ascii) {
        String cs = Charset.defaultCharset().name();
        return switch (cs) {
            case "UTF-8" -> utf8;
            case "ISO-8859-1" -> latin1;
            case "US-ASCII" -> ascii;
            default -> "no expectation under " + cs;
        };
    }

    /** Runs an ASCII script with /bin/sh and returns its output. */
    static String shell(String script, String... args) throws Exception {
        List<String> command = new ArrayList<>(List.of("/bin/sh", "-ec", script, "sh"));
        command.addAll(List.of(args));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.ISO_8859_1);
        if (process.waitFor() != 0) {
            throw new IllegalStateException("shell failed: " + output);
        }
        return output;
    }

    private static String cut(String text) {
        return text.length() > 34 ? text.substring(0, 31) + "..." : text;
    }
}
