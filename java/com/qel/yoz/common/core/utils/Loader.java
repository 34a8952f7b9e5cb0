package com.qel.yoz.common.core.utils;

import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Path;
import java.security.Permission;
import java.security.PrivilegedAction;

import static com.qel.yoz.common.core.utils.NativeUtils.LIBRARY_PATH_PROPERTY;
import static com.qel.yoz.common.core.utils.NativeUtils.VERSION;

/**
 * Finds and loads the native library, once per class loader; {@link NativeUtils.Library} is its face.
 *
 * <p>A load that succeeds touches little beyond what a JVM loads anyway: no string
 * concatenation through {@code invokedynamic} (the classes are compiled for Java 8), no
 * lambdas, no {@code SecureRandom} behind a random directory name, no URL connection, no
 * {@code FileChannel}. What a failure needs lives in {@link LoadFailure}; even the exception
 * classes of the failure paths stay out of this class (the verifier would load each type that
 * a handler catches or a throw throws), and are caught as Exception or LinkageError.
 *
 * <p>Under a security manager the load runs with this jar's own permissions, not its
 * callers': a caller granted nothing can use a library granted what it needs. A permission
 * the jar lacks makes a failed load that names it, never an exception of the initialiser.
 */
final class Loader implements PrivilegedAction<String> {

    static final String BASE_NAME = "nativeutils";
    static final String LIBRARY_FILE = "lib" + BASE_NAME + ".so";
    static final String COPY_FILE = "lib" + BASE_NAME + "-" + VERSION + ".so";
    /**
     * The name the library's JNI functions are bound to. Written in pieces: a tool that
     * relocates the package rewrites whole class names in string constants too.
     */
    private static final String OWN_NAME = String.join(".", "com", "qel", "yoz", "common", "core", "utils",
            "NativeUtils");
    /** The first feature release that cannot enable a security manager. */
    static final int WITHOUT_SECURITY_MANAGER = 24;
    /** The first feature release that installs one only where {@code java.security.manager} allows it. */
    static final int SECURITY_MANAGER_ON_REQUEST = 18;

    /**
     * Whether this JVM could have a security manager: a release before 18; one before 24 whose
     * {@code java.security.manager} names one or allows one; or one that cannot be told. The
     * release is read from {@code java.version}, a plain property, not asked of the security
     * manager's API; a property a security manager will not let its caller read says there
     * is one.
     */
    private static final boolean SECURITY_MANAGER_POSSIBLE = securityManagerPossible();

    private static final int UID_NOT_READ = -2;
    /** The effective uid, read once, during class initialisation only; -1 where unknown. */
    private static int processUid = UID_NOT_READ;
    /** Filled by the first attempt that fails, during class initialisation only. */
    private static LoadFailure failure;
    /** Where the file came from, for a person to read; null when nothing loaded. */
    private static final String LOADED_FROM;
    private static final UnsatisfiedLinkError LOAD_ERROR;

    /** Set once NativeUtils's initialiser has checked the loaded file. */
    private static volatile boolean checked;
    private static volatile UnsatisfiedLinkError error;

    static {
        LOADED_FROM = loadWithOwnPermissions();
        LOAD_ERROR = LOADED_FROM == null ? failure.error() : null;
        failure = null;
    }

    private Loader() {
    }

    /**
     * The action's answer, run with this jar's own permissions where a security manager is
     * installed (through {@link OwnPermissions}, the one class that names its API); elsewhere
     * it simply runs, and that class is never read.
     */
    static <T> T withOwnPermissions(PrivilegedAction<T> action) {
        return isSecurityManagerInstalled() ? OwnPermissions.doPrivileged(action) : action.run();
    }

    /** Asked of the security manager's API only where one can be installed. */
    private static boolean isSecurityManagerInstalled() {
        return SECURITY_MANAGER_POSSIBLE && OwnPermissions.isSecurityManagerInstalled();
    }

    /** The permission a security manager refused, thrown as e or among its causes; else null. */
    static Permission deniedPermission(Throwable e) {
        return isSecurityManagerInstalled() ? OwnPermissions.deniedPermission(e) : null;
    }

    private static boolean securityManagerPossible() {
        try {
            int release = featureRelease(System.getProperty("java.version"));
            String requested = System.getProperty("java.security.manager");
            return release < SECURITY_MANAGER_ON_REQUEST
                    || (release < WITHOUT_SECURITY_MANAGER && requested != null && !requested.equals("disallow"));
        } catch (RuntimeException refused) {
            return true;
        }
    }

    /**
     * The feature release a {@code java.version} names: 8 for "1.8.0_402", 17 for "17.0.15",
     * 28 for "28-ea"; 0 where it names none.
     */
    static int featureRelease(String version) {
        if (version == null) {
            return 0;
        }
        String feature = version.startsWith("1.") ? version.substring(2) : version;
        int release = 0;
        for (int i = 0; i < feature.length() && feature.charAt(i) >= '0' && feature.charAt(i) <= '9'; i++) {
            // Capped: no digits overflow into a small number.
            release = Math.min(release * 10 + feature.charAt(i) - '0', 1_000_000);
        }
        return release;
    }

    /**
     * {@link Platform#folder()} with this jar's own permissions, for a caller that a security manager
     * grants none; null where the jar may not read the properties or the running program either.
     * Where the security manager is absent or removed, it simply runs.
     */
    static String platformWithOwnPermissions() {
        try {
            return withOwnPermissions((PrivilegedAction<String>) Platform::folder);
        } catch (RuntimeException e) {
            if (e instanceof SecurityException) {
                return null;
            }
            throw e;
        }
    }

    /**
     * Run by NativeUtils's initialiser: throws why the library cannot serve it, so that a
     * failed load or a foreign file leaves NativeUtils unusable with that reason.
     */
    static void requireOwnLibrary() {
        UnsatisfiedLinkError found = LOAD_ERROR != null ? LOAD_ERROR : checkMethodsBound();
        error = found;
        checked = true;
        if (found != null) {
            LoadFailure.raise(found);
        }
    }

    /** The error NativeUtils's first use throws, or null; never throws itself. */
    static UnsatisfiedLinkError error() {
        initialiseNativeUtils();
        return checked ? error : LOAD_ERROR;
    }

    static boolean isAvailable() {
        UnsatisfiedLinkError found = error();
        return checked && found == null;
    }

    static String loadedFrom() {
        return isAvailable() ? LOADED_FROM : null;
    }

    /** Only NativeUtils's initialiser can tell whether its methods are bound: have it run. */
    private static void initialiseNativeUtils() {
        if (checked) {
            return;
        }
        try {
            // A class literal does not initialise the class; forName does.
            Class.forName(NativeUtils.class.getName(), true, Loader.class.getClassLoader());
        } catch (LinkageError | ClassNotFoundException failedAsRecorded) {
            // requireOwnLibrary recorded why.
        }
    }

    /** A call without effect: a file that is not this library leaves it unbound. */
    private static UnsatisfiedLinkError checkMethodsBound() {
        try {
            NativeUtils.isAdministrator();
            return null;
        } catch (LinkageError unbound) {
            return LoadFailure.notThisLibrary(LOADED_FROM, unbound);
        }
    }

    static LoadFailure failure() {
        if (failure == null) {
            failure = new LoadFailure();
        }
        return failure;
    }

    /** Where the security manager is absent or removed, the action simply runs. */
    private static String loadWithOwnPermissions() {
        return withOwnPermissions(new Loader());
    }

    /** The privileged action: the load, any exception (a denied permission) made a failure. */
    @Override
    public String run() {
        try {
            return load();
        } catch (RuntimeException e) {
            failure().stopped(e);
            return null;
        }
    }

    /**
     * The load; an error the JVM raises on the way (out of memory) makes a failed load like any
     * other, so that asking keeps its promise not to throw, and the class stays usable.
     */
    private static String load() {
        try {
            return loadFromFirstPlace();
        } catch (Error e) {
            failure().stopped(e);
            return null;
        }
    }

    private static String loadFromFirstPlace() {
        if (!NativeUtils.class.getName().equals(OWN_NAME)) {
            failure().relocated(NativeUtils.class.getName(), OWN_NAME);
            return null;
        }
        String file = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (isSet(file)) {
            return loadNamedFile(file);
        }
        String loaded = BundledCopy.load();
        if (loaded != null || failure().nativeAccessRefused()) {
            return loaded;
        }
        loaded = LibraryFiles.loadFromLibraryPath();
        return loaded != null ? failure().servedAfterFailures(loaded) : null;
    }

    /**
     * The file the property names, checked as the bundled copy's work folder is; null when it
     * failed. Here, not in a class of its own: this way needs no other class but TrustedPath.
     */
    private static String loadNamedFile(String file) {
        try {
            // A relative name means the working directory: the user named it.
            TrustedPath rule = new TrustedPath(processUid());
            Path real = rule.realPath(new File(file).getAbsoluteFile().toPath());
            if (real == null) {
                failure().namedFileRefused(file, rule);
                return null;
            }
            System.load(real.toString());
            return "file " + file + " (" + LIBRARY_PATH_PROPERTY + ")";
        } catch (LinkageError | Exception e) {
            failure().namedFileFailed(file, e);
            return null;
        }
    }

    /** The start of a small file's text, at most most bytes, a char for each byte. */
    static String textOf(InputStream in, int most) throws IOException {
        byte[] bytes = new byte[most];
        int length = 0;
        for (int n = 0; n >= 0 && length < most; n = in.read(bytes, length, most - length)) {
            length += n;
        }
        // Byte for byte (ISO 8859-1), without loading a charset.
        StringBuilder text = new StringBuilder(length);
        for (int i = 0; i < length; i++) {
            text.append((char) (bytes[i] & 0xff));
        }
        return text.toString();
    }

    /**
     * The fields of the line of text that starts with key (key's own the first), split at
     * separator; null where no line starts so.
     */
    static String[] lineOf(String text, String key, char separator) {
        int start = 0;
        if (!text.startsWith(key)) {
            int newline = text.indexOf("\n" + key);
            if (newline < 0) {
                return null;
            }
            start = newline + 1;
        }
        int end = text.indexOf('\n', start);
        // A one-character separator splits without a regular expression.
        return text.substring(start, end < 0 ? text.length() : end).split(String.valueOf(separator));
    }

    /**
     * The process's effective user id, the owner of what it creates, from /proc/self/status;
     * -1 where that cannot be read, so that only root's folders pass. Not the owner of
     * /proc/self: that is root for a process that is not dumpable (a JVM given file
     * capabilities, or started set-user-id).
     */
    static int processUid() {
        if (processUid == UID_NOT_READ) {
            String status;
            try (InputStream in = new FileInputStream("/proc/self/status")) {
                status = textOf(in, 4096);
            } catch (Exception e) {
                status = "";
            }
            // "Uid:\treal\teffective\tsaved\tfilesystem"; uid_t's 32 bits in an int, as the
            // unix:uid attribute gives them.
            String[] fields = lineOf(status, "Uid:\t", '\t');
            try {
                processUid = fields != null && fields.length > 2 ? (int) Long.parseLong(fields[2]) : -1;
            } catch (RuntimeException notANumber) {
                processUid = -1;
            }
        }
        return processUid;
    }

    static void delete(File file) {
        if (file != null) {
            // Best effort; the directory is private and uniquely named.
            try {
                file.delete();
            } catch (RuntimeException deniedByThePolicy) {
                // Left behind; the failure, if any, says why.
            }
        }
    }

    /** The resource's name in the jar, from the folder beside the loader's classes. */
    static String resourcePath(String resource) {
        String name = Loader.class.getName();
        return name.substring(0, name.lastIndexOf('.')).replace('.', '/') + "/" + resource;
    }

    static boolean isSet(String property) {
        return property != null && !property.isEmpty();
    }
}
