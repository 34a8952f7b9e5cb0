package com.qel.yoz.common.core.utils;

import java.io.FileInputStream;
import java.io.InputStream;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.attribute.BasicFileAttributeView;
import java.nio.file.attribute.FileTime;
import java.util.Map;

/**
 * Removes the private folders that killed JVMs of this user left in the work folder: named
 * {@code nativeutils-PID-START-...} (the process number, its start time since boot in clock
 * ticks, then a clock reading), of this user, mode 0700, older than a minute, holding
 * nothing but the copy, whose process is gone. A process counts as gone when /proc has no
 * such number, or when the process of that number started at another time than the name
 * records: a number taken again since (in a container, the entrypoint is always 1) does not
 * keep a leftover. A JVM in another PID namespace that shares the folder is not seen in
 * /proc, but its copy lives for milliseconds: the age rule keeps it.
 *
 * <p>A large folder is read as a stream, of which only the loader's names are kept, never listed whole,
 * and at most {@link #MOST_READ} of its entries per load. A leftover is removed through
 * handles that follow no link ({@link SecureDirectoryStream}), so that a link put in its
 * place meanwhile leads nowhere; where the file system gives no such handle, nothing is
 * removed. Read only where the work folder holds a name like theirs or is large.
 */
final class Leftovers implements Runnable {

    /** The entries of the work folder read per load: a larger folder is swept in these only. */
    static final int MOST_READ = 1 << 18;
    /** The name of the thread that sweeps a large work folder. */
    static final String THREAD = "nativeutils-leftovers";
    private static final long MINUTE = 60_000;
    private static final long GONE = -1;
    private static final long UNKNOWN = -2;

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
     * Sweeps at once where the folder is small, else in a thread of its own, as reading a
     * folder of many entries (a busy /tmp) costs the first call milliseconds. A small folder
     * (see Loader's SMALL_FOLDER: some 800 entries at most) is listed at once, and a handle on
     * it opened only where it holds a name like a leftover's: closing one costs a JDK 25 start
     * its lambda machinery. The thread is not a daemon: a JVM whose main method returns first
     * finishes the sweep, which the bound keeps short. It runs with this jar's permissions, as
     * the load does.
     */
    static void sweepSoon(Path work, String own, int uid, boolean small) {
        Leftovers sweep = new Leftovers(work, own, uid);
        try {
            if (!small) {
                new Thread(sweep, THREAD).start();
            } else if (sweep.holdsLeftoverName(work.toFile().list())) {
                sweep.run();
            }
        } catch (RuntimeException | Error e) {
            // Left for a later load.
        }
    }

    private boolean holdsLeftoverName(String[] names) {
        for (int i = 0; names != null && i < names.length; i++) {
            if (isLeftoverName(names[i])) {
                return true;
            }
        }
        return false;
    }

    /** A name of the loader's own form, not this load's folder. */
    private boolean isLeftoverName(String name) {
        return pidEnd(name) > 0 && !name.equals(own);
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
                Path name = entry.getFileName();
                if (isLeftoverName(name.toString())) {
                    removeIfLeft(folder, name);
                }
            }
        } catch (Exception | Error e) {
            // Left for a later load; nothing of the application's waits on this.
        }
    }

    /** The end of the process number in {@code nativeutils-PID-REST}, or -1 where the name is not so. */
    static int pidEnd(String name) {
        int start = Loader.BASE_NAME.length() + 1;
        if (!name.startsWith(Loader.BASE_NAME + "-")) {
            return -1;
        }
        int end = digitsEnd(name, start);
        return end > start && end + 1 < name.length() && name.charAt(end) == '-' ? end : -1;
    }

    private static int digitsEnd(String text, int start) {
        int end = start;
        while (end < text.length() && end - start < 19 && text.charAt(end) >= '0' && text.charAt(end) <= '9') {
            end++;
        }
        return end;
    }

    private void removeIfLeft(SecureDirectoryStream<Path> folder, Path name) throws Exception {
        Path dir = work.resolve(name);
        Map<String, Object> attributes = Files.readAttributes(dir, "unix:uid,mode,lastModifiedTime,fileKey",
                LinkOption.NOFOLLOW_LINKS);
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
                leftover.deleteFile(name.getFileSystem().getPath(Loader.COPY_FILE));
            } catch (Exception alreadyGone) {
                // An empty leftover: its copy was deleted, its folder not.
            }
        }
        folder.deleteDirectory(name);
    }

    private static boolean holdsCopyAtMost(SecureDirectoryStream<Path> leftover) {
        int entries = 0;
        for (Path entry : leftover) {
            if (++entries > 1 || !entry.getFileName().toString().equals(Loader.COPY_FILE)) {
                return false;
            }
        }
        return true;
    }

    /**
     * Whether the process that named a leftover runs: its number in /proc, started when the
     * name says (a name without a start time: the number alone).
     */
    static boolean isRunning(String name) {
        int pidEnd = pidEnd(name);
        String pid = name.substring(Loader.BASE_NAME.length() + 1, pidEnd);
        long started = startTimeOf(pid);
        if (started == GONE || started == UNKNOWN) {
            return started == UNKNOWN;
        }
        int startEnd = digitsEnd(name, pidEnd + 1);
        boolean recorded = startEnd > pidEnd + 1 && startEnd < name.length() && name.charAt(startEnd) == '-';
        return !recorded || Long.parseLong(name.substring(pidEnd + 1, startEnd)) == started;
    }

    /** A process's start time (see {@link #startTimeIn}); {@link #GONE} where no such process runs. */
    static long startTimeOf(String pid) {
        String stat = statOf(pid);
        return stat == null ? GONE : startTimeIn(stat);
    }

    /**
     * The start time in a /proc/PID/stat, clock ticks after boot: field 22. The name in field
     * 2 may hold spaces and parentheses, so the fields after it are counted from its last
     * parenthesis. {@link #UNKNOWN} where the text is not so.
     */
    private static long startTimeIn(String stat) {
        int fieldsStart = stat.lastIndexOf(')') + 2;
        String[] fields = stat.substring(Math.min(Math.max(fieldsStart, 0), stat.length())).split(" ");
        try {
            return fields.length > 19 ? Long.parseLong(fields[19]) : UNKNOWN;
        } catch (RuntimeException notANumber) {
            return UNKNOWN;
        }
    }

    /** /proc/PID/stat's text, or null where it cannot be read. */
    private static String statOf(String pid) {
        try (InputStream in = new FileInputStream("/proc/" + pid + "/stat")) {
            return Loader.textOf(in, 4096);
        } catch (Exception gone) {
            return null;
        }
    }

    /**
     * The start of this process's folder names: {@code nativeutils-PID-START-}; 0 for both
     * numbers where /proc/self/stat cannot be read (the clock reading keeps names unique).
     */
    static String ownPrefix() {
        String stat = statOf("self");
        int pidEnd = stat != null ? stat.indexOf(' ') : -1;
        long started = pidEnd > 0 ? startTimeIn(stat) : 0;
        return Loader.BASE_NAME + "-" + (pidEnd > 0 ? stat.substring(0, pidEnd) : "0") + "-"
                + Math.max(started, 0) + "-";
    }
}
