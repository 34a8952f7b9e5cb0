package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class FreeSpaceTest {

    @TempDir
    static Path dir;

    @BeforeAll
    static void fixture() throws IOException {
        Files.writeString(dir.resolve("file"), "x");
        Files.createSymbolicLink(dir.resolve("linkToFile"), Path.of("file"));
        Files.createSymbolicLink(dir.resolve("dangling"), Path.of("missing"));
    }

    /** f_frsize * f_bavail as coreutils' statvfs reports them. */
    private static long statvfs(String path) {
        String[] fields = TestSupport.check("stat", "-f", "-c", "%S %a", path).trim().split(" ");
        return Math.multiplyExact(Long.parseLong(fields[0]), Long.parseLong(fields[1]));
    }

    /** "@" stands for the fixture directory. */
    @ParameterizedTest(name = "[{index}] {0}")
    @ValueSource(strings = {"@", "@/file", "@/linkToFile", "/", "/dev", "/dev/shm", "/proc"})
    void equalsFragmentSizeTimesBlocksAvailable(String path) {
        String resolved = path.replace("@", dir.toString());
        org.junit.jupiter.api.Assumptions.assumeTrue(Files.exists(Path.of(resolved)), "skipped: no " + resolved);
        // Other processes write to the disk meanwhile: the answer must lie
        // between the readings taken just before and just after it.
        List<String> seen = new ArrayList<>();
        for (int attempt = 0; attempt < 10; attempt++) {
            long before = statvfs(resolved);
            long answer = NativeUtils.nativeGetFreeSpace(resolved);
            long after = statvfs(resolved);
            if (Math.min(before, after) <= answer && answer <= Math.max(before, after)) {
                return;
            }
            seen.add(before + " / " + answer + " / " + after);
        }
        fail("answer never between the statvfs readings (before / answer / after): " + seen);
    }

    @ParameterizedTest(name = "[{index}] \"{0}\"")
    @ValueSource(strings = {"@/dangling", "@/missing", "@/file/", "", "@\u0000", "/proc\u0000"})
    void failsWithMinusOne(String path) {
        assertEquals(-1, NativeUtils.nativeGetFreeSpace(path.replace("@", dir.toString())));
    }

    @Test
    void failsWithMinusOneForNull() {
        assertEquals(-1, NativeUtils.nativeGetFreeSpace(null));
    }

    @Test
    void aLinkAnswersForItsTargetsFileSystem() {
        String d = dir.resolve("ns").toString();
        String setup = TestSupport.tmpfs("small", "size=4m")
                + "ln -s small \"$D/linkToSmall\"\n"
                + "ln -s \"$D/small/missing\" \"$D/linkIntoSmall\"\n";
        String fourMiB = Long.toString(4L << 20);
        Queries queries = new Queries()
                .ask("free", d + "/small", fourMiB)
                .ask("free", d + "/linkToSmall", fourMiB)
                .ask("free", d + "/linkToSmall/", fourMiB)
                .ask("free", d + "/linkIntoSmall", "-1");
        TestSupport.askInNamespace(setup, d, queries);
    }

    @Test
    void onlyReservedBlocksLeftGivesZeroEvenToRoot() throws IOException {
        TestSupport.requireSetpriv();
        Path d = dir.resolve("ext2");
        Files.createDirectories(d);
        TestSupport.openToAll(d);
        // Half the blocks reserved; nobody fills the rest. The checks in the
        // script make sure the state is the one meant before the JVM asks.
        String setup = "command -v mkfs.ext2 >/dev/null || { echo no mkfs.ext2; exit 77; }\n"
                + "truncate -s 2M \"$D/image\"\n"
                + "mkfs.ext2 -q -F -m 50 -b 1024 \"$D/image\" >/dev/null 2>&1\n"
                + "mkdir \"$D/m\"\n"
                + "mount -o loop \"$D/image\" \"$D/m\" 2>/dev/null"
                + " || { echo cannot mount an image through a loop device; exit 77; }\n"
                + "chmod 1777 \"$D/m\"\n"
                + "setpriv --reuid=65534 --regid=65534 --clear-groups"
                + " dd if=/dev/zero of=\"$D/m/fill\" bs=1k >/dev/null 2>&1 || true\n"
                + "set -- $(stat -f -c '%a %f' \"$D/m\") \"$@\"\n"
                + "[ \"$1\" = 0 ] && [ \"$2\" -gt 0 ]"
                + " || { echo \"fill left $1 available and $2 free blocks\"; exit 1; }\n"
                + "shift 2\n";
        Queries queries = new Queries()
                .ask("free", d + "/m", "0")
                .ask("free", d + "/m/fill", "0");
        TestSupport.askInNamespace(setup, d.toString(), queries);
    }
}
