package com.qel.yoz.common.core.utils;

import java.io.File;
import java.nio.file.Path;
import java.security.PrivilegedAction;

import static com.qel.yoz.common.core.utils.Names.LIBRARY_PATH_PROPERTY;

/**
 * Loads the native library once per class loader and keeps the outcome. The load is an
 * attempt, an object of this class holding the path rule it judges by and, once a way has
 * failed, the record of failures. The first place that serves wins: the file the property
 * names, else the copy bundled in the jar, else a file on {@code java.library.path}.
 *
 * <p>A load that succeeds reads only the classes its way needs: no lambdas, no string
 * concatenation through {@code invokedynamic} (Java 8 class files), no URL connection. A way
 * that fails throws a reason worded by {@link LoadFailure}, typed Exception: the verifier
 * loads each type a handler catches or a throw throws, and Exception is loaded at start.
 *
 * <p>Under a security manager the load runs with this jar's own permissions, not its
 * callers'; a permission the jar lacks makes a failed load that names it.
 */
final class Loader implements PrivilegedAction<String> {

    /** The first feature release that cannot enable a security manager. */
    static final int WITHOUT_SECURITY_MANAGER = 24;
    /** The first feature release that installs one only where {@code java.security.manager} allows it. */
    static final int SECURITY_MANAGER_ON_REQUEST = 18;
    /** A release before 18; one before 24 whose {@code java.security.manager} allows one; one that cannot be told. */
    private static final boolean SECURITY_MANAGER_POSSIBLE = securityManagerPossible();

    /** Where the file came from, for a person to read; null when nothing loaded. */
    private static final String LOADED_FROM;
    private static final UnsatisfiedLinkError LOAD_ERROR;
    /** Set once NativeUtils's initialiser has checked the loaded file. */
    private static volatile boolean checked;
    private static volatile UnsatisfiedLinkError error;

    static {
        Loader attempt = new Loader();
        LOADED_FROM = withOwnPermissions(attempt);
        LOAD_ERROR = LOADED_FROM == null ? attempt.failure.error() : null;
    }

    private final TrustedPath rule = new TrustedPath();
    /** Made by the first way that fails. */
    private LoadFailure failure;

    private Loader() {
    }

    /** The action's answer, with this jar's own permissions where a security manager is installed. */
    static <T> T withOwnPermissions(PrivilegedAction<T> action) {
        return isSecurityManagerInstalled() ? OwnPermissions.doPrivileged(action) : action.run();
    }

    /** Asked of the security manager's API only where one can be installed. */
    private static boolean isSecurityManagerInstalled() {
        return SECURITY_MANAGER_POSSIBLE && OwnPermissions.isSecurityManagerInstalled();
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
        String feature = version == null ? "" : version.startsWith("1.") ? version.substring(2) : version;
        int release = 0;
        for (int i = 0; i < feature.length() && feature.charAt(i) >= '0' && feature.charAt(i) <= '9'; i++) {
            // Capped: no digits overflow into a small number.
            release = Math.min(release * 10 + feature.charAt(i) - '0', 1_000_000);
        }
        return release;
    }

    /** {@link Platform#folder()} with this jar's own permissions; null where those do not reach it. */
    static String platformWithOwnPermissions() {
        try {
            // An inner class, not a method reference, which would start the lambda machinery.
            return withOwnPermissions(new PrivilegedAction<String>() {
                @Override
                public String run() {
                    return Platform.folder();
                }
            });
        } catch (RuntimeException e) {
            if (e instanceof SecurityException) {
                return null;
            }
            throw e;
        }
    }

    /** Run first by NativeUtils's initialiser: throws why the library did not load. */
    static void requireLoaded() {
        if (LOAD_ERROR != null) {
            checked(LOAD_ERROR);
        }
    }

    /** Run by NativeUtils's initialiser after a call without effect; unbound: the file is not this library. */
    static void checkedBinding(final LinkageError unbound) {
        checked(unbound == null ? null : withOwnPermissions(new PrivilegedAction<UnsatisfiedLinkError>() {
            @Override
            public UnsatisfiedLinkError run() {
                return LoadFailure.notThisLibrary(LOADED_FROM, unbound);
            }
        }));
    }

    private static void checked(UnsatisfiedLinkError found) {
        error = found;
        checked = true;
        if (found != null) {
            LoadFailure.raise(found);
        }
    }

    /** The error NativeUtils's first use throws, or null; after NativeUtils's initialiser has run. */
    static UnsatisfiedLinkError error() {
        return checked ? error : LOAD_ERROR;
    }

    /** Whether NativeUtils's initialiser has run to its end or thrown why. */
    static boolean isChecked() {
        return checked;
    }

    static boolean isAvailable() {
        return checked && error == null;
    }

    static String loadedFrom() {
        return isAvailable() ? LOADED_FROM : null;
    }

    /** The load; whatever stops it (a denied permission, out of memory) makes a failed load, never a throw. */
    @Override
    public String run() {
        try {
            return loadFromFirstPlace();
        } catch (Exception | Error e) {
            failed(e);
            return null;
        }
    }

    private String loadFromFirstPlace() {
        // The library's JNI names hold the package's own name: written in pieces, as a tool that
        // relocates the package rewrites whole names in string constants too.
        String ownPackage = String.join(".", "com", "qel", "yoz", "common", "core", "utils");
        String name = Loader.class.getName();
        if (!name.equals(ownPackage + ".Loader")) {
            failed(LoadFailure.relocated(name.substring(0, name.lastIndexOf('.')), ownPackage));
            return null;
        }
        String file = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (file != null && !file.isEmpty()) {
            return loadNamedFile(file);
        }
        BundledCopy bundled = new BundledCopy(rule);
        String loaded = null;
        try {
            loaded = bundled.load();
        } catch (Exception | LinkageError e) {
            failed(e);
        }
        if (loaded != null) {
            sweepLeftovers(bundled);
            return loaded;
        }
        if (failure.nativeAccessRefused()) {
            return null;
        }
        loaded = LibraryFiles.load(rule, failure);
        return loaded != null ? failure.servedAfterFailures(loaded) : null;
    }

    /**
     * Leftovers of killed JVMs removed where the work folder may hold some: a large folder in a
     * thread of its own, a small one at once where it holds a name of theirs. A load that served
     * stays served.
     */
    private void sweepLeftovers(BundledCopy bundled) {
        try {
            boolean large = bundled.isLarge();
            if (large || bundled.holdsLeftoverName()) {
                Leftovers.sweep(bundled.work, bundled.own, rule.uid(), large);
            }
        } catch (RuntimeException | Error e) {
            // Left for a later load.
        }
    }

    /** The file the property names, judged as the work folder is; null when it failed. */
    private String loadNamedFile(String file) {
        try {
            // A relative name means the working directory: the user named it.
            Path real = rule.realPath(new File(file).getAbsoluteFile().toPath());
            if (real == null) {
                failed(LoadFailure.namedFileRefused(file, rule));
                return null;
            }
            System.load(real.toString());
            return "file " + file + " (" + LIBRARY_PATH_PROPERTY + ")";
        } catch (LinkageError | Exception e) {
            failed(LoadFailure.namedFileFailed(file, e));
            return null;
        }
    }

    /** Adds to the record of failures, made by the first: a reason in words, or what stopped the load. */
    private void failed(Throwable reason) {
        if (failure == null) {
            failure = new LoadFailure();
        }
        failure.add(reason);
    }
}
