package com.qel.yoz.common.core.utils;

import java.io.File;
import java.io.IOException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.Permission;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

import static com.qel.yoz.common.core.utils.Names.BASE_NAME;
import static com.qel.yoz.common.core.utils.Names.COPY_FILE;
import static com.qel.yoz.common.core.utils.Names.LIBRARY_FILE;
import static com.qel.yoz.common.core.utils.Names.LIBRARY_PATH_PROPERTY;
import static com.qel.yoz.common.core.utils.Names.PLATFORM_PROPERTY;
import static com.qel.yoz.common.core.utils.Names.VERSION;
import static com.qel.yoz.common.core.utils.Names.WORK_DIR_PROPERTY;

/**
 * Why the library did not load, in words: a way that fails throws a {@link Reason} made here,
 * and the record keeps each, with the fixes that help in the case at hand, for one error.
 * Read only when a way fails, so that a load that succeeds never loads or verifies this class.
 */
final class LoadFailure {

    /** One way's failure: what was tried, what stopped it, what it adds under it, and the fixes. */
    static final class Reason extends Exception {
        private static final long serialVersionUID = 1L;
        final List<String> hints = new ArrayList<>();
        final List<String> fixes = new ArrayList<>();

        Reason(String what, Throwable cause) {
            super(what, cause);
        }

        Reason hint(String text) {
            hints.add(text);
            return this;
        }

        Reason fix(String text) {
            fixes.add(text);
            return this;
        }
    }

    private final List<String> reasons = new ArrayList<>();
    private final List<Throwable> causes = new ArrayList<>();
    private final Set<String> fixes = new LinkedHashSet<>();
    private boolean nativeAccessRefused;
    /** Read while the load runs with the jar's permissions: it reads system properties. */
    private final String headline = headline();

    /** True once native access was refused: every later attempt would be refused the same way. */
    boolean nativeAccessRefused() {
        return nativeAccessRefused;
    }

    /** Whether a way threw words of its own, not what stopped it. */
    static boolean isReason(Throwable e) {
        return e instanceof Reason;
    }

    /** Adds a way's reason, or what stopped the load: a denied permission, a fault, an error (out of memory). */
    void add(Throwable thrown) {
        Reason reason = thrown instanceof Reason ? (Reason) thrown : new Reason("the load stopped: " + thrown, thrown);
        String what = reason.getMessage();
        Throwable cause = reason.getCause();
        String said = cause != null ? withoutPathsSaid(what, cause.getMessage()) : null;
        reasons.add(said != null && !what.contains(said) ? what + ": " + said : what);
        if (cause != null) {
            causes.add(cause);
        }
        if (isDenied(cause)) {
            hint("the security policy denies this jar " + policyEntry(deniedPermission(cause)));
            fix("Grant this jar " + codeBase() + " that permission in the security policy: the loader uses"
                    + " the jar's own permissions, not its callers'.");
        }
        if (isNativeAccessRefused(cause) && !nativeAccessRefused) {
            nativeAccessRefused = true;
            hint("native access is not enabled for this code");
            fixes.clear();
            fixes.add("Run with --enable-native-access=" + nativeAccessName() + ".");
        }
        for (String hint : reason.hints) {
            hint(hint);
        }
        for (String fix : reason.fixes) {
            fix(fix);
        }
    }

    static Exception namedFileFailed(String file, Throwable cause) {
        Reason reason = new Reason("the file named by -D" + LIBRARY_PATH_PROPERTY + "=" + file
                + " (nothing else is tried while it is set)", cause);
        if (isLoadedByAnotherClassLoader(cause)) {
            return reason.fix("A JVM lets one class loader load a given file, and another has loaded this one:"
                    + " load NativeUtils through one class loader that the others share, or leave -D"
                    + LIBRARY_PATH_PROPERTY + " unset so that each class loader loads a copy of its own from the jar.");
        }
        return reason.fix("Set -D" + LIBRARY_PATH_PROPERTY + " to this library's " + LIBRARY_FILE
                + " built for this platform, or leave it unset to load the copy bundled in the jar.");
    }

    /**
     * The package is not under the name the native methods are bound by: a tool that builds one
     * jar of many (a fat jar) relocated it. JNI names the library's functions after the class's
     * own name, so a relocated copy can bind none of them.
     */
    static Exception relocated(String relocatedPackage, String ownPackage) {
        String ownName = ownPackage + ".NativeUtils";
        return new Reason("no attempt: NativeUtils is " + relocatedPackage + ".NativeUtils, relocated (shaded) from "
                + ownName + ", and the library's JNI function names are fixed to " + ownName
                + ": no library can bind the native methods of a relocated copy", null)
                .fix("Leave the package " + ownPackage + " out of the relocation so that the class keeps its name;"
                        + " for the shade plugin, inside the <relocation>: <excludes><exclude>" + ownPackage
                        + ".**</exclude></excludes>");
    }

    static Exception notBundled(String resource) {
        return new Reason("the bundled resource " + inPackage(resource) + ": not in the jar ("
                + whyNotBundled(Platform.folder()) + ")", null);
    }

    /** The jar the classes came from cannot be opened (moved away since): nothing beside it stands in. */
    static Exception jarUnreadable(String resource, String jar, Exception cause) {
        return new Reason("the bundled resource " + inPackage(resource) + ": not bundled, as the jar these classes"
                + " were loaded from, " + jar + ", cannot be opened (" + cause + "); nothing beside it is read"
                + " in its place", cause)
                .fix("Restart the JVM once the jar is back in place (an upgrade that replaced it while this JVM ran),"
                        + " or set -D" + LIBRARY_PATH_PROPERTY + "=/path/to/" + LIBRARY_FILE + ".");
    }

    static Exception copyFailed(String resource, File work, boolean workSet, Throwable cause) {
        String named = workSet ? " (-D" + WORK_DIR_PROPERTY + ")" : " (java.io.tmpdir)";
        String moved = "set -D" + WORK_DIR_PROPERTY + "=DIR" + (workSet ? "" : " (or -Djava.io.tmpdir=DIR)");
        String bundled = "the bundled resource " + inPackage(resource) + ": the work directory " + work + named;
        if (!isDenied(cause) && !work.isDirectory()) {
            // Named, not created: a mistyped name would otherwise make folders where none belong.
            String link = linkTargetOf(work);
            if (link != null) {
                return new Reason(bundled + " is a symbolic link to " + link + ", which leads to no directory", null)
                        .fix("Make the link lead to a directory, or " + moved + " to an existing one.");
            }
            if (work.exists()) {
                return new Reason(bundled + " is not a directory but a file", null)
                        .fix("Set" + moved.substring(3) + " to a directory: " + work + " is a file.");
            }
            return new Reason(bundled + " does not exist", null)
                    .fix("Create the directory " + work + ", or " + moved + " to an existing one.");
        }
        Reason reason = new Reason("the bundled resource " + inPackage(resource)
                + ": cannot be copied into the work directory " + work + named + " (" + cause + ")", cause);
        if (cause.getMessage() != null && cause.getMessage().contains("No space left on device")) {
            return reason.hint("its file system is full: each running JVM that loaded the library from there holds"
                    + " its deleted copy's space until it exits")
                    .fix("Make room on the file system of " + work + ", or " + moved + " to a directory on a file"
                            + " system with room for one more copy.");
        }
        return isDenied(cause) ? reason
                : reason.fix("Set -D" + WORK_DIR_PROPERTY + "=DIR to a directory this process can write to.");
    }

    /** The target a symbolic link stores, or null where path is none. */
    private static String linkTargetOf(File path) {
        try {
            return Files.readSymbolicLink(path.toPath()).toString();
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    /** The copy's bytes are not those the build recorded for the platform: it was not loaded. */
    static Exception notAsRecorded(String resource, long size, long crc, long[] recorded) {
        String found = size + " bytes, CRC-32 " + Long.toHexString(crc);
        return new Reason("the bundled resource " + inPackage(resource) + ": not loaded, "
                + (recorded == null
                        ? "the jar holds no record of its size and checksum to check it against (" + found + ")"
                        : "its bytes are not those this jar was built with: " + found + ", where the build recorded "
                                + recorded[0] + " bytes, CRC-32 " + Long.toHexString(recorded[1]))
                + " (a repackaged or damaged jar)", null).fix("Use the jar as built, not a repackaged copy.");
    }

    /**
     * The work directory, or a folder above it, can be rewritten by another user: they could
     * rename the private directory aside and put one of theirs, holding their library, in its
     * place between the copy and the load. Nothing was created there.
     */
    static Exception workFolderRefused(String resource, File work, boolean workSet, TrustedPath rule) {
        return refused("the bundled resource " + inPackage(resource) + ": the work directory " + work
                + (workSet ? " (-D" + WORK_DIR_PROPERTY + ")" : " (java.io.tmpdir)")
                + " is refused, and nothing was written there", "swap the copy for a library of their own before it is"
                + " loaded", rule, rule.uid() == -1 ? "." : ", or set -D" + WORK_DIR_PROPERTY + "=DIR to a folder of"
                + " your own (mkdir -m 700 DIR) that only root and you can write to, up to /.");
    }

    static Exception namedFileRefused(String file, TrustedPath rule) {
        return refused("the file named by -D" + LIBRARY_PATH_PROPERTY + "=" + file + " (nothing else is tried while it"
                + " is set) is refused, and was not loaded", "put a library of their own in its place", rule,
                ", or name a copy of the library in a folder that only root and you can write to, up to /.");
    }

    static Exception libraryPathFileRefused(File file, TrustedPath rule) {
        return refused("java.library.path: " + file + " is refused, and was not loaded",
                "put a library of their own in its place", rule, ", or put " + COPY_FILE
                        + " in a folder of java.library.path that only root and you can write to, up to /.");
    }

    /** A path the rule refused: what, why, what another user could do, and the fix, with what else helps. */
    private static Reason refused(String what, String risk, TrustedPath rule, String orElse) {
        return new Reason(what + ": " + whyUnsafe(rule) + ", so another user could " + risk, null)
                .fix(unsafeFix(rule) + orElse);
    }

    /** What makes an entry one that another user could rewrite or steer (the rule refused it). */
    private static String whyUnsafe(TrustedPath rule) {
        if (rule.refusedLink()) {
            return rule.refused + " is a symbolic link owned by " + ownerOf(rule.refusedOwner, rule) + ", in "
                    + rule.linkFolder + ", which " + (rule.isTrusted(rule.linkFolderOwner)
                            ? "is writable by " + writers(rule.linkFolderMode)
                            : "is owned by uid " + (rule.linkFolderOwner & 0xffffffffL))
                    + ": that user chose, and may change, where it leads";
        }
        int mode = rule.refusedMode;
        if (!rule.isTrusted(rule.refusedOwner)) {
            return rule.refused + " is owned by " + ownerOf(rule.refusedOwner, rule);
        }
        boolean isFolder = (mode & 0170000) == 0040000;
        return rule.refused + " is writable by " + writers(mode) + (isFolder ? " without the sticky bit" : "")
                + " (mode " + Integer.toOctalString(mode & 07777) + ")";
    }

    private static String ownerOf(int owner, TrustedPath rule) {
        return "uid " + (owner & 0xffffffffL) + ", neither root nor this process's user ("
                + (rule.uid() == -1 ? "unknown: /proc/self/status cannot be read" : "uid " + (rule.uid() & 0xffffffffL))
                + ")";
    }

    private static String writers(int mode) {
        return (mode & 0002) != 0 ? "other users" : "its group";
    }

    private static String unsafeFix(TrustedPath rule) {
        Path entry = rule.refused;
        if (rule.uid() == -1) {
            return "Let this process read /proc/self/status (mount /proc), so that its user is known: until then"
                    + " only what root owns passes, and " + entry + " is not root's";
        }
        if (rule.refusedLink()) {
            return "Name a path that passes no link of another user's in place of " + entry
                    + " (the folder it should lead to, once you have checked it)";
        }
        if (!rule.isTrusted(rule.refusedOwner)) {
            return "Use a folder owned by root or by this process's user in place of " + entry;
        }
        if ((rule.refusedMode & 0170000) != 0040000) {
            return "Make " + entry + " writable by its owner alone (chmod go-w " + entry + ")";
        }
        String usual = entry.toString().equals("/tmp") ? "its usual mode 1777" : "as /tmp is";
        return "Make " + entry + " sticky (chmod +t " + entry + ", " + usual + ") or writable by its owner alone"
                + " (chmod go-w " + entry + ")";
    }

    static Exception bundledLoadFailed(String resource, File copy, Path dir, File work, Throwable cause) {
        Reason reason = new Reason("the bundled resource " + inPackage(resource) + ": extracted to " + copy
                + " but cannot be loaded", cause);
        String chosen = System.getProperty(PLATFORM_PROPERTY);
        if (chosen != null && !chosen.isEmpty()) {
            reason.hint("the folder " + chosen + " was chosen by -D" + PLATFORM_PROPERTY + "=" + chosen
                    + " (this system's is " + Platform.systemFolder() + "); this jar was built with the libraries for "
                    + PlatformTable.BUNDLED.replace(",", ", "))
                    .fix("Leave -D" + PLATFORM_PROPERTY + " unset to load the library for this system, or set it to"
                            + " the folder of a library built for it.");
        }
        String mount = noexecMountOf(dir);
        if (mount != null) {
            reason.hint("the work directory " + work + " is on a file system mounted noexec (at " + mount
                    + "): no code runs from files on such a mount, this library included")
                    .fix("Either set -D" + WORK_DIR_PROPERTY + "=DIR to a directory on a file system mounted without"
                            + " noexec, or set -D" + LIBRARY_PATH_PROPERTY + "=/path/to/" + LIBRARY_FILE
                            + " to a copy installed on one (nothing is extracted then).");
        }
        return reason;
    }

    static Exception libraryPathFileFailed(File file, Throwable cause) {
        return new Reason("java.library.path: " + file + " cannot be loaded", cause);
    }

    /**
     * The fallback's search is over: what it looked in, and the entries it did not look in
     * because the JDK would resolve them against the working directory.
     */
    void notOnLibraryPath(String searched) {
        List<String> looked = new ArrayList<>();
        List<String> ignored = new ArrayList<>();
        for (String entry : searched.split(File.pathSeparator, -1)) {
            (entry.startsWith("/") ? looked : ignored).add(entry.isEmpty() ? "\"\" (the working directory)" : entry);
        }
        Reason reason = new Reason("java.library.path: no " + COPY_FILE + " served from its absolute folders ("
                + (looked.isEmpty() ? "none" : String.join(File.pathSeparator, looked)) + ")"
                + (ignored.isEmpty() ? "" : "; not looked in, being relative to the working directory, which another"
                        + " user may control: " + String.join(", ", ignored)), null);
        // Where an earlier attempt has a fix of its own, that one is what helps.
        add(fixes.isEmpty() ? reason.fix("Set -D" + LIBRARY_PATH_PROPERTY + "=/path/to/" + LIBRARY_FILE
                + " to name a library file built for this platform, or put " + COPY_FILE
                + " in an absolute folder of java.library.path.") : reason);
    }

    /** Where the library came from, and the attempts that failed before that one served. */
    String servedAfterFailures(String served) {
        StringBuilder text = new StringBuilder(served).append("; before it, tried:");
        for (int i = 0; i < reasons.size(); i++) {
            text.append(' ').append(i + 1).append(". ").append(reasons.get(i).replace("\n     ", "; "));
        }
        return text.toString();
    }

    UnsatisfiedLinkError error() {
        StringBuilder message = new StringBuilder(headline).append(". Tried:");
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

    static boolean isNameTaken(Exception e) {
        return e instanceof FileAlreadyExistsException;
    }

    static Exception allNamesTaken(Path work, int attempts, Exception last) {
        return new IOException(attempts + " new directory names under " + work + " were all taken", last);
    }

    static Exception copyExists(File copy) {
        return new FileAlreadyExistsException(copy.getPath());
    }

    static Exception notPrivate(File made) {
        return new IOException("cannot give " + made + " its owner's permissions alone");
    }

    /** Throws the error NativeUtils's initialiser fails with; here, so that a load that works never reads its class. */
    static void raise(UnsatisfiedLinkError error) {
        throw error;
    }

    /** The error for a file that loaded but binds none of NativeUtils's methods. */
    static UnsatisfiedLinkError notThisLibrary(String loadedFrom, LinkageError unbound) {
        String file = System.getProperty(LIBRARY_PATH_PROPERTY);
        String fix = file != null && !file.isEmpty()
                ? "Set -D" + LIBRARY_PATH_PROPERTY + " to this library's " + LIBRARY_FILE
                        + ", or leave it unset to load the copy bundled in the jar."
                : "Remove or replace that file: a " + COPY_FILE + " on java.library.path must be this library.";
        UnsatisfiedLinkError foreign = new UnsatisfiedLinkError(headline() + ": " + loadedFrom
                + ": that file loaded, but it does not hold this library (" + BASE_NAME + " " + VERSION
                + " expected; the file binds none of NativeUtils's methods).\n" + fix);
        foreign.initCause(unbound);
        return foreign;
    }

    /**
     * A cause's message without the leading "PATH: " parts that what already names: the JVM and
     * the dynamic loader each put the file's path before their words.
     */
    private static String withoutPathsSaid(String what, String message) {
        String rest = message;
        for (int colon = rest != null ? rest.indexOf(": ") : -1; colon > 0; colon = rest.indexOf(": ")) {
            if (!what.contains(rest.substring(0, colon))) {
                break;
            }
            rest = rest.substring(colon + 2);
        }
        return rest;
    }

    /** Said under the last attempt. */
    private void hint(String text) {
        int last = reasons.size() - 1;
        reasons.set(last, reasons.get(last) + "\n     " + text);
    }

    private void fix(String text) {
        if (!nativeAccessRefused) {
            fixes.add(text);
        }
    }

    /** A resource's name in the jar, from the folder of these classes. */
    private static String inPackage(String resource) {
        String own = LoadFailure.class.getName();
        return own.substring(0, own.lastIndexOf('.')).replace('.', '/') + "/" + resource;
    }

    private static String headline() {
        return "cannot load the native library " + BASE_NAME + " " + VERSION + " for platform "
                + platformOrWhyUnknown();
    }

    /** The platform folder; a policy that refuses the properties it is read from leaves it unknown. */
    private static String platformOrWhyUnknown() {
        try {
            return Platform.folder();
        } catch (RuntimeException e) {
            return "unknown (" + e.getMessage() + ")";
        }
    }

    /** Why the jar holds no library for the folder: not built, not for this build, or taken out since. */
    private static String whyNotBundled(String folder) {
        String chosen = System.getProperty(PLATFORM_PROPERTY);
        String by = chosen != null && !chosen.isEmpty() ? ", chosen by -D" + PLATFORM_PROPERTY : "";
        if (("," + PlatformTable.BUNDLED + ",").contains("," + folder + ",")) {
            return "this jar was built with the library for " + folder + by
                    + " but no longer holds it: use the jar as built, not a repackaged copy";
        }
        if (PlatformTable.PLATFORMS.startsWith(folder + " ") || PlatformTable.PLATFORMS.contains("\n" + folder + " ")) {
            return "this build bundles only " + PlatformTable.BUNDLED.replace(",", ", ") + ", not " + folder + by;
        }
        return "no build exists for platform " + folder + by;
    }

    /** Whether a security manager refused a permission: an AccessControlException, itself or among the causes. */
    private static boolean isDenied(Throwable e) {
        return deniedPermission(e) != null;
    }

    /** Asked of the security manager's API only where it threw: its classes may be gone from later JDKs. */
    private static Permission deniedPermission(Throwable e) {
        for (Throwable t = e; t != null; t = t.getCause()) {
            if (t.getClass().getName().equals("java.security.AccessControlException")) {
                return OwnPermissions.deniedPermission(e);
            }
        }
        return null;
    }

    /** A permission as a policy file grants it. */
    static String policyEntry(Permission permission) {
        String actions = permission.getActions();
        return "permission " + permission.getClass().getName() + " \"" + permission.getName() + "\""
                + (actions == null || actions.isEmpty() ? "" : ", \"" + actions + "\"") + ";";
    }

    /**
     * The jar as a policy file names it, from where this class was read (which, unlike the
     * protection domain, needs no permission), or a description where that is no jar.
     */
    private static String codeBase() {
        URL own = LoadFailure.class.getResource(LoadFailure.class.getSimpleName() + ".class");
        String text = own != null ? own.toString() : "";
        int separator = text.indexOf("!/");
        if (text.startsWith("jar:") && separator > 0) {
            return "(codeBase \"" + text.substring("jar:".length(), separator) + "\")";
        }
        return "(the jar holding " + LoadFailure.class.getName() + ")";
    }

    private static boolean isLoadedByAnotherClassLoader(Throwable e) {
        return e instanceof UnsatisfiedLinkError && e.getMessage() != null
                && e.getMessage().contains("already loaded in another classloader");
    }

    /** IllegalCallerException is a Java 9 class: known here by name. */
    private static boolean isNativeAccessRefused(Throwable e) {
        return e != null && e.getClass().getName().equals("java.lang.IllegalCallerException");
    }

    /** The name --enable-native-access takes for this class: its module's (a Java 9 API), or ALL-UNNAMED. */
    static String nativeAccessName() {
        try {
            Object module = Class.class.getMethod("getModule").invoke(LoadFailure.class);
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
            boolean covers = mountPoint.equals("/") || real.equals(mountPoint) || real.startsWith(mountPoint + "/");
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
}
