package com.qel.yoz.common.core.utils;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.CodeSource;
import java.util.HashSet;
import java.util.Set;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

import static com.qel.yoz.common.core.utils.Names.COPY_FILE;
import static com.qel.yoz.common.core.utils.Names.FOLDER_PREFIX;
import static com.qel.yoz.common.core.utils.Names.LIBRARY_FILE;
import static com.qel.yoz.common.core.utils.Names.RECORD_FILE;
import static com.qel.yoz.common.core.utils.Names.WORK_DIR_PROPERTY;

/**
 * The library bundled in the jar (or folder) that holds these classes: copied into a private
 * folder of the work folder, checked against the build's record, loaded and deleted. The
 * private folder is named {@code nativeutils-PID-START-CLOCK}: the process number, its start
 * time since boot in clock ticks (field 22 of /proc/PID/stat), and a clock reading, so that a
 * leftover of a killed JVM can be told from a folder of a process that runs.
 */
final class BundledCopy {

    /** The size up to which a work folder is read at once for leftovers, not by a thread of its own. */
    private static final long SMALL_FOLDER = 16 * 1024;
    /** New names tried for the private directory before giving up. */
    private static final int DIRECTORY_ATTEMPTS = 32;
    private static final String OWN_CLASS_FILE = "/BundledCopy.class";

    private final TrustedPath rule;
    /** The work folder's real path, and the name of this load's folder in it; null until made. */
    Path work;
    String own;

    BundledCopy(TrustedPath rule) {
        this.rule = rule;
    }

    /** Where the library came from, for a person to read; throws why it did not load. */
    String load() throws Exception {
        String folder = Platform.folder();
        String resource = folder + "/" + LIBRARY_FILE;
        URL location = ownLocation();
        File jarFile = null;
        ZipFile jar;
        try {
            // The jar itself, read directly (no URL connection); a gone jar has nothing stand in for it.
            jarFile = location != null && !isFolderOfClasses(location) ? fileOf(location) : null;
            jar = jarFile != null ? new ZipFile(jarFile) : null;
        } catch (Exception unreadable) {
            throw LoadFailure.jarUnreadable(resource, jarFile != null ? jarFile.getPath() : String.valueOf(location),
                    unreadable);
        }
        String workProperty = System.getProperty(WORK_DIR_PROPERTY);
        boolean workSet = workProperty != null && !workProperty.isEmpty();
        File named = new File(workSet ? workProperty : System.getProperty("java.io.tmpdir")).getAbsoluteFile();
        File copy = null;
        try (InputStream in = openOwn(jar, location, resource)) {
            if (in == null) {
                throw LoadFailure.notBundled(resource);
            }
            try {
                // Everything below goes through the real path: a link, once checked, could be turned.
                work = rule.realPath(named.toPath());
                if (work == null) {
                    throw LoadFailure.workFolderRefused(resource, named, workSet, rule);
                }
                copy = new File(createPrivateDirectory(), COPY_FILE);
                CRC32 crc = new CRC32();
                long size = copyExclusively(in, copy, crc);
                // Checked on the bytes written: inside the private directory no one else can change them.
                long[] recorded = recordOf(jar, location, folder);
                if (recorded == null || recorded[0] != size || recorded[1] != crc.getValue()) {
                    throw LoadFailure.notAsRecorded(resource, size, crc.getValue(), recorded);
                }
            } catch (Throwable e) {
                // Whatever stopped the copy, an error too (out of memory), nothing of it stays.
                deleteOwnFolder(copy);
                if (LoadFailure.isReason(e)) {
                    throw e;
                }
                throw LoadFailure.copyFailed(resource, named, workSet, e);
            }
        } finally {
            if (jar != null) {
                jar.close();
            }
        }
        try {
            System.load(copy.getPath());
            return "bundled resource " + resource + ", extracted to " + copy + " and deleted once loaded";
        } catch (LinkageError | RuntimeException e) {
            throw LoadFailure.bundledLoadFailed(resource, copy, work.resolve(own), named, e);
        } finally {
            // Once mapped the file is no longer needed: nothing is left behind to reuse.
            deleteOwnFolder(copy);
        }
    }

    /** Whether the work folder, listed at once, holds a name of a leftover's form. */
    boolean holdsLeftoverName() {
        String[] names = work.toFile().list();
        for (int i = 0; names != null && i < names.length; i++) {
            if (isLeftoverName(names[i], own)) {
                return true;
            }
        }
        return false;
    }

    /** A folder too large to be read at once: some 800 entries or more. */
    boolean isLarge() {
        return work.toFile().length() > SMALL_FOLDER;
    }

    /** Best effort; the folder is private and uniquely named. */
    private void deleteOwnFolder(File copy) {
        if (copy != null) {
            copy.delete();
        }
        if (own != null) {
            work.resolve(own).toFile().delete();
        }
    }

    /**
     * Where this class was loaded from (a jar, a folder, a jar inside a jar): its code source,
     * or, where a security manager keeps that from this jar, the URL of its own class file,
     * which needs no permission. Null where neither is known.
     */
    private static URL ownLocation() {
        try {
            CodeSource source = BundledCopy.class.getProtectionDomain().getCodeSource();
            if (source != null && source.getLocation() != null) {
                return source.getLocation();
            }
        } catch (RuntimeException deniedByThePolicy) {
            // The class file's URL below.
        }
        return BundledCopy.class.getResource(OWN_CLASS_FILE.substring(1));
    }

    /** A file: URL's file, or for jar:file:/x.jar!/entry the jar; else null. */
    private static File fileOf(URL location) throws Exception {
        if ("file".equals(location.getProtocol())) {
            // A path without escapes is the file's name as it stands: no URI to parse.
            String path = location.getPath();
            return path.indexOf('%') < 0 && location.getAuthority() == null ? new File(path)
                    : new File(location.toURI());
        }
        String text = location.toString();
        if (text.startsWith("jar:file:") && text.indexOf("!/") == text.lastIndexOf("!/")) {
            return new File(new URL(text.substring("jar:".length(), text.indexOf("!/"))).toURI());
        }
        return null;
    }

    /** Whether a file: location is a folder of classes, or this class's own file in one. */
    private static boolean isFolderOfClasses(URL location) {
        String path = location.getPath();
        return "file".equals(location.getProtocol()) && (path.endsWith("/") || path.endsWith(OWN_CLASS_FILE));
    }

    /**
     * A file of this package's folder (name relative to it) from the jar or folder that holds
     * this class, or null. Never through the class loader's resources: those ask the parent
     * loaders first, and then the earlier entries of the class path.
     */
    private static InputStream openOwn(ZipFile jar, URL location, String name) {
        try {
            String own = BundledCopy.class.getName();
            String inPackage = own.substring(0, own.lastIndexOf('.')).replace('.', '/') + "/" + name;
            if (jar != null) {
                ZipEntry entry = jar.getEntry(inPackage);
                return entry != null ? jar.getInputStream(entry) : null;
            }
            String path = location.getPath();
            if (isFolderOfClasses(location)) {
                File folder = fileOf(location);
                File file = path.endsWith("/") ? new File(folder, inPackage) : new File(folder.getParentFile(), name);
                return file.isFile() ? new FileInputStream(file) : null;
            }
            // A jar inside a jar and the like: the handler of the launcher that made it reads it,
            // relative to this class's file or to the container (a jlink image's jrt:/MODULE has no final slash).
            return path.endsWith(OWN_CLASS_FILE) ? new URL(location, name).openStream()
                    : new URL(path.endsWith("/") ? location : new URL(location, path + "/"), inPackage).openStream();
        } catch (Exception noneThere) {
            return null;
        }
    }

    /** {size, CRC-32} that the build recorded for the library of folder, or null. */
    private static long[] recordOf(ZipFile jar, URL location, String folder) throws Exception {
        String record;
        try (InputStream in = openOwn(jar, location, RECORD_FILE)) {
            record = in != null ? "\n" + TrustedPath.textOf(in, 8192) : "";
        }
        // Lines of "FOLDER SIZE CRC32", the size decimal, the CRC-32 in eight hex digits.
        int line = record.indexOf("\n" + folder + " ");
        int start = line + folder.length() + 2;
        int end = record.indexOf('\n', start);
        String[] fields = line < 0 ? null : record.substring(start, end < 0 ? record.length() : end).split(" ");
        try {
            return fields == null || fields.length != 2 || fields[1].length() != 8 ? null
                    : new long[] {Long.parseLong(fields[0]), Long.parseLong(fields[1], 16)};
        } catch (RuntimeException notANumber) {
            return null;
        }
    }

    /**
     * A new directory of mode 0700 under the work folder, whatever the umask. The name is
     * predictable but safe: mkdir creates it or fails, and follows no link; a taken name means
     * another try.
     */
    private File createPrivateDirectory() throws Exception {
        String prefix = ownPrefix();
        // A HashSet, not an EnumSet: that would reach the enum's constants through reflection.
        Set<PosixFilePermission> owner = new HashSet<>();
        owner.add(PosixFilePermission.OWNER_READ);
        owner.add(PosixFilePermission.OWNER_WRITE);
        owner.add(PosixFilePermission.OWNER_EXECUTE);
        Exception taken = null;
        for (int attempt = 0; attempt < DIRECTORY_ATTEMPTS; attempt++) {
            // The clock also tells apart class loaders of one JVM, whose copies must differ in name.
            String name = prefix + Long.toHexString(System.nanoTime());
            try {
                Files.createDirectory(work.resolve(name), PosixFilePermissions.asFileAttribute(owner));
            } catch (Exception e) {
                if (!LoadFailure.isNameTaken(e)) {
                    throw e;
                }
                taken = e;
                continue;
            }
            own = name;
            // mkdir's mode is 0700 less the umask (0277 leaves 0500, which the owner cannot write).
            File made = work.resolve(name).toFile();
            if (!made.setReadable(true, true) || !made.setWritable(true, true) || !made.setExecutable(true, true)) {
                throw LoadFailure.notPrivate(made);
            }
            return made;
        }
        throw LoadFailure.allNamesTaken(work, DIRECTORY_ATTEMPTS, taken);
    }

    /**
     * The copy is created exclusively (O_EXCL: nothing there before, no link followed) and made
     * 0600 before it is opened for writing. java.io creates it as 0666 less the umask, but inside
     * a new 0700 directory no other user reaches it meanwhile; NIO's FileChannel, which could,
     * costs a start-up some thirty classes.
     */
    private static long copyExclusively(InputStream in, File copy, CRC32 crc) throws Exception {
        if (!copy.createNewFile()) {
            throw LoadFailure.copyExists(copy);
        }
        if (!copy.setReadable(false, false) || !copy.setWritable(false, false) || !copy.setReadable(true, true)
                || !copy.setWritable(true, true)) {
            throw LoadFailure.notPrivate(copy);
        }
        long size = 0;
        try (OutputStream out = new FileOutputStream(copy)) {
            byte[] buffer = new byte[64 * 1024];
            for (int n = in.read(buffer); n >= 0; n = in.read(buffer)) {
                out.write(buffer, 0, n);
                crc.update(buffer, 0, n);
                size += n;
            }
        }
        return size;
    }

    /** This process's folder names start so: 0 for both numbers where /proc/self/stat cannot be read. */
    static String ownPrefix() {
        String stat = statOf("self");
        int pidEnd = stat != null ? stat.indexOf(' ') : -1;
        long started = pidEnd > 0 ? startTimeIn(stat) : 0;
        return FOLDER_PREFIX + (pidEnd > 0 ? stat.substring(0, pidEnd) : "0") + "-" + Math.max(started, 0) + "-";
    }

    /** A name of the private folders' form, {@code nativeutils-PID-REST}, other than own. */
    static boolean isLeftoverName(String name, String own) {
        return pidEnd(name) > 0 && !name.equals(own);
    }

    /** The end of the process number in {@code nativeutils-PID-REST}, or -1 where the name is not so. */
    static int pidEnd(String name) {
        int start = FOLDER_PREFIX.length();
        int end = digitsEnd(name, start);
        return name.startsWith(FOLDER_PREFIX) && end > start && end + 1 < name.length() && name.charAt(end) == '-'
                ? end : -1;
    }

    /** The end of the run of at most 19 digits at start. */
    static int digitsEnd(String text, int start) {
        int end = start;
        while (end < text.length() && end - start < 19 && text.charAt(end) >= '0' && text.charAt(end) <= '9') {
            end++;
        }
        return end;
    }

    /** A process's start time (see {@link #startTimeIn}); -1 where no such process runs. */
    static long startTimeOf(String pid) {
        String stat = statOf(pid);
        return stat == null ? -1 : startTimeIn(stat);
    }

    /**
     * The start time in a /proc/PID/stat, clock ticks after boot: field 22, counted from the
     * last parenthesis, as the name in field 2 may hold spaces and parentheses; -2 where the
     * text is not so.
     */
    private static long startTimeIn(String stat) {
        int at = stat.lastIndexOf(')') + 1;
        for (int field = 2; field < 21 && at > 0; field++) {
            at = stat.indexOf(' ', at + 1);
        }
        int end = at > 0 ? digitsEnd(stat, at + 1) : -1;
        return end > at + 1 && (end == stat.length() || stat.charAt(end) == ' ')
                ? Long.parseLong(stat.substring(at + 1, end)) : -2;
    }

    /** /proc/PID/stat's text, or null where it cannot be read. */
    private static String statOf(String pid) {
        try (InputStream in = new FileInputStream("/proc/" + pid + "/stat")) {
            return TrustedPath.textOf(in, 4096);
        } catch (Exception gone) {
            return null;
        }
    }
}
