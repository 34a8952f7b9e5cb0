package com.qel.yoz.common.core.utils;

/** Prints, for each path given, what kind of entry it is. */
public final class PathInspector {

    private PathInspector() {
    }

    public static void main(String[] args) {
        int status = 0;
        for (String path : args) {
            int type = NativeUtils.nativeGetLinkType(path);
            switch (type) {
                case NativeUtils.SYMBOLIC_LINK:
                    String target = NativeUtils.nativeGetLinkTarget(path);
                    System.out.println(path + "\tsymbolic link -> "
                            + (target != null ? target : "(target unreadable)"));
                    break;
                case NativeUtils.MOUNT_POINT:
                    System.out.println(path + "\tmount point");
                    break;
                default:
                    System.out.println(path + "\tneither");
                    break;
            }
        }
        System.exit(status);
    }
}
