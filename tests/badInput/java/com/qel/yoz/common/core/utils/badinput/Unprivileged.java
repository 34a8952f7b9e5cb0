package com.qel.yoz.common.core.utils.badinput;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.util.List;
import java.util.function.Function;

/**
 * Child JVM of the bad-input table, started as an unprivileged user: makes
 * the calls that a directory without search permission must refuse, and
 * those that need no permission at all, one "row TAB answer" line each.
 * {@link #ROWS} is the table both sides read: the child its calls, the
 * parent the row names it expects answers for.
 */
public final class Unprivileged {

    /** One call: the native method it makes, its name in the table, and the call on a tree's root. */
    record Row(String method, String name, Function<String, Object> call) {
    }

    static final List<Row> ROWS = List.of(
        new Row("nativeGetLinkType", "nativeGetLinkType(locked/link)",
            root -> NativeUtils.nativeGetLinkType(root + "/locked/link")),
        new Row("nativeGetLinkTarget", "nativeGetLinkTarget(locked/link)",
            root -> NativeUtils.nativeGetLinkTarget(root + "/locked/link")),
        new Row("nativeGetFreeSpace", "nativeGetFreeSpace(locked/link)",
            root -> NativeUtils.nativeGetFreeSpace(root + "/locked/link")),
        new Row("getFileGroup", "getFileGroup(locked/link)", root -> NativeUtils.getFileGroup(root + "/locked/link")),
        new Row("createSymlink", "createSymlink(t, locked/new)",
            root -> NativeUtils.createSymlink("t", root + "/locked/new")),
        new Row("getFileGroup", "getFileGroup(locked)", root -> NativeUtils.getFileGroup(root + "/locked")),
        new Row("isAdministrator", "isAdministrator()", root -> NativeUtils.isAdministrator()),
        new Row("getEffectiveGroup", "getEffectiveGroup()", root -> NativeUtils.getEffectiveGroup()),
        new Row("setUmask", "setUmask(027)", root -> octal(NativeUtils.setUmask(027))),
        new Row("getUmask", "then getUmask()", root -> octal(NativeUtils.getUmask())),
        new Row("nativeGetLinkTarget", "then nativeGetLinkTarget(link-file)",
            root -> NativeUtils.nativeGetLinkTarget(root + "/link-file")));

    private Unprivileged() {
    }

    public static void main(String[] args) {
        for (Row row : ROWS) {
            System.out.println(row.name() + "\t" + Answers.show(row.call().apply(args[0])));
        }
    }

    /** A mask as the table writes it: octal, with a leading 0. */
    static Answers.Outcome octal(int mask) {
        return new Answers.Outcome("0" + Integer.toOctalString(mask));
    }
}
