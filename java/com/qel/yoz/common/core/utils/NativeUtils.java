package com.qel.yoz.common.core.utils;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URL;
import java.nio.channels.Channels;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.List;
import java.util.Locale;

/**
 * File and process facts that the Java platform does not answer, served by
 * the native library {@code nativeutils}.
 *
 * <p>The library is loaded when this class is first used (see {@link Library}
 * for where it comes from). When it cannot be loaded, the first use of this
 * class throws an {@link UnsatisfiedLinkError} that says what was tried; a
 * caller that wants to do without the library asks
 * {@link Library#isAvailable()} first, which never throws.
 *
 * <p>Paths are passed to the system as the bytes of the Java platform's
 * default charset. A path or link target holding U+0000 is refused with the
 * method's failure result, without a system call: the system would see only
 * the text before the zero character.
 */
public final class NativeUtils {

    /** The version of this class and of the library it loads. */
    public static final String VERSION = "1.0.0";

    /** System property naming the library file to load; set, it is the only place tried. */
    public static final String LIBRARY_PATH_PROPERTY = "nativeutils.library.path";

    /** System property naming the directory where the bundled library is extracted (default {@code java.io.tmpdir}). */
    public static final String WORK_DIR_PROPERTY = "nativeutils.work.dir";

    /** Link type: neither a symbolic link nor a mount point, or not examinable. */
    public static final int NOT_A_LINK = 0;
    /** Link type: the path's own entry is a symbolic link. */
    public static final int SYMBOLIC_LINK = 1;
    /** Link type: the path is the root directory of a file system. */
    public static final int MOUNT_POINT = 2;

    static {
        Library.require();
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
     *     be examined (missing, no permission, null, holding U+0000)
     */
    public static native int nativeGetLinkType(String path);

    /**
     * Reads the text a symbolic link stores, unchanged and not resolved.
     *
     * @param path the path of the link
     * @return the target text (up to 4095 bytes), or null when the path is not
     *     a symbolic link, cannot be read, is null or holds U+0000
     */
    public static native String nativeGetLinkTarget(String path);

    /**
     * Answers how many bytes an unprivileged process may still write on the
     * file system that holds the path (a final symbolic link is followed).
     *
     * @param path a path on the file system
     * @return free bytes available to unprivileged processes, at most
     *     {@link Long#MAX_VALUE}; -1 when the path cannot be examined, is null
     *     or holds U+0000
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
     * null or holds U+0000.
     *
     * @param target the text the link will store; it need not exist
     * @param link the path of the new link; it must not exist yet
     * @return 0 when the link was made, -1 otherwise (an existing entry at
     *     {@code link} is left untouched)
     */
    public static native int createSymlink(String target, String link);

    /**
     * Reads the process's file-creation mask. It is read from the calling
     * thread's status under /proc, so that the mask never changes; only
     * where that cannot be read (kernels before 4.7) is it read by setting it
     * and setting it back, which leaves it at 0 for an instant for the whole
     * process.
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
     *     examined, is null or holds U+0000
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
     * Loads the native library and tells whether that worked. Using this
     * class does not initialise {@link NativeUtils}, so asking never throws.
     *
     * <p>The library is loaded once per class loader, from the first of:
     * <ol>
     * <li>the file named by {@value NativeUtils#LIBRARY_PATH_PROPERTY}, when
     *     that property is set; if it cannot be loaded nothing else is tried;
     * <li>the library bundled in the jar for this platform (for instance
     *     {@code linux-x86_64}), copied to a new private directory under
     *     {@value NativeUtils#WORK_DIR_PROPERTY} (default
     *     {@code java.io.tmpdir}), loaded, and deleted at once;
     * <li>{@code System.loadLibrary("nativeutils-VERSION")}, searching
     *     {@code java.library.path} for a library of exactly this version.
     * </ol>
     */
    public static final class Library {

        private static final String BASE_NAME = "nativeutils";

        private static final String LOADED_FROM;
        private static final UnsatisfiedLinkError ERROR;

        static {
            Attempts attempts = new Attempts();
            LOADED_FROM = load(attempts);
            ERROR = LOADED_FROM == null ? attempts.error() : null;
        }

        private Library() {
        }

        /**
         * Tells whether the native library is loaded, so that the methods
         * of {@link NativeUtils} work.
         *
         * @return true when it is loaded
         */
        public static boolean isAvailable() {
            return ERROR == null;
        }

        /**
         * The error that the first use of {@link NativeUtils} throws.
         *
         * @return the error saying what was tried and why each attempt
         *     failed (earlier attempts as suppressed exceptions), or null when
         *     the library is loaded
         */
        public static UnsatisfiedLinkError loadError() {
            return ERROR;
        }

        /**
         * Where the library was loaded from, for a person to read.
         *
         * @return for instance {@code "bundled resource linux-x86_64/libnativeutils.so, extracted
         *     to /tmp/nativeutils-123/libnativeutils-1.0.0.so and deleted once loaded"}, or null
         *     when it is not loaded
         */
        public static String loadedFrom() {
            return LOADED_FROM;
        }

        /**
         * The platform folder in the jar that holds the library for this
         * system, from {@code os.name} and {@code os.arch}.
         *
         * @return for instance {@code "linux-x86_64"}
         */
        public static String platform() {
            String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
            if (os.startsWith("linux")) {
                os = "linux";
            } else if (os.startsWith("mac") || os.startsWith("darwin")) {
                os = "macos";
            } else {
                os = os.replaceAll("[^a-z0-9]", "");
            }
            String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
            switch (arch) {
                case "amd64":
                case "x86_64":
                case "x64":
                    arch = "x86_64";
                    break;
                case "aarch64":
                case "arm64":
                    arch = "aarch64";
                    break;
                case "x86":
                case "i386":
                case "i486":
                case "i586":
                case "i686":
                    arch = "x86";
                    break;
                default:
                    arch = arch.replaceAll("[^a-z0-9_]", "");
                    break;
            }
            return os + "-" + arch;
        }

        static void require() {
            if (ERROR != null) {
                throw ERROR;
            }
        }

        private static String load(Attempts attempts) {
            String file = System.getProperty(LIBRARY_PATH_PROPERTY);
            if (file != null && !file.isEmpty()) {
                try {
                    // System.load takes only absolute names; a relative one means the working directory.
                    System.load(Paths.get(file).toAbsolutePath().toString());
                    return "file " + file + " (" + LIBRARY_PATH_PROPERTY + ")";
                } catch (UnsatisfiedLinkError | RuntimeException e) {
                    attempts.fail("the file named by -D" + LIBRARY_PATH_PROPERTY + "=" + file
                            + " (nothing else is tried while it is set)", e);
                    return null;
                }
            }

            String resource = platform() + "/" + System.mapLibraryName(BASE_NAME);
            String loaded = loadBundled(resource, attempts);
            if (loaded != null) {
                return loaded;
            }

            String versioned = BASE_NAME + "-" + VERSION;
            try {
                System.loadLibrary(versioned);
                return "System.loadLibrary(\"" + versioned + "\")";
            } catch (UnsatisfiedLinkError | RuntimeException e) {
                attempts.fail("System.loadLibrary(\"" + versioned + "\")", e);
                return null;
            }
        }

        private static String loadBundled(String resource, Attempts attempts) {
            URL url = Library.class.getResource(resource);
            String described = "the bundled resource " + resourcePath(resource);
            if (url == null) {
                attempts.fail(described + ": not in the jar (no build for platform "
                        + platform() + ")", null);
                return null;
            }
            String workProperty = System.getProperty(WORK_DIR_PROPERTY);
            boolean workSet = workProperty != null && !workProperty.isEmpty();
            Path work = Paths.get(workSet ? workProperty : System.getProperty("java.io.tmpdir"));
            attempts.workDir = work;
            Path dir = null;
            Path copy = null;
            try {
                dir = Files.createTempDirectory(work, BASE_NAME + "-",
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
                copy = dir.resolve(System.mapLibraryName(BASE_NAME + "-" + VERSION));
                try (InputStream in = url.openStream();
                        OutputStream out = Channels.newOutputStream(Files.newByteChannel(copy,
                                EnumSet.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE),
                                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------"))))) {
                    in.transferTo(out);
                }
            } catch (IOException | RuntimeException e) {
                attempts.fail(described + ": cannot be copied into the work directory " + work
                        + (workSet ? "" : " (java.io.tmpdir)") + " (" + e + ")", e);
                deleteQuietly(copy);
                deleteQuietly(dir);
                return null;
            }
            try {
                System.load(copy.toAbsolutePath().toString());
                return "bundled resource " + resource + ", extracted to " + copy + " and deleted once loaded";
            } catch (UnsatisfiedLinkError | RuntimeException e) {
                String why = described + ": extracted to " + copy + " but cannot be loaded";
                String mount = noexecMountOf(dir);
                String hint = mount == null ? null
                        : "the work directory " + work + " is on a file system mounted noexec (at " + mount
                        + "), where no library can be loaded: set -D" + WORK_DIR_PROPERTY
                        + "=DIR to a directory on a file system mounted without noexec";
                attempts.fail(why, e, hint);
                return null;
            } finally {
                // Once mapped the file is no longer needed: nothing is left behind to reuse.
                deleteQuietly(copy);
                deleteQuietly(dir);
            }
        }

        private static String resourcePath(String resource) {
            return Library.class.getPackageName().replace('.', '/') + "/" + resource;
        }

        private static void deleteQuietly(Path path) {
            if (path == null) {
                return;
            }
            try {
                Files.deleteIfExists(path);
            } catch (IOException | RuntimeException ignored) {
                // Best effort; the directory is private and uniquely named.
            }
        }

        /** The mount point holding dir when it is mounted noexec, else null. */
        static String noexecMountOf(Path dir) {
            List<String> lines;
            String real;
            try {
                real = dir.toRealPath().toString();
                lines = Files.readAllLines(Paths.get("/proc/self/mountinfo"), StandardCharsets.UTF_8);
            } catch (IOException | RuntimeException e) {
                return null;
            }
            String best = null;
            boolean bestNoexec = false;
            for (String line : lines) {
                String[] fields = line.split(" ");
                if (fields.length < 6) {
                    continue;
                }
                String mountPoint = unescape(fields[4]);
                boolean covers = mountPoint.equals("/") || real.equals(mountPoint)
                        || real.startsWith(mountPoint + "/");
                // Later lines are later mounts: one on the same point hides the earlier.
                if (covers && (best == null || mountPoint.length() >= best.length())) {
                    best = mountPoint;
                    bestNoexec = false;
                    for (String option : fields[5].split(",")) {
                        bestNoexec |= option.equals("noexec");
                    }
                }
            }
            return bestNoexec ? best : null;
        }

        private static String unescape(String field) {
            StringBuilder out = new StringBuilder(field.length());
            for (int i = 0; i < field.length(); i++) {
                char c = field.charAt(i);
                if (c == '\\' && i + 3 < field.length()) {
                    out.append((char) Integer.parseInt(field.substring(i + 1, i + 4), 8));
                    i += 3;
                } else {
                    out.append(c);
                }
            }
            return out.toString();
        }

        /** Collects the failed attempts into one error. */
        private static final class Attempts {
            private final List<String> reasons = new ArrayList<>();
            private final List<Throwable> causes = new ArrayList<>();
            Path workDir;

            void fail(String what, Throwable cause) {
                fail(what, cause, null);
            }

            void fail(String what, Throwable cause, String hint) {
                String reason = what;
                if (cause != null && cause.getMessage() != null && !what.contains(cause.getMessage())) {
                    reason += ": " + cause.getMessage();
                }
                if (cause instanceof IllegalCallerException) {
                    hint = "native access is not enabled for this code: run with"
                            + " --enable-native-access=ALL-UNNAMED (or the module's name), or with -jar";
                }
                if (hint != null) {
                    reason += "\n     " + hint;
                }
                reasons.add(reason);
                if (cause != null) {
                    causes.add(cause);
                }
            }

            UnsatisfiedLinkError error() {
                StringBuilder message = new StringBuilder();
                message.append("cannot load the native library ").append(BASE_NAME).append(' ')
                        .append(VERSION).append(" for platform ").append(platform()).append(". Tried:");
                for (int i = 0; i < reasons.size(); i++) {
                    message.append("\n  ").append(i + 1).append(". ").append(reasons.get(i));
                }
                message.append("\nSet -D").append(LIBRARY_PATH_PROPERTY)
                        .append("=/path/to/").append(System.mapLibraryName(BASE_NAME))
                        .append(" to name the library file, or -D").append(WORK_DIR_PROPERTY)
                        .append("=DIR to choose where the bundled library is extracted (now ")
                        .append(workDir != null ? workDir : System.getProperty("java.io.tmpdir")).append(").");
                UnsatisfiedLinkError error = new UnsatisfiedLinkError(message.toString());
                for (Throwable cause : causes) {
                    error.addSuppressed(cause);
                }
                return error;
            }
        }
    }
}
