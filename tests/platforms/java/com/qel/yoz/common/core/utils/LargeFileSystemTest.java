package com.qel.yoz.common.core.utils;

import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Numbers past 32 bits: a 32-bit build without 64-bit file offsets answers
 * both cases wrongly (statvfs and lstat fail with EOVERFLOW) while the rest
 * of the suite passes. Each case mounts its file system in a private mount
 * namespace and asks a child JVM.
 */
class LargeFileSystemTest {

    @TempDir
    static Path dir;

    @Test
    void freeSpaceOfA64TiBFileSystem() {
        String d = dir.resolve("huge").toString();
        String setup = TestSupport.tmpfs("fs", "size=64T") + "ln -s fs \"$D/link\"\n";
        String sixtyFourTiB = Long.toString(64L << 40);
        Queries queries = new Queries()
                .ask("free", d + "/fs", sixtyFourTiB)
                .ask("free", d + "/link/", sixtyFourTiB);
        TestSupport.askInNamespace(setup, d, queries);
    }

    /**
     * An overlay with xino=on puts the layer's number into the high bits of
     * the inode numbers of lower-layer files; the script checks that the
     * link's number needs more than 32 bits before the JVM asks.
     */
    @Test
    void aLinkWhoseInodeNumberNeeds64Bits() {
        String d = dir.resolve("overlay").toString();
        String setup = TestSupport.tmpfs("lower", "defaults") + TestSupport.tmpfs("upper", "defaults")
                + "mkdir \"$D/merged\" \"$D/upper/up\" \"$D/upper/work\"\n"
                + "ln -s the/target \"$D/lower/link\" && touch \"$D/lower/file\"\n"
                + "chgrp -h 0 \"$D/lower/link\"\n"
                + "mount -t overlay -o lowerdir=\"$D/lower\",upperdir=\"$D/upper/up\",workdir=\"$D/upper/work\",xino=on"
                + " nativeutils-overlay \"$D/merged\" || { echo cannot mount an overlay with xino=on; exit 77; }\n"
                + "inode=$(stat -c %i \"$D/merged/link\")\n"
                // (past 2^63: too large for the shell's own arithmetic)
                + "awk -v n=\"$inode\" 'BEGIN { exit !(n > 4294967295) }'"
                + " || { echo \"inode number $inode fits in 32 bits\"; exit 1; }\n";
        String group = TestSupport.check("getent", "group", "0").split(":")[0];
        Queries queries = new Queries()
                .ask("type", d + "/merged/link", "1")
                .ask("target", d + "/merged/link", "\"the/target\"")
                .ask("group", d + "/merged/link", "\"" + group + "\"")
                .ask("group", d + "/merged/file", "\"" + group + "\"");
        TestSupport.askInNamespace(setup, d, queries);
    }
}
