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

import static com.qel.yoz.common.core.utils.NativeUtils.LIBRARY_PATH_PROPERTY;
import static com.qel.yoz.common.core.utils.NativeUtils.VERSION;
import static com.qel.yoz.common.core.utils.NativeUtils.WORK_DIR_PROPERTY;

/** Finds and loads the native library, once per class loader; {@link NativeUtils.Library} is its face. */
final class Loader {

    private static final String BASE_NAME = "nativeutils";

    static final String LOADED_FROM;
    static final UnsatisfiedLinkError ERROR;

    static {
        Attempts attempts = new Attempts();
        LOADED_FROM = load(attempts);
        ERROR = LOADED_FROM == null ? attempts.error() : null;
    }

    private Loader() {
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

        String resource = Platform.folder() + "/" + System.mapLibraryName(BASE_NAME);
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
        URL url = Loader.class.getResource(resource);
        String described = "the bundled resource " + resourcePath(resource);
        if (url == null) {
            attempts.fail(described + ": not in the jar (no build for platform "
                    + Platform.folder() + ")", null);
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
        return Loader.class.getPackageName().replace('.', '/') + "/" + resource;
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
                    .append(VERSION).append(" for platform ").append(Platform.folder()).append(". Tried:");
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
