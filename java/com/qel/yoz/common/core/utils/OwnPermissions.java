package com.qel.yoz.common.core.utils;

import java.security.AccessControlException;
import java.security.AccessController;
import java.security.Permission;
import java.security.PrivilegedAction;

/**
 * Runs the loader's work with this jar's own permissions where a security manager can exist.
 *
 * <p>The security manager's API ({@code AccessController}, {@code AccessControlException}) is
 * deprecated for removal, and from Java 24 on no security manager can be enabled: there the
 * work simply runs, and the one class that names that API, {@link SecurityManagerApi}, is
 * never loaded. The release is read from {@code java.specification.version}, a plain
 * property, not asked of the API itself.
 */
final class OwnPermissions {

    /** The first feature release that cannot enable a security manager. */
    static final int WITHOUT_SECURITY_MANAGER = 24;

    private static final boolean SECURITY_MANAGER_POSSIBLE = securityManagerPossible();

    private OwnPermissions() {
    }

    /** The action's answer, run with this jar's permissions, not its callers'. */
    static <T> T run(PrivilegedAction<T> action) {
        return SECURITY_MANAGER_POSSIBLE ? SecurityManagerApi.doPrivileged(action) : action.run();
    }

    /** The permission a security manager refused, thrown as e or among its causes; else null. */
    static Permission deniedPermission(Throwable e) {
        return SECURITY_MANAGER_POSSIBLE ? SecurityManagerApi.deniedPermission(e) : null;
    }

    /**
     * Whether this JVM could have a security manager: a release before 24, or one that cannot
     * be told. A property a security manager will not let its caller read says there is one.
     */
    private static boolean securityManagerPossible() {
        try {
            return featureRelease(System.getProperty("java.specification.version")) < WITHOUT_SECURITY_MANAGER;
        } catch (RuntimeException refused) {
            return true;
        }
    }

    /**
     * The feature release a {@code java.specification.version} names: 8 for "1.8", 25 for
     * "25"; 0 where it names none.
     */
    static int featureRelease(String specificationVersion) {
        if (specificationVersion == null) {
            return 0;
        }
        String feature = specificationVersion.startsWith("1.") ? specificationVersion.substring(2)
                : specificationVersion;
        int release = 0;
        for (int i = 0; i < feature.length() && feature.charAt(i) >= '0' && feature.charAt(i) <= '9'; i++) {
            // Capped: no digits overflow into a small number.
            release = Math.min(release * 10 + feature.charAt(i) - '0', 1_000_000);
        }
        return release;
    }

    /** The security manager's API, named here alone; loaded only where one can run. */
    @SuppressWarnings({"deprecation", "removal"})
    private static final class SecurityManagerApi {

        private SecurityManagerApi() {
        }

        static <T> T doPrivileged(PrivilegedAction<T> action) {
            return AccessController.doPrivileged(action);
        }

        static Permission deniedPermission(Throwable e) {
            for (Throwable t = e; t != null; t = t.getCause()) {
                if (t instanceof AccessControlException && ((AccessControlException) t).getPermission() != null) {
                    return ((AccessControlException) t).getPermission();
                }
            }
            return null;
        }
    }
}
