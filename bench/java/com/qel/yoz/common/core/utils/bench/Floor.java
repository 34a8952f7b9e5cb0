package com.qel.yoz.common.core.utils.bench;

import java.nio.charset.Charset;

/**
 * The floor: a small JNI library (floor.c) whose functions make exactly the
 * system calls of one library entry each, on paths converted to bytes before
 * any measuring. A library entry over its floor is what the entry's string
 * conversions and its own code cost.
 */
final class Floor {
    /** The system property that names the floor library's file. */
    static final String PATH_PROPERTY = "nativeutils.bench.floor";

    static {
        System.load(System.getProperty(PATH_PROPERTY));
    }

    private Floor() {
    }

    /** Gives slot the fixture's paths as the bytes the library would pass; slot 0 is the shared fixture. */
    static void usePaths(int slot, Fixture f) {
        if (!setPaths(slot, bytes(f.dir), bytes(f.dir + "/.."), bytes(f.link), bytes(f.file),
                bytes(f.made + "/floor-link"), bytes(Fixture.TARGET))) {
            throw new IllegalStateException("the floor refused slot " + slot);
        }
    }

    private static byte[] bytes(String path) {
        return path.getBytes(Charset.defaultCharset());
    }

    private static native boolean setPaths(int slot, byte[] dir, byte[] dirParent, byte[] link, byte[] file,
                                           byte[] made, byte[] target);

    /** Makes no system call: the JNI transition alone. */
    static native int nothing();

    static native int linkType(int slot);

    static native int linkTarget(int slot);

    static native long freeSpace(int slot);

    static native boolean administrator();

    static native int symlinkAndUnlink(int slot);

    static native int umaskFromProc();

    static native int umaskTwice();

    static native int setUmask(int mask);

    static native int fileGroup(int slot);

    static native int effectiveGroup();
}
