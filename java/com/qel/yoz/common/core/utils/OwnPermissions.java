package com.qel.yoz.common.core.utils;

import java.security.AccessControlException;
import java.security.AccessController;
import java.security.Permission;
import java.security.PrivilegedAction;

/**
 * The security manager's API ({@code AccessController}, {@code AccessControlException}),
 * deprecated for removal, named by this class alone. From Java 24 on no security manager can
 * be enabled, nor from Java 18 on unless {@code java.security.manager} allows one: there the
 * loader never reads this class. Before Java 18 one may be installed at any time, so a load
 * asks this class whether one is.
 */
@SuppressWarnings({"deprecation", "removal"})
final class OwnPermissions {

    private OwnPermissions() {
    }

    static boolean isSecurityManagerInstalled() {
        return System.getSecurityManager() != null;
    }

    /** The action's answer, run with this jar's permissions, not its callers'. */
    static <T> T doPrivileged(PrivilegedAction<T> action) {
        return AccessController.doPrivileged(action);
    }

    /** The permission a security manager refused, thrown as e or among its causes; else null. */
    static Permission deniedPermission(Throwable e) {
        for (Throwable t = e; t != null; t = t.getCause()) {
            if (t instanceof AccessControlException && ((AccessControlException) t).getPermission() != null) {
                return ((AccessControlException) t).getPermission();
            }
        }
        return null;
    }
}
