package com.qel.yoz.common.core.utils;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import nativecalls.EveryNativeMethod.ProcessFacts;

/**
 * Main class of the child JVMs that the tests start: with another working
 * directory, another uid or gid, another charset or inside a mount namespace.
 * Each argument pair "op operand" is answered on a line of its own; strings
 * come out quoted with non-ASCII characters escaped, null as "null".
 */
public final class Child {

    private Child() {
    }

    public static void main(String[] args) {
        List<String> lines = new ArrayList<>();
        for (int i = 0; i + 1 < args.length; i += 2) {
            lines.add(answer(args[i], args[i + 1]));
        }
        if (args.length % 2 != 0) {
            System.out.println("usage: Child (op operand)...");
            System.exit(2);
        }
        lines.forEach(System.out::println);
    }

    private static String answer(String op, String operand) {
        switch (op) {
            case "type":
                return Integer.toString(NativeUtils.nativeGetLinkType(operand));
            case "target":
                return quote(NativeUtils.nativeGetLinkTarget(operand));
            case "free":
                return Long.toString(NativeUtils.nativeGetFreeSpace(operand));
            case "group":
                return quote(NativeUtils.getFileGroup(operand));
            case "symlink": {
                // operand is "target=link", both taken as they are
                int split = operand.indexOf('=');
                return Integer.toString(NativeUtils.createSymlink(
                        operand.substring(0, split), operand.substring(split + 1)));
            }
            case "egroup":
                return quote(NativeUtils.getEffectiveGroup());
            case "admin":
                return Boolean.toString(NativeUtils.isAdministrator());
            case "facts":
                return processFacts();
            case "deep":
                return EndOfStack.run(operand);
            case "umaskrace":
                return UmaskRace.run(operand);
            case "umaskfifo":
                return UmaskUnderLoad.realTimeWaiter(Integer.parseInt(operand));
            case "umaskforks":
                return UmaskUnderLoad.childrenWhileReplacing(Integer.parseInt(operand));
            default:
                return "unknown op " + op;
        }
    }

    static final String AS_THE_KERNEL_SAYS = "as the kernel says";

    /**
     * Calls every native method without parameters and compares each answer
     * with the fact of the process it reports (ProcessFacts): AS_THE_KERNEL_SAYS,
     * or each answer that differs.
     */
    static String processFacts() {
        List<String> wrong = new ArrayList<>();
        try {
            Map<String, Object> facts = ProcessFacts.now().answers();
            for (String name : methodsWithoutParameters()) {
                if (!facts.containsKey(name)) {
                    wrong.add(name + "(): no answer in ProcessFacts (tests/support/java/nativecalls/EveryNativeMethod.java)");
                    continue;
                }
                Object answer = NativeUtils.class.getDeclaredMethod(name).invoke(null);
                if (!facts.get(name).equals(answer)) {
                    wrong.add(name + "() answered " + answer + ", the kernel says " + facts.get(name));
                }
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException(e);
        }
        return wrong.isEmpty() ? AS_THE_KERNEL_SAYS : String.join("; ", wrong);
    }

    static Set<String> methodsWithoutParameters() {
        Set<String> names = new TreeSet<>();
        for (Method method : NativeUtils.class.getDeclaredMethods()) {
            if (Modifier.isNative(method.getModifiers()) && method.getParameterCount() == 0) {
                names.add(method.getName());
            }
        }
        return names;
    }

    static String quote(String s) {
        if (s == null) {
            return "null";
        }
        StringBuilder out = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
                out.append(c);
            } else {
                out.append(String.format("\\u%04x", (int) c));
            }
        }
        return out.append('"').toString();
    }
}
