package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The rule for a path named to the loader, walked as the loader walks it. Root makes the
 * fixtures and gives some to uid 65534, the other user; the rule is then asked for root (uid 0).
 */
class TrustedPathTest {

    private static final int OTHER = 65534;

    @TempDir
    Path base;
    /** A folder of root's that only root may write: everything below it is the fixture's. */
    Path dir;

    @BeforeEach
    void makeFixtures() throws Exception {
        assumeTrue(LoaderTestSupport.isRoot(), "needs root to give links and folders to uid " + OTHER);
        TrustedPath buildFolder = new TrustedPath(0);
        assumeTrue(buildFolder.realPath(base) != null, "the build folder is not one that only root may write: "
                + buildFolder.refused + " is owned by uid " + buildFolder.refusedOwner + ", mode "
                + Integer.toOctalString(buildFolder.refusedMode));
        dir = Files.createDirectory(base.resolve("fixture"));
        folder("sticky", "1777", 0);
        folder("groupSticky", "1770", 0);
        folder("open", "0777", 0);
        folder("rootOnly", "0755", 0);
        folder("theirs", "0755", OTHER);
        folder("target", "0755", 0);
        Files.write(dir.resolve("target/lib.so"), new byte[] {1});
        link("sticky/theirs", "../target", OTHER);
        link("groupSticky/theirs", "../target", OTHER);
        link("rootOnly/theirs", "../target", OTHER);
        link("sticky/roots", "../target", 0);
        link("open/roots", "../target", 0);
        link("theirs/link", "../target", OTHER);
        link("rootOnly/toTheirs", "../theirs/link", 0);
        link("rootOnly/absolute", dir.resolve("target").toString(), 0);
        link("rootOnly/dangling", "../nowhere", 0);
        link("rootOnly/loop", "loop", 0);
        link("rootOnly/upAndDown", "../open/../target/.", 0);
    }

    /** PATH (under the fixture), the entry refused (null: passes), and whether that is a link. */
    static Stream<Arguments> cases() {
        return Stream.of(
                // Another user's link where others may write: they chose where it leads.
                Arguments.of("sticky/theirs", "sticky/theirs", true),
                Arguments.of("sticky/theirs/lib.so", "sticky/theirs", true),
                Arguments.of("groupSticky/theirs", "groupSticky/theirs", true),
                Arguments.of("theirs/link", "theirs/link", true),
                Arguments.of("rootOnly/toTheirs/lib.so", "theirs/link", true),
                // Root's links, or another's where no one else may write: followed.
                Arguments.of("rootOnly/theirs/lib.so", null, false),
                Arguments.of("sticky/roots/lib.so", null, false),
                Arguments.of("open/roots/lib.so", null, false),
                Arguments.of("rootOnly/absolute/lib.so", null, false),
                Arguments.of("rootOnly/upAndDown/lib.so", null, false),
                // The real path's own folders: the rule for folders.
                Arguments.of("open", "open", false),
                Arguments.of("theirs", "theirs", false),
                Arguments.of("sticky", null, false));
    }

    @ParameterizedTest(name = "[{index}] {0}")
    @MethodSource("cases")
    void refusesALinkAnotherUserCouldSteer(String named, String refused, boolean viaLink) throws Exception {
        TrustedPath rule = new TrustedPath(0);
        Path real = rule.realPath(dir.resolve(named));
        if (refused == null) {
            assertEquals(dir.resolve(named).toRealPath(), real, named + ": the real path");
            assertNull(rule.refused, named + ": nothing refused");
        } else {
            assertNull(real, named + ": refused");
            assertEquals(dir.resolve(refused), rule.refused, named + ": the entry refused");
            assertEquals(viaLink, rule.refusedLink(), named + ": refused as a link");
        }
    }

    @Test
    void passesTheLinksOfTheProcessUserAndOfNoOneElse() throws Exception {
        // For uid 65534 its own link in the sticky folder counts; root's too.
        TrustedPath asOther = new TrustedPath(OTHER);
        assertEquals(dir.resolve("target"), asOther.realPath(dir.resolve("sticky/theirs")));
        // Where the user is unknown, only root's entries pass.
        TrustedPath unknown = new TrustedPath(-1);
        assertNull(unknown.realPath(dir.resolve("sticky/theirs")));
        assertEquals(dir.resolve("sticky/theirs"), unknown.refused);
        assertEquals(dir.resolve("target"), new TrustedPath(-1).realPath(dir.resolve("sticky/roots")));
    }

    @Test
    void failsOnWhatLeadsNowhere() throws Exception {
        assertThrows(NoSuchFileException.class, () -> new TrustedPath(0).realPath(dir.resolve("rootOnly/dangling")));
        FileSystemException loop = assertThrows(FileSystemException.class,
                () -> new TrustedPath(0).realPath(dir.resolve("rootOnly/loop")));
        assertTrue(loop.getMessage().contains("Too many levels of symbolic links"), loop.getMessage());
    }

    /** A folder of the octal mode given (java.nio cannot set the sticky bit: chmod does). */
    private void folder(String name, String mode, int owner) throws Exception {
        Path folder = Files.createDirectory(dir.resolve(name));
        assertEquals(0, new ProcessBuilder("chmod", mode, folder.toString()).inheritIO().start().waitFor());
        Files.setAttribute(folder, "unix:uid", owner);
    }

    private void link(String name, String target, int owner) throws Exception {
        Path link = Files.createSymbolicLink(dir.resolve(name), dir.getFileSystem().getPath(target));
        Files.setAttribute(link, "unix:uid", owner, LinkOption.NOFOLLOW_LINKS);
    }
}
