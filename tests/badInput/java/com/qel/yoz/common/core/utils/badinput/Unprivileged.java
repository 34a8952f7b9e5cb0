package com.qel.yoz.common.core.utils.badinput;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.function.Function;
import java.util.stream.Stream;
import nativecalls.EveryNativeMethod.ProcessFacts;

/**
 * The bad-input table's rows for a user without privileges, and the child
 * JVM that answers them: started as that user, it makes the calls that a
 * directory without search permission must refuse, and those that need no
 * permission at all, one "row TAB answer" line each. The parent reads the
 * same rows for what each must answer.
 */
public final class Unprivileged {

    /** What a row must answer, worked out by the parent (as root) on the tree's root. */
    interface Expected {
        String on(String root) throws IOException;
    }

    /** One call: the native method it makes, its name in the table, the call on a tree's root, its answer. */
    record Row(String method, String name, Function<String, Object> call, Expected expected) {
        @Override
        public String toString() {
            return name;
        }
    }

    /** The uid and gid the child runs as. */
    static final int NOBODY = 65534;

    static final List<Row> ROWS = Stream.of(pathRows(), processFactRows(), umaskRows()).flatMap(List::stream).toList();

    private static List<Row> pathRows() {
        return List.of(
            new Row("nativeGetLinkType", "nativeGetLinkType(locked/link)",
                root -> NativeUtils.nativeGetLinkType(root + "/locked/link"), root -> "0"),
            new Row("nativeGetLinkTarget", "nativeGetLinkTarget(locked/link)",
                root -> NativeUtils.nativeGetLinkTarget(root + "/locked/link"), root -> "null"),
            new Row("nativeGetFreeSpace", "nativeGetFreeSpace(locked/link)",
                root -> NativeUtils.nativeGetFreeSpace(root + "/locked/link"), root -> "-1"),
            new Row("getFileGroup", "getFileGroup(locked/link)",
                root -> NativeUtils.getFileGroup(root + "/locked/link"), root -> "null"),
            new Row("createSymlink", "createSymlink(t, locked/new)",
                root -> NativeUtils.createSymlink("t", root + "/locked/new"), root -> "-1"),
            new Row("getFileGroup", "getFileGroup(locked)",
                root -> NativeUtils.getFileGroup(root + "/locked"), root -> Answers.show(Answers.groupOf(root + "/locked"))));
    }

    /**
     * The methods without parameters, each answering what ProcessFacts says
     * of a process of NOBODY's ids (the mask has rows of its own).
     */
    private static List<Row> processFactRows() {
        List<Row> rows = new ArrayList<>();
        for (String method : factsOfNobody().keySet()) {
            if (!method.equals("getUmask")) {
                rows.add(new Row(method, method + "()", root -> callWithoutArguments(method),
                    root -> Answers.show(factsOfNobody().get(method))));
            }
        }
        return rows;
    }

    private static Map<String, Object> factsOfNobody() {
        try {
            return ProcessFacts.of(NOBODY, NOBODY, NOBODY, NOBODY, 0).answers();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    private static Object callWithoutArguments(String method) {
        try {
            return NativeUtils.class.getDeclaredMethod(method).invoke(null);
        } catch (ReflectiveOperationException e) {
            throw new IllegalStateException(method + "() cannot be called", e);
        }
    }

    private static List<Row> umaskRows() {
        return List.of(
            // The child starts with the parent's mask.
            new Row("setUmask", "setUmask(027)",
                root -> octal(NativeUtils.setUmask(027)), root -> Answers.show(octal(NativeUtils.getUmask()))),
            new Row("getUmask", "then getUmask()", root -> octal(NativeUtils.getUmask()), root -> "027"),
            new Row("nativeGetLinkTarget", "then nativeGetLinkTarget(link-file)",
                root -> NativeUtils.nativeGetLinkTarget(root + "/link-file"), root -> "\"file\""));
    }

    private Unprivileged() {
    }

    public static void main(String[] args) {
        for (Row row : ROWS) {
            System.out.println(row.name() + "\t" + Answers.show(row.call().apply(args[0])));
        }
    }

    /** A mask as the table writes it: octal, with a leading 0. */
    private static Answers.Outcome octal(int mask) {
        return new Answers.Outcome("0" + Integer.toOctalString(mask));
    }
}
