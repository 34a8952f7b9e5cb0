package com.qel.yoz.common.core.utils;

import java.util.ArrayList;
import java.util.List;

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
