package com.qel.yoz.common.core.utils.stress;

import com.qel.yoz.common.core.utils.NativeUtils;

/**
 * Child JVM of the bad-input table, started as an unprivileged user: answers
 * the calls that a directory without search permission must refuse, one
 * "row TAB answer" line each.
 */
public final class Unprivileged {

    private Unprivileged() {
    }

    public static void main(String[] args) {
        String root = args[0];
        String behindLock = root + "/locked/link";
        print("nativeGetLinkType(locked/link)", NativeUtils.nativeGetLinkType(behindLock));
        print("nativeGetLinkTarget(locked/link)", NativeUtils.nativeGetLinkTarget(behindLock));
        print("nativeGetFreeSpace(locked/link)", NativeUtils.nativeGetFreeSpace(behindLock));
        print("getFileGroup(locked/link)", NativeUtils.getFileGroup(behindLock));
        print("createSymlink(t, locked/new)", NativeUtils.createSymlink("t", root + "/locked/new"));
        print("getFileGroup(locked)", NativeUtils.getFileGroup(root + "/locked"));
        print("isAdministrator()", NativeUtils.isAdministrator());
        print("getEffectiveGroup()", NativeUtils.getEffectiveGroup());
        print("then nativeGetLinkTarget(link-file)", NativeUtils.nativeGetLinkTarget(root + "/link-file"));
    }

    private static void print(String row, Object answer) {
        System.out.println(row + "\t" + Answers.show(answer));
    }
}
