package com.qel.yoz.common.core.utils;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.CodeSource;
import java.util.HashSet;
import java.util.Set;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

import static com.qel.yoz.common.core.utils.Loader.COPY_FILE;
import static com.qel.yoz.common.core.utils.Loader.LIBRARY_FILE;
import static com.qel.yoz.common.core.utils.NativeUtils.WORK_DIR_PROPERTY;

/**
 * Loads the library bundled in the jar (or folder) that holds these classes: copied into a
 * private folder of the work folder, checked against the build's record, loaded and deleted.
 * A class of its own, as {@link LibraryFiles} is: a load by the named file never reads it.
 */
final class BundledCopy {

    /** Beside the platform folders: "FOLDER SIZE CRC32" for each library, as the build wrote them. */
    private static final String RECORD_FILE = "bundled-libraries";
    /** The size up to which a work folder is swept at once, not by a thread of its own. */
    private static final long SMALL_FOLDER = 16 * 1024;
    /** New names tried for the private directory before giving up. */
    private static final int DIRECTORY_ATTEMPTS = 32;


    private BundledCopy() {
    }

    static String load() {
        String folder = Platform.folder();
        String resource = folder + "/" + LIBRARY_FILE;
        URL location = ownLocation();
        File jarFile = null;
        ZipFile jar;
        try {
            jarFile = ownJarFile(location);
            jar = jarFile != null ? new ZipFile(jarFile) : null;
        } catch (Exception unreadable) {
            Loader.failure().jarUnreadable(resource, jarFile != null ? jarFile.getPath() : String.valueOf(location), unreadable);
            return null;
        }
        InputStream in = openOwn(jar, location, resource);
        if (in == null) {
            closeQuietly(jar);
            Loader.failure().notBundled(resource);
            return null;
        }
        String workProperty = System.getProperty(WORK_DIR_PROPERTY);
        boolean workSet = Loader.isSet(workProperty);
        File work = new File(workSet ? workProperty : System.getProperty("java.io.tmpdir")).getAbsoluteFile();
        Path dir = null;
        File copy = null;
        try {
            try {
                // Everything below goes through the real path: a link, once checked, could be turned.
                TrustedPath rule = new TrustedPath(Loader.processUid());
                Path real = rule.realPath(work.toPath());
                if (real == null) {
                    Loader.failure().workFolderRefused(resource, work, workSet, rule);
                    return null;
                }
                dir = createPrivateDirectory(real);
                copy = new File(dir.toFile(), COPY_FILE);
                CRC32 crc = new CRC32();
                long size = copyExclusively(in, copy, crc);
                // Checked on the bytes written: inside the private directory no one else can change them.
                long[] recorded = recordOf(jar, location, folder);
                if (recorded == null || recorded[0] != size || recorded[1] != crc.getValue()) {
                    Loader.delete(copy);
                    delete(dir);
                    Loader.failure().notAsRecorded(resource, size, crc.getValue(), recorded);
                    return null;
                }
            } finally {
                in.close();
                closeQuietly(jar);
            }
        } catch (Throwable e) {
            // Whatever stopped the copy, an error too (out of memory), nothing of it stays.
            Loader.delete(copy);
            delete(dir);
            Loader.failure().copyFailed(resource, work, workSet, e);
            return null;
        }
        try {
            System.load(copy.getPath());
            return "bundled resource " + resource + ", extracted to " + copy + " and deleted once loaded";
        } catch (LinkageError | RuntimeException e) {
            Loader.failure().bundledLoadFailed(resource, copy, dir, work, e);
            return null;
        } finally {
            // Once mapped the file is no longer needed: nothing is left behind to reuse.
            Loader.delete(copy);
            delete(dir);
            Path parent = dir.getParent();
            Leftovers.sweepSoon(parent, dir.getFileName().toString(), Loader.processUid(),
                    parent.toFile().length() <= SMALL_FOLDER);
        }
    }

    /**
     * Where this class was loaded from (a jar, a folder, a jar inside a jar): its code source,
     * or, where a security manager keeps that from this jar, the URL of its own class file,
     * which needs no permission. Null where neither is known.
     */
    private static URL ownLocation() {
        try {
            CodeSource source = Loader.class.getProtectionDomain().getCodeSource();
            if (source != null && source.getLocation() != null) {
                return source.getLocation();
            }
        } catch (RuntimeException deniedByThePolicy) {
            // The class file's URL below.
        }
        return Loader.class.getResource(Loader.class.getSimpleName() + ".class");
    }

    /** A file: URL's file, or for jar:file:/x.jar!/entry the jar; else null. */
    private static File fileOf(URL location) throws Exception {
        if ("file".equals(location.getProtocol())) {
            return new File(location.toURI());
        }
        String text = location.toString();
        if (text.startsWith("jar:file:") && text.indexOf("!/") == text.lastIndexOf("!/")) {
            return new File(new URL(text.substring("jar:".length(), text.indexOf("!/"))).toURI());
        }
        return null;
    }

    /**
     * The jar this class was loaded from, to be read directly: no URL connection. Null where
     * the class came from elsewhere (a folder, a jar inside a jar, a jlink image). A jar that
     * cannot be opened (moved away since its classes were read) has nothing beside it stand
     * in for it.
     */
    private static File ownJarFile(URL location) throws Exception {
        File file = location != null ? fileOf(location) : null;
        return file != null && !isFolderOfClasses(location) ? file : null;
    }

    /** Whether a file: location is a folder of classes, or this class's own file in one. */
    private static boolean isFolderOfClasses(URL location) {
        String path = location.getPath();
        return "file".equals(location.getProtocol())
                && (path.endsWith("/") || path.endsWith("/" + Loader.class.getSimpleName() + ".class"));
    }

    /**
     * A file of this package's folder (name relative to it) from the jar or folder that holds
     * this class, or null where it holds none. Never through the class loader's resources:
     * those ask the parent loaders first, and then the earlier entries of the class path, any
     * of which may hold a file of the same name.
     */
    private static InputStream openOwn(ZipFile jar, URL location, String name) {
        try {
            if (jar != null) {
                ZipEntry entry = jar.getEntry(Loader.resourcePath(name));
                return entry != null ? jar.getInputStream(entry) : null;
            }
            if (location == null) {
                return null;
            }
            String path = location.getPath();
            if (isFolderOfClasses(location)) {
                // A folder of classes, or the folder of this class's file.
                File folder = fileOf(location);
                File file = path.endsWith("/") ? new File(folder, Loader.resourcePath(name))
                        : new File(folder.getParentFile(), name);
                return file.isFile() ? new FileInputStream(file) : null;
            }
            // A jar inside a jar and the like: the location's own handler reads it (the launcher
            // that made it registered one), relative to the container or to this class's file.
            if (path.endsWith("/" + Loader.class.getSimpleName() + ".class")) {
                return new URL(location, name).openStream();
            }
            // A container named without a final slash (a jlink image's jrt:/MODULE) is a folder too.
            URL container = path.endsWith("/") ? location : new URL(location, path + "/");
            return new URL(container, Loader.resourcePath(name)).openStream();
        } catch (Exception e) {
            return null;
        }
    }

    /** {size, CRC-32} that the build recorded for the library of folder, or null. */
    private static long[] recordOf(ZipFile jar, URL location, String folder) throws IOException {
        InputStream in = openOwn(jar, location, RECORD_FILE);
        if (in == null) {
            return null;
        }
        String record;
        try {
            record = Loader.textOf(in, 8192);
        } finally {
            in.close();
        }
        // Lines of "FOLDER SIZE CRC32", the size decimal, the CRC-32 in eight hex digits.
        String[] fields = Loader.lineOf(record, folder + " ", ' ');
        if (fields == null || fields.length != 3 || fields[2].length() != 8) {
            return null;
        }
        try {
            return new long[] {Long.parseLong(fields[1]), Long.parseLong(fields[2], 16)};
        } catch (RuntimeException notANumber) {
            return null;
        }
    }

    private static void closeQuietly(ZipFile jar) {
        if (jar != null) {
            try {
                jar.close();
            } catch (Exception ignored) {
                // Read-only; nothing is lost.
            }
        }
    }

    /**
     * A new directory of mode 0700 under work, whatever the umask. The name is predictable
     * (process id, start time and clock) but safe: mkdir creates it or fails, and follows no
     * link; a taken name means another try.
     */
    private static Path createPrivateDirectory(Path workPath) throws IOException {
        String prefix = Leftovers.ownPrefix();
        // A HashSet, not an EnumSet: that would reach the enum's constants through reflection.
        Set<PosixFilePermission> owner = new HashSet<>();
        owner.add(PosixFilePermission.OWNER_READ);
        owner.add(PosixFilePermission.OWNER_WRITE);
        owner.add(PosixFilePermission.OWNER_EXECUTE);
        FileAttribute<Set<PosixFilePermission>> ownerOnly = PosixFilePermissions.asFileAttribute(owner);
        Exception taken = null;
        for (int attempt = 0; attempt < DIRECTORY_ATTEMPTS; attempt++) {
            // The clock also tells apart class loaders of one JVM, whose copies must differ in name.
            Path dir = workPath.resolve(prefix + Long.toHexString(System.nanoTime()));
            try {
                Files.createDirectory(dir, ownerOnly);
            } catch (Exception e) {
                if (!LoadFailure.isNameTaken(e)) {
                    throw e;
                }
                taken = e;
                continue;
            }
            // mkdir's mode is 0700 less the umask (0277 leaves 0500, which the owner cannot write).
            File made = dir.toFile();
            if (!made.setReadable(true, true) || !made.setWritable(true, true) || !made.setExecutable(true, true)) {
                LoadFailure.notPrivate(made);
            }
            return dir;
        }
        return LoadFailure.allNamesTaken(workPath, DIRECTORY_ATTEMPTS, taken);
    }

    /**
     * The copy is created exclusively (O_EXCL: nothing there before, no link followed) and made
     * 0600 before it is opened for writing. java.io creates it as 0666 less the umask, not 0600
     * at once, but inside a new 0700 directory no other user reaches it meanwhile; NIO's
     * FileChannel, which could, costs a start-up some thirty classes.
     */
    private static long copyExclusively(InputStream in, File copy, CRC32 crc) throws IOException {
        if (!copy.createNewFile()) {
            LoadFailure.copyExists(copy);
        }
        boolean ownerOnly = copy.setReadable(false, false) && copy.setWritable(false, false)
                && copy.setReadable(true, true) && copy.setWritable(true, true);
        if (!ownerOnly) {
            LoadFailure.notPrivate(copy);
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

    private static void delete(Path path) {
        if (path != null) {
            Loader.delete(path.toFile());
        }
    }
}
