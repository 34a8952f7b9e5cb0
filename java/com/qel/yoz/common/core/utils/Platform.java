package com.qel.yoz.common.core.utils;

import java.io.File;
import java.io.RandomAccessFile;
import java.util.Locale;

/**
 * Names the jar folder that holds the library for the running system.
 */
final class Platform {

    static final String GLIBC = "glibc";
    static final String MUSL = "musl";

    /** The running program: its ELF program interpreter tells which C library the JVM uses. */
    private static final String SELF = "/proc/self/exe";
    private static final int PT_INTERP = 3;
    private static final int MAX_INTERPRETER = 4096;

    private Platform() {
    }

    /** The folder named by {@value Names#PLATFORM_PROPERTY}, else the one this system needs. */
    static String folder() {
        String chosen = System.getProperty(Names.PLATFORM_PROPERTY);
        if (chosen != null && !chosen.isEmpty()) {
            return chosen;
        }
        return systemFolder();
    }

    /** The folder this system needs, whatever {@value Names#PLATFORM_PROPERTY} says. */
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
            String table = PlatformTable.PLATFORMS;
            for (int start = 0, end; (end = table.indexOf('\n', start)) > 0; start = end + 1) {
                // "FOLDER ARCHES LIBC"
                int arches = table.indexOf(' ', start) + 1;
                int libcAt = table.indexOf(' ', arches) + 1;
                if (table.startsWith(libc, libcAt) && libcAt + libc.length() == end
                        && isListed(arch, table.substring(arches, libcAt - 1))) {
                    return table.substring(start, arches - 1);
                }
            }
            return (MUSL.equals(libc) ? "linux-musl-" : "linux-") + lettersAndDigits(arch);
        }
        return lettersAndDigits(os) + "-" + lettersAndDigits(arch);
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

    /**
     * The program interpreter (PT_INTERP) an ELF file names, or null. The file's first 4 KiB,
     * read at once, hold the header, the program headers and the name in any usual program.
     */
    static String interpreterOf(File program) {
        try (RandomAccessFile file = new RandomAccessFile(program, "r")) {
            byte[] head = new byte[4096];
            int read = Math.max(file.read(head), 0);
            if (read < 52 || head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') {
                return null;
            }
            boolean wide = head[4] == 2;
            boolean little = head[5] == 1;
            long tableOffset = wide ? number(head, 32, 8, little) : number(head, 28, 4, little);
            int entrySize = (int) number(head, wide ? 54 : 42, 2, little);
            int entries = (int) number(head, wide ? 56 : 44, 2, little);
            for (int i = 0; i < entries && entrySize >= (wide ? 56 : 32); i++) {
                byte[] entry = bytesAt(file, head, read, tableOffset + (long) i * entrySize, wide ? 56 : 32);
                if (number(entry, 0, 4, little) != PT_INTERP) {
                    continue;
                }
                long offset = wide ? number(entry, 8, 8, little) : number(entry, 4, 4, little);
                long size = wide ? number(entry, 32, 8, little) : number(entry, 16, 4, little);
                if (size <= 0 || size > MAX_INTERPRETER) {
                    return null;
                }
                byte[] name = bytesAt(file, head, read, offset, (int) size);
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

    /** length bytes at offset: from the head where it holds them, else read from the file. */
    private static byte[] bytesAt(RandomAccessFile file, byte[] head, int read, long offset, int length)
            throws Exception {
        byte[] bytes = new byte[length];
        if (offset >= 0 && offset + length <= read) {
            System.arraycopy(head, (int) offset, bytes, 0, length);
        } else {
            file.seek(offset);
            file.readFully(bytes);
        }
        return bytes;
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
