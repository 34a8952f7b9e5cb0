package com.qel.yoz.common.core.utils;

import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.attribute.BasicFileAttributeView;
import java.nio.file.attribute.FileTime;
import java.util.Map;

import static com.qel.yoz.common.core.utils.Names.COPY_FILE;
import static com.qel.yoz.common.core.utils.Names.FOLDER_PREFIX;

/**
 * Removes the private folders that killed JVMs of this user left in the work folder: named
 * {@code nativeutils-PID-START-...}, of this user, mode 0700, older than a minute, holding
 * nothing but the copy, whose process is gone. A process counts as gone when /proc has no
 * such number, or when the process of that number started at another time than the name
 * records: a number taken again since (in a container, the entrypoint is always 1) does not
 * keep a leftover. A JVM in another PID namespace that shares the folder is not seen in
 * /proc, but its copy lives for milliseconds: the age rule keeps it.
 *
 * <p>The folder is read as a stream, of which only the loader's names are kept, never listed
 * whole, and at most {@link #MOST_READ} of its entries per load. A leftover is removed through
 * handles that follow no link ({@link SecureDirectoryStream}), so that a link put in its
 * place meanwhile leads nowhere; where the file system gives no such handle, nothing is
 * removed.
 */
final class Leftovers implements Runnable {

    /** The entries of the work folder read per load: a larger folder is swept in these only. */
    static final int MOST_READ = 1 << 18;
    /** The name of the thread that sweeps a large work folder. */
    static final String THREAD = "nativeutils-leftovers";
    private static final long MINUTE = 60_000;

    private final Path work;
    private final String own;
    private final int uid;

    /** A sweep of the work folder for uid; own is this load's folder. */
    Leftovers(Path work, String own, int uid) {
        this.work = work;
        this.own = own;
        this.uid = uid;
    }

    /**
     * Sweeps at once, or in a thread where the folder is large (reading a busy /tmp costs
     * milliseconds); not a daemon, so that a JVM whose main method returns first finishes it.
     */
    static void sweep(Path work, String own, int uid, boolean inThread) {
        Leftovers sweep = new Leftovers(work, own, uid);
        try {
            if (inThread) {
                new Thread(sweep, THREAD).start();
            } else {
                sweep.run();
            }
        } catch (RuntimeException | Error e) {
            // Left for a later load.
        }
    }

    /** Reads the folder entry by entry, at most {@link #MOST_READ}, and passes only the loader's own names on. */
    @Override
    public void run() {
        if (uid == -1) {
            return;
        }
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(work)) {
            if (!(entries instanceof SecureDirectoryStream)) {
                return;
            }
            SecureDirectoryStream<Path> folder = (SecureDirectoryStream<Path>) entries;
            int read = 0;
            for (Path entry : entries) {
                if (++read > MOST_READ) {
                    return;
                }
                String name = entry.getFileName().toString();
                if (BundledCopy.isLeftoverName(name, own)) {
                    removeIfLeft(folder, entry.getFileName());
                }
            }
        } catch (Exception | Error e) {
            // Left for a later load; nothing of the application's waits on this.
        }
    }

    private void removeIfLeft(SecureDirectoryStream<Path> folder, Path name) throws Exception {
        Map<String, Object> attributes = Files.readAttributes(work.resolve(name),
                "unix:uid,mode,lastModifiedTime,fileKey", LinkOption.NOFOLLOW_LINKS);
        long age = System.currentTimeMillis() - ((FileTime) attributes.get("lastModifiedTime")).toMillis();
        if ((Integer) attributes.get("uid") != uid || (Integer) attributes.get("mode") != 040700 || age < MINUTE
                || isRunning(name.toString())) {
            return;
        }
        try (SecureDirectoryStream<Path> leftover = folder.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS)) {
            // The folder opened is the one examined, not one put in its place since.
            Object opened = leftover.getFileAttributeView(BasicFileAttributeView.class).readAttributes().fileKey();
            if (opened == null || !opened.equals(attributes.get("fileKey")) || !holdsCopyAtMost(leftover)) {
                return;
            }
            try {
                leftover.deleteFile(name.getFileSystem().getPath(COPY_FILE));
            } catch (Exception alreadyGone) {
                // An empty leftover: its copy was deleted, its folder not.
            }
        }
        folder.deleteDirectory(name);
    }

    private static boolean holdsCopyAtMost(SecureDirectoryStream<Path> leftover) {
        int entries = 0;
        for (Path entry : leftover) {
            if (++entries > 1 || !entry.getFileName().toString().equals(COPY_FILE)) {
                return false;
            }
        }
        return true;
    }

    /**
     * Whether the process that named a leftover runs: its number in /proc, started when the
     * name says (a name without a start time: the number alone; a stat unreadable: it runs).
     */
    static boolean isRunning(String name) {
        int pidEnd = BundledCopy.pidEnd(name);
        long started = BundledCopy.startTimeOf(name.substring(FOLDER_PREFIX.length(), pidEnd));
        if (started < 0) {
            return started != -1;
        }
        int startEnd = BundledCopy.digitsEnd(name, pidEnd + 1);
        boolean recorded = startEnd > pidEnd + 1 && startEnd < name.length() && name.charAt(startEnd) == '-';
        return !recorded || Long.parseLong(name.substring(pidEnd + 1, startEnd)) == started;
    }
}
