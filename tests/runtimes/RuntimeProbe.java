import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.GroupPrincipal;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.function.Predicate;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * A user's program, compiled for Java 8 against the jar alone, run by
 * runtimeTest.sh on each JVM. It prints what NativeUtils.Library answers;
 * with -Druntime.probe.fixtures=DIR it then calls every native method of
 * NativeUtils, found by reflection, on fixtures under DIR (exit 1 on a wrong
 * answer or on a native method without a call below). The answers are
 * checked against what the system says without the library:
 * /proc/self/status, /etc/group and java.nio. It takes no arguments: JDK 8's
 * launcher trips -Xcheck:jni once for each program argument it converts.
 */
public final class RuntimeProbe {

    /** One call of a native method and what its answer must satisfy. */
    private static final class Call {
        final String method;
        final Object[] arguments;
        final Predicate<Object> right;
        final String expected;

        Call(String method, Predicate<Object> right, String expected, Object... arguments) {
            this.method = method;
            this.arguments = arguments;
            this.right = right;
            this.expected = expected;
        }
    }

    private static final List<String> failures = new ArrayList<>();

    public static void main(String[] args) throws Exception {
        status();
        String fixtures = System.getProperty("runtime.probe.fixtures");
        if (fixtures != null) {
            use(Paths.get(fixtures));
        }
        if (!failures.isEmpty()) {
            System.out.println("FAILED: " + failures);
            System.exit(1);
        }
    }

    private static void status() throws IOException {
        System.out.println("java: " + System.getProperty("java.version") + " on " + System.getProperty("os.arch"));
        System.out.println("C library: " + cLibrary());
        System.out.println("platform: " + NativeUtils.Library.platform());
        System.out.println("available: " + NativeUtils.Library.isAvailable());
        System.out.println("loaded from: " + NativeUtils.Library.loadedFrom());
        UnsatisfiedLinkError error = NativeUtils.Library.loadError();
        if (error == null) {
            return;
        }
        System.out.println("message: " + error.getMessage());
        // The attempts before the last ride along: each says why it failed.
        for (Throwable earlier : error.getSuppressed()) {
            System.out.println("earlier attempt: " + earlier);
        }
    }

    private static void use(Path dir) throws Exception {
        Path file = Files.createFile(dir.resolve("file"));
        String link = dir.resolve("link").toString();
        String missing = dir.resolve("missing").toString();
        int umask = octal(procStatus("Umask:"));
        boolean root = Integer.parseInt(procStatus("Uid:").split("\\s+")[1]) == 0;
        String realGroup = groupName(Integer.parseInt(procStatus("Gid:").split("\\s+")[0]));
        GroupPrincipal fileGroup = Files.readAttributes(file, java.nio.file.attribute.PosixFileAttributes.class,
                LinkOption.NOFOLLOW_LINKS).group();

        // In this order: the link exists before it is read, the mask is put back.
        List<Call> calls = new ArrayList<>();
        calls.add(new Call("createSymlink", is(0), "0", "file", link));
        calls.add(new Call("createSymlink", is(-1), "-1 for an existing link", "file", link));
        calls.add(new Call("nativeGetLinkType", is(NativeUtils.SYMBOLIC_LINK), "a symbolic link", link));
        calls.add(new Call("nativeGetLinkType", is(NativeUtils.MOUNT_POINT), "a mount point", "/"));
        calls.add(new Call("nativeGetLinkType", is(NativeUtils.NOT_A_LINK), "neither", file.toString()));
        calls.add(new Call("nativeGetLinkTarget", is("file"), "the stored target", link));
        calls.add(new Call("nativeGetLinkTarget", is(null), "null for a file", file.toString()));
        calls.add(new Call("nativeGetFreeSpace", answer -> (Long) answer > 0, "bytes", dir.toString()));
        calls.add(new Call("nativeGetFreeSpace", is(-1L), "-1 for a missing path", missing));
        calls.add(new Call("isAdministrator", is(root), String.valueOf(root)));
        calls.add(new Call("getUmask", is(umask), Integer.toOctalString(umask)));
        calls.add(new Call("setUmask", is(umask), "the mask before", 027));
        calls.add(new Call("getUmask", is(027), "27 after setUmask(027)"));
        calls.add(new Call("setUmask", is(027), "the mask before", umask));
        calls.add(new Call("getFileGroup", is(fileGroup.getName()), fileGroup.getName(), file.toString()));
        calls.add(new Call("getFileGroup", is(null), "null for a missing path", missing));
        calls.add(new Call("getEffectiveGroup", is(realGroup), realGroup));

        Map<String, Method> natives = nativeMethods();
        Set<String> called = new TreeSet<>();
        for (Call call : calls) {
            Method method = natives.get(call.method);
            Object answer = method.invoke(null, call.arguments);
            called.add(call.method);
            if (!call.right.test(answer)) {
                failures.add(call.method + argumentsText(call) + " answered " + answer + ", expected " + call.expected);
            }
        }
        Set<String> uncalled = new TreeSet<>(natives.keySet());
        uncalled.removeAll(called);
        if (!uncalled.isEmpty()) {
            failures.add("native methods this program does not call: " + uncalled);
        }
        System.out.println("native methods: " + natives.size() + ", called: " + called.size()
                + (failures.isEmpty() ? ", all answered right" : ", wrong answers"));
    }

    /** The native methods NativeUtils declares, by name. */
    private static Map<String, Method> nativeMethods() {
        Map<String, Method> natives = new LinkedHashMap<>();
        for (Method method : NativeUtils.class.getDeclaredMethods()) {
            if (Modifier.isNative(method.getModifiers())) {
                natives.put(method.getName(), method);
            }
        }
        return natives;
    }

    private static Predicate<Object> is(Object expected) {
        return answer -> expected == null ? answer == null : expected.equals(answer);
    }

    private static String argumentsText(Call call) {
        StringBuilder text = new StringBuilder("(");
        for (Object argument : call.arguments) {
            text.append(text.length() > 1 ? ", " : "").append(argument);
        }
        return text.append(")").toString();
    }

    private static int octal(String text) {
        return Integer.parseInt(text.trim(), 8);
    }

    /** The C library this process runs on: its release, as the mapped file states it, and the file. */
    private static String cLibrary() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/maps"), StandardCharsets.UTF_8)) {
            int slash = line.indexOf('/');
            if (slash < 0) {
                continue;
            }
            Path file = Paths.get(line.substring(slash));
            String name = file.getFileName().toString();
            if (name.equals("libc.so.6") || name.matches("libc-[0-9.]+\\.so")) {
                String text = new String(Files.readAllBytes(file), StandardCharsets.ISO_8859_1);
                Matcher release = Pattern.compile("GNU C Library [^\\n]* release version ([0-9]+\\.[0-9]+)").matcher(text);
                return (release.find() ? "glibc " + release.group(1) : "unknown") + " (" + file + ")";
            }
        }
        return "none mapped";
    }

    /** The value of a line of /proc/self/status, such as "Umask:". */
    private static String procStatus(String key) throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.UTF_8)) {
            if (line.startsWith(key)) {
                return line.substring(key.length()).trim();
            }
        }
        throw new IOException("no " + key + " in /proc/self/status");
    }

    /** The name /etc/group gives a group number. */
    private static String groupName(int gid) throws IOException {
        for (String line : Files.readAllLines(Paths.get("/etc/group"), StandardCharsets.UTF_8)) {
            String[] fields = line.split(":");
            if (fields.length > 2 && fields[2].equals(String.valueOf(gid))) {
                return fields[0];
            }
        }
        throw new IOException("no group " + gid + " in /etc/group");
    }
}
