package com.qel.yoz.common.core.utils;

import java.io.File;
import java.io.RandomAccessFile;
import java.security.Permission;
import java.security.PrivilegedAction;
import java.util.Locale;

/**
 * Names the jar folder that holds the library for the running system, and tells whether the
 * running JVM can have a security manager.
 */
final class Platform {

    static final String GLIBC = "glibc";
    static final String MUSL = "musl";

    /** The running program: its ELF program interpreter tells which C library the JVM uses. */
    private static final String SELF = "/proc/self/exe";
    private static final int PT_INTERP = 3;
    private static final int MAX_INTERPRETER = 4096;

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

    private Platform() {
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
     * {@link #folder()} with this jar's own permissions, for a caller that a security manager
     * grants none; null where the jar may not read the properties or the running program either.
     * Where the security manager is absent or removed, it simply runs.
     */
    static String folderWithOwnPermissions() {
        try {
            return withOwnPermissions((PrivilegedAction<String>) Platform::folder);
        } catch (SecurityException e) {
            return null;
        }
    }

    /** The folder named by {@value NativeUtils#PLATFORM_PROPERTY}, else the one this system needs. */
    static String folder() {
        String chosen = System.getProperty(NativeUtils.PLATFORM_PROPERTY);
        if (chosen != null && !chosen.isEmpty()) {
            return chosen;
        }
        return systemFolder();
    }

    /** The folder this system needs, whatever {@value NativeUtils#PLATFORM_PROPERTY} says. */
    static String systemFolder() {
        String osName = System.getProperty("os.name", "");
        String osArch = System.getProperty("os.arch", "");
        if (!osName.toLowerCase(Locale.ROOT).startsWith("linux")) {
            return folderFor(osName, osArch, GLIBC);
        }
        return linuxFolderFor(osArch, new File(SELF));
    }

    /**
     * The folder for a Linux JVM's {@code os.arch}, running the program given: the dynamic
     * loader it names tells the C library and, on 32-bit ARM, the float ABI. The program is
     * read once, its header and interpreter only.
     */
    static String linuxFolderFor(String osArch, File program) {
        String loader = loaderOf(program);
        return folderFor("Linux", processorOf(osArch, loader), libcOf(loader));
    }

    /**
     * The dynamic loader a program runs through: the interpreter it names, else the program
     * itself where that is a loader (a JVM started as {@code ld.so java ...}, as some launchers
     * and the emulated tests do, runs the loader as its program), else null.
     */
    static String loaderOf(File program) {
        String interpreter = interpreterOf(program);
        if (interpreter != null) {
            return interpreter;
        }
        try {
            String path = program.getCanonicalPath();
            return path.startsWith("ld", path.lastIndexOf('/') + 1) ? path : null;
        } catch (Exception e) {
            // Caught whole, as in interpreterOf.
            return null;
        }
    }

    /**
     * The folder for a system, from the JVM's {@code os.name} and {@code os.arch} and the C
     * library; a system the jar cannot serve gets a name that says what it is.
     */
    static String folderFor(String osName, String osArch, String libc) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        if (os.startsWith("linux")) {
            for (String[] platform : PlatformTable.PLATFORMS) {
                if (platform[2].equals(libc) && isListed(arch, platform[1])) {
                    return platform[0];
                }
            }
            return (MUSL.equals(libc) ? "linux-musl-" : "linux-") + lettersAndDigits(arch);
        }
        return lettersAndDigits(os) + "-" + lettersAndDigits(arch);
    }

    /** The folders this jar carries. */
    static String[] bundled() {
        return PlatformTable.BUNDLED.clone();
    }

    /**
     * The C library of a program that runs through this dynamic loader: musl's is
     * {@code ld-musl-ARCH.so.1}. A program without one (null) counts as glibc.
     */
    static String libcOf(String interpreter) {
        return interpreter != null && interpreter.indexOf("/ld-musl-") >= 0 ? MUSL : GLIBC;
    }

    /**
     * The processor as the jar's table names it. A 32-bit ARM JVM reports {@code arm} (or
     * {@code armv7l} and the like) for either float ABI; the dynamic loader of the soft-float
     * one, glibc's {@code ld-linux.so.3} or musl's {@code ld-musl-arm.so.1}, makes it
     * {@code armel}. The hard-float loaders name {@code armhf}.
     */
    static String processorOf(String osArch, String interpreter) {
        String arch = osArch.toLowerCase(Locale.ROOT);
        boolean arm32 = arch.equals("arm") || arch.startsWith("armv");
        if (arm32 && interpreter != null
                && (interpreter.endsWith("/ld-linux.so.3") || interpreter.endsWith("/ld-musl-arm.so.1"))) {
            return "armel";
        }
        return arch;
    }

    /** The program interpreter (PT_INTERP) an ELF file names, or null. */
    static String interpreterOf(File program) {
        try (RandomAccessFile file = new RandomAccessFile(program, "r")) {
            byte[] header = new byte[64];
            if (file.read(header) < 52 || header[0] != 0x7f || header[1] != 'E' || header[2] != 'L'
                    || header[3] != 'F') {
                return null;
            }
            boolean wide = header[4] == 2;
            boolean little = header[5] == 1;
            long tableOffset = wide ? number(header, 32, 8, little) : number(header, 28, 4, little);
            int entrySize = (int) number(header, wide ? 54 : 42, 2, little);
            int entries = (int) number(header, wide ? 56 : 44, 2, little);
            byte[] entry = new byte[wide ? 56 : 32];
            for (int i = 0; i < entries && entrySize >= entry.length; i++) {
                file.seek(tableOffset + (long) i * entrySize);
                file.readFully(entry);
                if (number(entry, 0, 4, little) != PT_INTERP) {
                    continue;
                }
                long offset = wide ? number(entry, 8, 8, little) : number(entry, 4, 4, little);
                long size = wide ? number(entry, 32, 8, little) : number(entry, 16, 4, little);
                if (size <= 0 || size > MAX_INTERPRETER) {
                    return null;
                }
                byte[] name = new byte[(int) size];
                file.seek(offset);
                file.readFully(name);
                // Byte for byte (ISO 8859-1), without loading a charset.
                StringBuilder text = new StringBuilder(name.length);
                for (int at = 0; at < name.length && name[at] != 0; at++) {
                    text.append((char) (name[at] & 0xff));
                }
                return text.toString();
            }
            return null;
        } catch (Exception e) {
            // Caught whole: naming IOException would load its class on every start.
            return null;
        }
    }

    /** An unsigned number of 2, 4 or 8 bytes at an offset, in the file's byte order. */
    private static long number(byte[] bytes, int offset, int size, boolean little) {
        long value = 0;
        for (int i = 0; i < size; i++) {
            int index = little ? offset + size - 1 - i : offset + i;
            value = (value << 8) | (bytes[index] & 0xff);
        }
        return value;
    }

    /** Whether a name is one of a comma-separated list. */
    private static boolean isListed(String name, String commaSeparated) {
        int start = 0;
        while (start <= commaSeparated.length()) {
            int end = commaSeparated.indexOf(',', start);
            if (end < 0) {
                end = commaSeparated.length();
            }
            if (end - start == name.length() && commaSeparated.startsWith(name, start)) {
                return true;
            }
            start = end + 1;
        }
        return false;
    }

    private static String lettersAndDigits(String text) {
        StringBuilder kept = new StringBuilder(text.length());
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
                kept.append(c);
            }
        }
        return kept.toString();
    }
}
