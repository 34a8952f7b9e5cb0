package nativecalls;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFileAttributes;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.function.Predicate;

/**
 * Every native method of NativeUtils, called the way a user's program calls
 * it, on fixtures made in a folder. Each answer is checked against what the
 * system says without the library: /proc/self/status, /etc/group and
 * java.nio. The native methods are found by reflection, so one declared
 * without a call below is named as such. Java 8, so that the programs of a
 * user on any runtime can carry it.
 */
public final class EveryNativeMethod {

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

    private EveryNativeMethod() {
    }

    /**
     * Calls every native method on fixtures made in the empty folder DIR and
     * prints "native methods: N, called: M, " then "all answered right" or
     * "wrong answers".
     *
     * @return what went wrong, each naming its method: a wrong answer, a
     *     call that threw, a native method without a call; empty when none
     */
    public static List<String> callOn(Path dir) throws IOException {
        Map<String, Method> natives = nativeMethods();
        List<String> wrong = new ArrayList<>();
        Set<String> called = new TreeSet<>();
        for (Call call : calls(dir)) {
            Method method = natives.get(call.method);
            if (method == null) {
                wrong.add("NativeUtils has no native method " + call.method);
                continue;
            }
            called.add(call.method);
            String answered = answerOf(method, call);
            if (answered != null) {
                wrong.add(call.method + argumentsText(call) + " " + answered + ", expected " + call.expected);
            }
        }
        for (Map.Entry<String, Method> method : natives.entrySet()) {
            if (method.getValue().getParameterCount() == 0 && !called.contains(method.getKey())) {
                called.add(method.getKey());
                wrong.add(method.getKey() + "() has no expected answer in ProcessFacts.answers()"
                    + " (tests/support/java/nativecalls/EveryNativeMethod.java)");
            }
        }
        Set<String> uncalled = new TreeSet<>(natives.keySet());
        uncalled.removeAll(called);
        if (!uncalled.isEmpty()) {
            wrong.add("native methods without a call: " + uncalled
                + " (a call and its answer in tests/support/java/nativecalls/EveryNativeMethod.java)");
        }
        System.out.println("native methods: " + natives.size() + ", called: " + called.size() + ", "
                + (wrong.isEmpty() ? "all answered right" : "wrong answers"));
        return wrong;
    }

    /** The calls, in this order: the link exists before it is read, the mask is put back. */
    private static List<Call> calls(Path dir) throws IOException {
        Path file = Files.createFile(dir.resolve("file"));
        String link = dir.resolve("link").toString();
        String missing = dir.resolve("missing").toString();
        ProcessFacts facts = ProcessFacts.now();
        int umask = facts.umask;
        String fileGroup = Files.readAttributes(file, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
                .group().getName();

        List<Call> calls = new ArrayList<>();
        calls.add(new Call("createSymlink", is(0), "0", "file", link));
        calls.add(new Call("createSymlink", is(-1), "-1 for an existing link", "file", link));
        calls.add(new Call("nativeGetLinkType", is(NativeUtils.SYMBOLIC_LINK), "a symbolic link", link));
        calls.add(new Call("nativeGetLinkType", is(NativeUtils.MOUNT_POINT), "a mount point", "/"));
        calls.add(new Call("nativeGetLinkType", is(NativeUtils.NOT_A_LINK), "neither", file.toString()));
        calls.add(new Call("nativeGetLinkTarget", is("file"), "the stored target", link));
        calls.add(new Call("nativeGetLinkTarget", is(null), "null for a file", file.toString()));
        calls.add(new Call("nativeGetFreeSpace", answer -> (Long) answer > 0, "bytes", dir.toString()));
        calls.add(new Call("nativeGetFreeSpace", answer -> (Long) answer >= 0, "bytes", file.toString()));
        calls.add(new Call("nativeGetFreeSpace", is(-1L), "-1 for a missing path", missing));
        // The methods without parameters answer facts of the process.
        for (Map.Entry<String, Object> expected : facts.answers().entrySet()) {
            calls.add(new Call(expected.getKey(), is(expected.getValue()), String.valueOf(expected.getValue())));
        }
        calls.add(new Call("setUmask", is(umask), "the mask before", 027));
        calls.add(new Call("getUmask", is(027), "27 after setUmask(027)"));
        calls.add(new Call("setUmask", is(027), "the mask before", umask));
        calls.add(new Call("getFileGroup", is(fileGroup), fileGroup, file.toString()));
        calls.add(new Call("getFileGroup", is(null), "null for a missing path", missing));
        return calls;
    }

    /** Null when the call answered right, else what it answered or threw. */
    private static String answerOf(Method method, Call call) {
        Object answer;
        try {
            answer = method.invoke(null, call.arguments);
        } catch (InvocationTargetException e) {
            return "threw " + e.getCause();
        } catch (ReflectiveOperationException | IllegalArgumentException e) {
            return "cannot be called: " + e;
        }
        return call.right.test(answer) ? null : "answered " + answer;
    }

    /** The native methods NativeUtils declares, by name. */
    private static Map<String, Method> nativeMethods() {
        Map<String, Method> natives = new TreeMap<>();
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

    /**
     * What the kernel's record of this process (/proc/self/status) and
     * /etc/group say, read without the library: the facts that every
     * harness checks the methods without parameters against.
     */
    public static final class ProcessFacts {
        public final int realUid;
        public final int effectiveUid;
        public final int realGid;
        public final int effectiveGid;
        public final int umask;

        private ProcessFacts(int realUid, int effectiveUid, int realGid, int effectiveGid, int umask) {
            this.realUid = realUid;
            this.effectiveUid = effectiveUid;
            this.realGid = realGid;
            this.effectiveGid = effectiveGid;
            this.umask = umask;
        }

        /** The facts of the calling thread's process as they are now. */
        public static ProcessFacts now() throws IOException {
            List<String> status = Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.UTF_8);
            return new ProcessFacts((int) Long.parseLong(field(status, "Uid:", 0)),
                (int) Long.parseLong(field(status, "Uid:", 1)), (int) Long.parseLong(field(status, "Gid:", 0)),
                (int) Long.parseLong(field(status, "Gid:", 1)), Integer.parseInt(field(status, "Umask:", 0), 8));
        }

        /** The facts of a process that another one starts with these ids and mask (as a child it runs). */
        public static ProcessFacts of(int realUid, int effectiveUid, int realGid, int effectiveGid, int umask) {
            return new ProcessFacts(realUid, effectiveUid, realGid, effectiveGid, umask);
        }

        /**
         * What each native method without parameters must answer in this
         * process, by name. A new one gets its fact here: every harness
         * that calls it, and the test that runs it under other real and
         * effective ids, take its answer from this map.
         */
        public Map<String, Object> answers() throws IOException {
            Map<String, Object> answers = new TreeMap<>();
            answers.put("isAdministrator", effectiveUid == 0);
            answers.put("getUmask", umask);
            // The real group: the library does not consult the effective one.
            answers.put("getEffectiveGroup", groupName(realGid));
            return answers;
        }

        /** The name /etc/group gives a group number; as the library answers, the signed number where it gives none. */
        public static String groupName(int gid) throws IOException {
            for (String line : Files.readAllLines(Paths.get("/etc/group"), StandardCharsets.UTF_8)) {
                String[] fields = line.split(":");
                if (fields.length > 2 && !fields[0].isEmpty() && fields[2].equals(Integer.toUnsignedString(gid))) {
                    return fields[0];
                }
            }
            return String.valueOf(gid);
        }

        /** The index-th word of the line of /proc/self/status that starts with key, such as "Uid:". */
        private static String field(List<String> status, String key, int index) throws IOException {
            for (String line : status) {
                if (line.startsWith(key)) {
                    return line.substring(key.length()).trim().split("\\s+")[index];
                }
            }
            throw new IOException("no " + key + " in /proc/self/status");
        }
    }
}
