package com.qel.yoz.common.core.utils;

/**
 * File and process facts that the Java platform does not answer, served by
 * the native library {@code nativeutils}.
 */
public final class NativeUtils {

    /** System property naming the library file to load. */
    public static final String LIBRARY_PATH_PROPERTY = "nativeutils.library.path";

    /** Link type: neither a symbolic link nor a mount point, or not examinable. */
    public static final int NOT_A_LINK = 0;
    /** Link type: the path's own entry is a symbolic link. */
    public static final int SYMBOLIC_LINK = 1;
    /** Link type: the path is the root directory of a file system. */
    public static final int MOUNT_POINT = 2;

    static {
        String library = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (library != null && !library.isEmpty()) {
            System.load(library);
        } else {
            System.loadLibrary("nativeutils");
        }
    }

    private NativeUtils() {
    }

    public static native int nativeGetLinkType(String path);

    public static native String nativeGetLinkTarget(String path);

    public static native long nativeGetFreeSpace(String path);

    public static native boolean isAdministrator();

    public static native int createSymlink(String target, String link);

    public static native int getUmask();

    public static native int setUmask(int mask);

    public static native String getFileGroup(String path);

    public static native String getEffectiveGroup();
}
