package com.qel.yoz.common.core.utils;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.util.Map;

import static com.qel.yoz.common.core.utils.Loader.BASE_NAME;
import static com.qel.yoz.common.core.utils.Loader.COPY_FILE;

/**
 * Removes the private folders that killed JVMs left in the work folder. A class of its own,
 * read only where the work folder holds a name like theirs (or by the thread that lists a
 * large work folder): a load in a clean folder never reads it.
 */
final class Leftovers implements Runnable {
    private final Path work;
    private final String own;
    private final int uid;

    /** The listing of a large work folder, in a thread of its own; own is this load's folder. */
    Leftovers(Path work, String own, int uid) {
        this.work = work;
        this.own = own;
        this.uid = uid;
    }

    @Override
    public void run() {
        try {
            Loader.removeLeftovers(work, own, uid);
        } catch (RuntimeException | Error e) {
            // Left for a later load; nothing of the application's waits on this thread.
        }
    }

    /**
     * Removes the entry name of the work folder if it is what a killed JVM of this user left:
     * a folder named as the loader names them, of this user, mode 0700, whose process is gone
     * and which is older than a minute (a JVM in another PID namespace that shares the folder
     * is not seen in /proc, but its copy lives for milliseconds), holding nothing but the
     * copy. The copy inside is removed by name, never through a link.
     */
    static void removeIfLeft(Path work, String name, int uid) {
        int pidEnd = name.indexOf('-', BASE_NAME.length() + 1);
        if (pidEnd < 0 || new File("/proc/" + name.substring(BASE_NAME.length() + 1, pidEnd)).exists()) {
            return;
        }
        try {
            Path dir = work.resolve(name);
            Map<String, Object> attributes = Files.readAttributes(dir, "unix:uid,mode,lastModifiedTime",
                    LinkOption.NOFOLLOW_LINKS);
            long age = System.currentTimeMillis() - ((FileTime) attributes.get("lastModifiedTime")).toMillis();
            if ((Integer) attributes.get("uid") != uid || (Integer) attributes.get("mode") != 040700
                    || age < 60_000) {
                return;
            }
            File copy = new File(dir.toFile(), COPY_FILE);
            String[] inside = dir.toFile().list();
            if (inside != null && inside.length == 1 && inside[0].equals(COPY_FILE)) {
                Loader.delete(copy);
            }
            Loader.delete(dir.toFile());
        } catch (Exception e) {
            // Left for a later load; this one is done.
        }
    }
}
