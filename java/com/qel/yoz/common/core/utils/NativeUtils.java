package com.qel.yoz.common.core.utils;

/**
 * File and process facts that the Java platform does not answer, served by
 * the native library {@code nativeutils}.
 *
 * <p>The library is loaded when this class is first used (see {@link Library}
 * for where it comes from), and one call without effect then shows that the
 * file loaded is this library. When it cannot be loaded, or the file is not
 * this library, the first use of this class throws an
 * {@link UnsatisfiedLinkError} that says what was tried; a caller that wants
 * to do without the library asks {@link Library#isAvailable()} first, which
 * never throws.
 *
 * <p>Paths are passed to the system as the bytes of the Java platform's
 * default charset. A path or link target holding U+0000 is refused with the
 * method's failure result, without a system call: the system would see only
 * the text before the zero character. So is one holding a character the
 * charset cannot carry ("unencodable" below), which the conversion would
 * replace with {@code '?'}, naming another path. Link targets and group
 * names read back are decoded by the same charset.
 *
 * <p>Under a security manager the library is loaded with this jar's own
 * permissions, so that callers need none; a permission the jar lacks makes
 * a failed load whose error names it. The native methods are bound by the
 * JNI names of this class's own name: a copy relocated into another package
 * (a shaded fat jar) cannot bind them, and its load error says so.
 */
public final class NativeUtils {

    /** The version of this class and of the library it loads. */
    public static final String VERSION = Names.VERSION;

    /** System property naming the library file to load; set, it is the only place tried. */
    public static final String LIBRARY_PATH_PROPERTY = Names.LIBRARY_PATH_PROPERTY;

    /** System property naming the directory where the bundled library is extracted (default {@code java.io.tmpdir}). */
    public static final String WORK_DIR_PROPERTY = Names.WORK_DIR_PROPERTY;

    /** System property naming the jar folder to load the bundled library from, in place of this system's. */
    public static final String PLATFORM_PROPERTY = Names.PLATFORM_PROPERTY;

    /** Link type: neither a symbolic link nor a mount point, or not examinable. */
    public static final int NOT_A_LINK = 0;
    /** Link type: the path's own entry is a symbolic link. */
    public static final int SYMBOLIC_LINK = 1;
    /** Link type: the path is the root directory of a file system. */
    public static final int MOUNT_POINT = 2;

    static {
        Loader.requireLoaded();
        LinkageError unbound = null;
        try {
            // A call without effect: a file that is not this library leaves it unbound.
            isAdministrator();
        } catch (LinkageError e) {
            unbound = e;
        }
        Loader.checkedBinding(unbound);
    }

    private NativeUtils() {
    }

    /**
     * Classifies a path without following a final symbolic link.
     *
     * @param path the path
     * @return {@link #SYMBOLIC_LINK} (1) when the path's own entry is a symbolic
     *     link, {@link #MOUNT_POINT} (2) when it is the root directory of a file
     *     system, {@link #NOT_A_LINK} (0) otherwise; also 0 when the path cannot
     *     be examined (missing, no permission, null, holding U+0000, unencodable)
     */
    public static native int nativeGetLinkType(String path);

    /**
     * Reads the text a symbolic link stores, unchanged and not resolved.
     *
     * @param path the path of the link
     * @return the target text (up to 4095 bytes), or null when the path is not
     *     a symbolic link, cannot be read, is null or holds U+0000 or an unencodable character
     */
    public static native String nativeGetLinkTarget(String path);

    /**
     * Answers how many bytes an unprivileged process may still write on the
     * file system that holds the path (a final symbolic link is followed).
     *
     * @param path a path on the file system
     * @return free bytes available to unprivileged processes, at most
     *     {@link Long#MAX_VALUE}; -1 when the path cannot be examined, is null
     *     or holds U+0000 or an unencodable character
     */
    public static native long nativeGetFreeSpace(String path);

    /**
     * Tells whether the process runs with the superuser's effective user ID.
     *
     * @return true when the effective user ID is 0; this method cannot fail
     */
    public static native boolean isAdministrator();

    /**
     * Creates a symbolic link. Nothing is created when either argument is
     * null or holds U+0000 or an unencodable character.
     *
     * @param target the text the link will store; it need not exist
     * @param link the path of the new link; it must not exist yet
     * @return 0 when the link was made, -1 otherwise (an existing entry at
     *     {@code link} is left untouched)
     */
    public static native int createSymlink(String target, String link);

    /**
     * Reads the process's file-creation mask. It is read from the calling
     * thread's status file, /proc/thread-self/status, which leaves the mask
     * as it is. Where that file cannot be read (a kernel before 4.7, whose
     * status files show no mask, or before 3.17, which has no
     * /proc/thread-self; no /proc mounted; no file descriptor left; a sandbox
     * that refuses the open), the mask is read by replacing it for an instant
     * with a stand-in, the mask this library last read or set, and putting
     * back at once what the replacement answered where the two differ.
     * Unless other code changed the mask meanwhile with umask(2), the
     * stand-in is the mask in force and the instant changes nothing: a file
     * that another thread creates then, and a child process started then,
     * get the mask in force. Otherwise they get the mask the library last
     * knew (a child keeps it), and before the library first read or set the
     * mask, 0777: too few permissions, never too many. Such readings and
     * {@link #setUmask} never interleave, so no change is lost.
     *
     * @return the mask in force, 0 to 0777; this method cannot fail
     */
    public static native int getUmask();

    /**
     * Sets the file-creation mask. The mask belongs to the whole process: it
     * changes for every thread of the virtual machine, including threads
     * that are creating files at that moment.
     *
     * @param mask the new mask; only its low nine bits (0777) are used
     * @return the mask in force before the call; this method cannot fail
     */
    public static native int setUmask(int mask);

    /**
     * Names the group that owns a path; a symbolic link's own group, the
     * link not followed.
     *
     * @param path the path
     * @return the group's name, or its numeric ID as decimal text when the
     *     group database has no name for it; null when the path cannot be
     *     examined, is null or holds U+0000 or an unencodable character
     */
    public static native String getFileGroup(String path);

    /**
     * Names the process's real group.
     *
     * @return the group's name, or its numeric ID as decimal text when the
     *     group database has no name for it; null when the name cannot be
     *     made into a Java string
     */
    public static native String getEffectiveGroup();

    /**
     * Loads the native library and tells whether that worked. Asking never
     * throws: it initialises {@link NativeUtils}, whose initialiser checks
     * the file loaded, and keeps the error that initialiser throws.
     *
     * <p>The library is loaded once per class loader, from the first of:
     * <ol>
     * <li>the file named by {@value NativeUtils#LIBRARY_PATH_PROPERTY}, when
     *     that property is set; if it cannot be loaded nothing else is tried;
     * <li>the library bundled in the jar for this platform (for instance
     *     {@code linux-x86_64}, or the folder named by
     *     {@value NativeUtils#PLATFORM_PROPERTY}), copied to a new private
     *     directory under {@value NativeUtils#WORK_DIR_PROPERTY} (default
     *     {@code java.io.tmpdir}), loaded, and deleted at once; a work
     *     directory that another user could rewrite (it or a folder above it
     *     owned by another user, or writable by others without the sticky
     *     bit) is refused, and nothing is written there;
     * <li>a {@code libnativeutils-VERSION.so} of exactly this version in an
     *     absolute folder of {@code java.library.path}, in order (an empty or
     *     relative entry, which would mean the working directory, is not
     *     looked in), loaded by its full path.
     * </ol>
     *
     * <p>The bundled copy is read from the jar or folder holding these
     * classes, never from another entry of the class path, and loaded only
     * if its size and CRC-32 are those the build recorded. A file is loaded
     * only from a folder no other user can rewrite: the file (for the first
     * and third place) and each folder of its real path up to {@code /}
     * owned by root or the process's user, none writable by its group or
     * others unless a sticky folder. When a later place serves after the
     * bundled copy failed, {@link #loadedFrom()} says what failed before it.
     */
    public static final class Library {

        private Library() {
        }

        /** Only NativeUtils's initialiser tells whether its methods are bound: have it run; it records why not. */
        private static void initialise() {
            if (Loader.isChecked()) {
                return;
            }
            try {
                // A class literal does not initialise the class; forName does.
                Class.forName(NativeUtils.class.getName(), true, NativeUtils.class.getClassLoader());
            } catch (LinkageError | ClassNotFoundException failedAsRecorded) {
                // Loader keeps why.
            }
        }

        /**
         * Tells whether the native library is loaded, so that the methods
         * of {@link NativeUtils} work. An error the JVM raises while the
         * library loads (out of memory) makes a failed load, which
         * {@link #loadError()} names. Only where the JVM runs out of memory
         * while loading these classes themselves, or while writing down why
         * the load failed, does that {@link OutOfMemoryError} pass through
         * (and later uses of {@link NativeUtils} throw {@link NoClassDefFoundError}).
         *
         * @return true when it is loaded
         */
        public static boolean isAvailable() {
            initialise();
            return Loader.isAvailable();
        }

        /**
         * The error that the first use of {@link NativeUtils} throws.
         *
         * @return the error saying what was tried and why each attempt
         *     failed (earlier attempts as suppressed exceptions), or null when
         *     the library is loaded
         */
        public static UnsatisfiedLinkError loadError() {
            initialise();
            return Loader.error();
        }

        /**
         * Where the library was loaded from, for a person to read.
         *
         * @return for instance {@code "bundled resource linux-x86_64/libnativeutils.so, extracted
         *     to /tmp/nativeutils-123/libnativeutils-1.0.0.so and deleted once loaded"}, or null
         *     when it is not loaded
         */
        public static String loadedFrom() {
            initialise();
            return Loader.loadedFrom();
        }

        /**
         * The platform folder in the jar that holds the library for this
         * system, from {@code os.name} and {@code os.arch}, or the folder
         * named by {@value NativeUtils#PLATFORM_PROPERTY}.
         *
         * @return for instance {@code "linux-x86_64"}; null where a security manager denies
         *     this jar reading the properties it comes from
         */
        public static String platform() {
            return Loader.platformWithOwnPermissions();
        }
    }
}
