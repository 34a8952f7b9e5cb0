package com.qel.yoz.common.core.utils;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

import static com.qel.yoz.common.core.utils.NativeUtils.LIBRARY_PATH_PROPERTY;
import static com.qel.yoz.common.core.utils.NativeUtils.PLATFORM_PROPERTY;
import static com.qel.yoz.common.core.utils.NativeUtils.VERSION;
import static com.qel.yoz.common.core.utils.NativeUtils.WORK_DIR_PROPERTY;

/**
 * Finds and loads the native library, once per class loader; {@link NativeUtils.Library} is its face.
 *
 * <p>The path that succeeds is kept to classes a JVM has loaded anyway: no string concatenation
 * through {@code invokedynamic} (the classes are compiled for Java 8), no lambdas, no
 * {@code SecureRandom} behind a random directory name. Failure paths may cost what they cost.
 */
final class Loader {

    private static final String BASE_NAME = "nativeutils";
    private static final String LIBRARY_FILE = "lib" + BASE_NAME + ".so";
    private static final String COPY_FILE = "lib" + BASE_NAME + "-" + VERSION + ".so";
    /** New names tried for the private directory before giving up. */
    private static final int DIRECTORY_ATTEMPTS = 32;

    /** Where the file came from, for a person to read; null when nothing loaded. */
    private static final String LOADED_FROM;
    private static final UnsatisfiedLinkError LOAD_ERROR;

    /** Set once NativeUtils's initialiser has checked the loaded file. */
    private static volatile boolean checked;
    private static volatile UnsatisfiedLinkError error;

    static {
        Attempts attempts = new Attempts();
        LOADED_FROM = load(attempts);
        LOAD_ERROR = LOADED_FROM == null ? attempts.error() : null;
    }

    private Loader() {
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
            throw found;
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
        } catch (UnsatisfiedLinkError unbound) {
            UnsatisfiedLinkError foreign = new UnsatisfiedLinkError(headline() + ": " + LOADED_FROM
                    + " loaded, but it does not hold this library (" + BASE_NAME + " " + VERSION
                    + " expected; the file binds none of NativeUtils's methods).\n"
                    + fixForForeignFile());
            foreign.initCause(unbound);
            return foreign;
        }
    }

    private static String fixForForeignFile() {
        if (isSet(System.getProperty(LIBRARY_PATH_PROPERTY))) {
            return "Set -D" + LIBRARY_PATH_PROPERTY + " to this library's " + LIBRARY_FILE
                    + ", or leave it unset to load the copy bundled in the jar.";
        }
        return "Remove or replace that file: a " + COPY_FILE + " on java.library.path must be this library.";
    }

    private static String load(Attempts attempts) {
        String file = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (isSet(file)) {
            return loadNamedFile(file, attempts);
        }
        String loaded = loadBundled(attempts);
        if (loaded != null || attempts.nativeAccessRefused) {
            return loaded;
        }
        String versioned = BASE_NAME + "-" + VERSION;
        try {
            System.loadLibrary(versioned);
            return "System.loadLibrary(\"" + versioned + "\")";
        } catch (UnsatisfiedLinkError | RuntimeException e) {
            attempts.fail("System.loadLibrary(\"" + versioned + "\")", e);
            attempts.fix("Set -D" + LIBRARY_PATH_PROPERTY + "=/path/to/" + LIBRARY_FILE
                    + " to name a library file built for this platform, or put " + COPY_FILE
                    + " on java.library.path.");
            return null;
        }
    }

    private static String loadNamedFile(String file, Attempts attempts) {
        try {
            // System.load takes only absolute names; a relative one means the working directory.
            System.load(new File(file).getAbsolutePath());
            return "file " + file + " (" + LIBRARY_PATH_PROPERTY + ")";
        } catch (UnsatisfiedLinkError | RuntimeException e) {
            attempts.fail("the file named by -D" + LIBRARY_PATH_PROPERTY + "=" + file
                    + " (nothing else is tried while it is set)", e);
            if (isLoadedByAnotherClassLoader(e)) {
                attempts.fix("A JVM lets one class loader load a given file, and another has loaded this one:"
                        + " load NativeUtils through one class loader that the others share, or leave -D"
                        + LIBRARY_PATH_PROPERTY + " unset so that each class loader loads a copy of its own"
                        + " from the jar.");
            } else if (!attempts.nativeAccessRefused) {
                attempts.fix("Set -D" + LIBRARY_PATH_PROPERTY + " to this library's " + LIBRARY_FILE
                        + " built for this platform, or leave it unset to load the copy bundled in the jar.");
            }
            return null;
        }
    }

    private static String loadBundled(Attempts attempts) {
        String resource = Platform.folder() + "/" + LIBRARY_FILE;
        ZipFile jar = ownJar();
        InputStream in = openBundled(jar, resource);
        if (in == null) {
            closeQuietly(jar);
            attempts.fail("the bundled resource " + resourcePath(resource) + ": not in the jar ("
                    + whyNotBundled(Platform.folder()) + ")", null);
            return null;
        }
        String workProperty = System.getProperty(WORK_DIR_PROPERTY);
        boolean workSet = isSet(workProperty);
        File work = new File(workSet ? workProperty : System.getProperty("java.io.tmpdir")).getAbsoluteFile();
        Path dir = null;
        File copy = null;
        try {
            try {
                dir = createPrivateDirectory(work);
                copy = new File(dir.toFile(), COPY_FILE);
                copyExclusively(in, copy);
            } finally {
                in.close();
                closeQuietly(jar);
            }
        } catch (IOException | RuntimeException e) {
            attempts.fail("the bundled resource " + resourcePath(resource) + ": cannot be copied into the"
                    + " work directory " + work + (workSet ? "" : " (java.io.tmpdir)") + " (" + e + ")", e);
            attempts.fix("Set -D" + WORK_DIR_PROPERTY + "=DIR to a directory this process can write to.");
            delete(copy);
            delete(dir);
            return null;
        }
        try {
            System.load(copy.getPath());
            return "bundled resource " + resource + ", extracted to " + copy + " and deleted once loaded";
        } catch (UnsatisfiedLinkError | RuntimeException e) {
            attempts.fail("the bundled resource " + resourcePath(resource) + ": extracted to " + copy
                    + " but cannot be loaded", e);
            String mount = noexecMountOf(dir);
            if (mount != null) {
                attempts.hint("the work directory " + work + " is on a file system mounted noexec (at " + mount
                        + "), where no library can be loaded: set -D" + WORK_DIR_PROPERTY
                        + "=DIR to a directory on a file system mounted without noexec");
            }
            return null;
        } finally {
            // Once mapped the file is no longer needed: nothing is left behind to reuse.
            delete(copy);
            delete(dir);
        }
    }

    /**
     * The jar this class was loaded from, read directly: no URL connection, and never a
     * same-named resource of another jar. Null where the class came from elsewhere (a
     * folder, a jlink image).
     */
    private static ZipFile ownJar() {
        try {
            CodeSource source = Loader.class.getProtectionDomain().getCodeSource();
            URL location = source != null ? source.getLocation() : null;
            if (location == null || !"file".equals(location.getProtocol())) {
                return null;
            }
            File file = new File(location.toURI());
            return file.isFile() ? new ZipFile(file) : null;
        } catch (IOException | URISyntaxException | RuntimeException e) {
            return null;
        }
    }

    private static InputStream openBundled(ZipFile jar, String resource) {
        if (jar == null) {
            return Loader.class.getResourceAsStream(resource);
        }
        try {
            ZipEntry entry = jar.getEntry(resourcePath(resource));
            return entry != null ? jar.getInputStream(entry) : null;
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    private static void closeQuietly(ZipFile jar) {
        if (jar != null) {
            try {
                jar.close();
            } catch (IOException ignored) {
                // Read-only; nothing is lost.
            }
        }
    }

    /**
     * A new directory of mode 0700 under work. The name is predictable (process id and clock)
     * but safe: mkdir creates it or fails, and follows no link; a taken name means another try.
     */
    private static Path createPrivateDirectory(File work) throws IOException {
        String prefix = BASE_NAME + "-" + processId() + "-";
        // A HashSet, not an EnumSet: that would reach the enum's constants through reflection.
        Set<PosixFilePermission> owner = new HashSet<>();
        owner.add(PosixFilePermission.OWNER_READ);
        owner.add(PosixFilePermission.OWNER_WRITE);
        owner.add(PosixFilePermission.OWNER_EXECUTE);
        FileAttribute<Set<PosixFilePermission>> ownerOnly = PosixFilePermissions.asFileAttribute(owner);
        Path workPath = work.toPath();
        FileAlreadyExistsException taken = null;
        for (int attempt = 0; attempt < DIRECTORY_ATTEMPTS; attempt++) {
            // The clock also tells apart class loaders of one JVM, whose copies must differ in name.
            Path dir = workPath.resolve(prefix + Long.toHexString(System.nanoTime()));
            try {
                return Files.createDirectory(dir, ownerOnly);
            } catch (FileAlreadyExistsException e) {
                taken = e;
            }
        }
        throw new IOException(DIRECTORY_ATTEMPTS + " new directory names under " + work + " were all taken", taken);
    }

    /**
     * The copy is created exclusively (O_EXCL: nothing there before, no link followed) and made
     * 0600 before a byte is written. java.io creates it as 0666 less the umask, not 0600 at
     * once, but inside a new 0700 directory no other user reaches it meanwhile; NIO's
     * FileChannel, which could, costs a start-up some thirty classes and a native library.
     */
    private static void copyExclusively(InputStream in, File copy) throws IOException {
        if (!copy.createNewFile()) {
            throw new FileAlreadyExistsException(copy.getPath());
        }
        boolean ownerOnly = copy.setReadable(false, false) && copy.setWritable(false, false)
                && copy.setReadable(true, true) && copy.setWritable(true, true);
        if (!ownerOnly) {
            throw new IOException("cannot make " + copy + " readable and writable by its owner alone");
        }
        try (OutputStream out = new FileOutputStream(copy)) {
            byte[] buffer = new byte[64 * 1024];
            for (int n = in.read(buffer); n >= 0; n = in.read(buffer)) {
                out.write(buffer, 0, n);
            }
        }
    }

    /** The process id from /proc/self, which names it; "0" where /proc is missing (names stay unique). */
    private static String processId() {
        try {
            return new File("/proc/self").getCanonicalFile().getName();
        } catch (IOException e) {
            return "0";
        }
    }

    private static void delete(Path path) {
        if (path != null) {
            delete(path.toFile());
        }
    }

    private static void delete(File file) {
        if (file != null) {
            // Best effort; the directory is private and uniquely named.
            file.delete();
        }
    }

    private static boolean isSet(String property) {
        return property != null && !property.isEmpty();
    }

    private static String headline() {
        return "cannot load the native library " + BASE_NAME + " " + VERSION + " for platform " + Platform.folder();
    }

    private static String resourcePath(String resource) {
        String name = Loader.class.getName();
        return name.substring(0, name.lastIndexOf('.')).replace('.', '/') + "/" + resource;
    }

    /** Why the jar holds no library for the folder: not built, not for this build, or taken out since. */
    private static String whyNotBundled(String folder) {
        String chosen = isSet(System.getProperty(PLATFORM_PROPERTY)) ? ", chosen by -D" + PLATFORM_PROPERTY : "";
        for (String bundled : PlatformTable.BUNDLED) {
            if (bundled.equals(folder)) {
                return "this jar was built with the library for " + folder + chosen
                        + " but no longer holds it: use the jar as built, not a repackaged copy";
            }
        }
        for (String[] platform : PlatformTable.PLATFORMS) {
            if (platform[0].equals(folder)) {
                return "this build bundles only " + String.join(", ", PlatformTable.BUNDLED) + ", not "
                        + folder + chosen;
            }
        }
        return "no build exists for platform " + folder + chosen;
    }

    private static boolean isLoadedByAnotherClassLoader(Throwable e) {
        return e instanceof UnsatisfiedLinkError && e.getMessage() != null
                && e.getMessage().contains("already loaded in another classloader");
    }

    /** IllegalCallerException is a Java 9 class: known here by name. */
    private static boolean isNativeAccessRefused(Throwable e) {
        return e != null && e.getClass().getName().equals("java.lang.IllegalCallerException");
    }

    /** The name --enable-native-access takes for this class: its module's, or ALL-UNNAMED. */
    static String nativeAccessName() {
        try {
            Object module = Class.class.getMethod("getModule").invoke(Loader.class);
            Object name = module.getClass().getMethod("getName").invoke(module);
            return name != null ? (String) name : "ALL-UNNAMED";
        } catch (ReflectiveOperationException | RuntimeException e) {
            return "ALL-UNNAMED";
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

    /** A mountinfo field with its octal escapes (\040 for a space) decoded; the tests read mountinfo too. */
    static String unescape(String field) {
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

    /** Collects the failed attempts, and the fixes that can help, into one error. */
    private static final class Attempts {
        private final List<String> reasons = new ArrayList<>();
        private final List<Throwable> causes = new ArrayList<>();
        private final Set<String> fixes = new LinkedHashSet<>();
        boolean nativeAccessRefused;

        Attempts() {
        }

        void fail(String what, Throwable cause) {
            String reason = what;
            if (cause != null && cause.getMessage() != null && !what.contains(cause.getMessage())) {
                reason += ": " + cause.getMessage();
            }
            reasons.add(reason);
            if (cause != null) {
                causes.add(cause);
            }
            if (isNativeAccessRefused(cause) && !nativeAccessRefused) {
                // Every later attempt would be refused the same way.
                nativeAccessRefused = true;
                hint("native access is not enabled for this code");
                fixes.clear();
                fixes.add("Run with --enable-native-access=" + nativeAccessName() + ".");
            }
        }

        /** Said under the last attempt. */
        void hint(String text) {
            int last = reasons.size() - 1;
            reasons.set(last, reasons.get(last) + "\n     " + text);
        }

        void fix(String text) {
            if (!nativeAccessRefused) {
                fixes.add(text);
            }
        }

        UnsatisfiedLinkError error() {
            StringBuilder message = new StringBuilder(headline()).append(". Tried:");
            for (int i = 0; i < reasons.size(); i++) {
                message.append("\n  ").append(i + 1).append(". ").append(reasons.get(i));
            }
            for (String fix : fixes) {
                message.append('\n').append(fix);
            }
            UnsatisfiedLinkError error = new UnsatisfiedLinkError(message.toString());
            for (Throwable cause : causes) {
                error.addSuppressed(cause);
            }
            return error;
        }
    }
}
