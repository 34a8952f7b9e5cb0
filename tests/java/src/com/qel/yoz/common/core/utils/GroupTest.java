package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.GroupPrincipal;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class GroupTest {

    @TempDir
    static Path dir;

    private static Map<Long, String> names;
    /** A group with a name other than the process's, and a gid with no entry. */
    private static long otherGroup;
    private static long unnamedGroup;

    @BeforeAll
    static void groups() throws IOException {
        names = TestSupport.groupNames();
        long own = TestSupport.statusIds("Gid:")[0];
        otherGroup = names.keySet().stream().filter(g -> g != own).sorted().findFirst().orElseThrow();
        unnamedGroup = 424242;
        while (names.containsKey(unnamedGroup)) {
            unnamedGroup++;
        }
    }

    private static String nameOf(long gid) {
        return names.getOrDefault(gid, Integer.toString((int) gid));
    }

    /** Sets the group of the path itself, a link not followed (lchown). */
    private static void setGroup(Path path, long gid) throws IOException {
        Files.setAttribute(path, "unix:gid", (int) gid, TestSupport.NOFOLLOW);
        assertEquals((int) gid, Files.getAttribute(path, "unix:gid", TestSupport.NOFOLLOW));
    }

    private static String javaGroupName(Path path) throws IOException {
        return ((GroupPrincipal) Files.getAttribute(path, "posix:group", TestSupport.NOFOLLOW)).getName();
    }

    static Stream<Arguments> gids() {
        return Stream.of(
                Arguments.of("own group", TestSupport.statusIds("Gid:")[0], null),
                Arguments.of("another named group", otherGroup, null),
                Arguments.of("gid without an entry", unnamedGroup, Long.toString(unnamedGroup)),
                Arguments.of("gid 4294967294 without an entry", 4294967294L, "-2"));
    }

    @ParameterizedTest(name = "[{index}] {0}")
    @MethodSource("gids")
    void namesTheOwningGroupOrItsNumber(String what, long gid, String expected) throws IOException {
        Assumptions.assumeTrue(expected == null || !names.containsKey(gid),
                () -> "skipped: gid " + gid + " has an entry here");
        TestSupport.requireRoot();
        Path file = Files.createTempFile(dir, "file", "");
        setGroup(file, gid);
        String answer = NativeUtils.getFileGroup(file.toString());
        assertEquals(expected != null ? expected : nameOf(gid), answer);
        assertEquals(javaGroupName(file), answer);
    }

    @Test
    void aLinkGivesItsOwnGroupNotItsTargets() throws IOException {
        TestSupport.requireRoot();
        Path target = Files.createTempFile(dir, "target", "");
        Path link = dir.resolve("link");
        Path dangling = dir.resolve("dangling");
        Files.createSymbolicLink(link, target);
        Files.createSymbolicLink(dangling, Path.of("missing"));
        setGroup(target, TestSupport.statusIds("Gid:")[0]);
        setGroup(link, otherGroup);
        setGroup(dangling, unnamedGroup);

        assertEquals(nameOf(otherGroup), NativeUtils.getFileGroup(link.toString()));
        assertNotEquals(NativeUtils.getFileGroup(target.toString()), NativeUtils.getFileGroup(link.toString()));
        assertEquals(Long.toString(unnamedGroup), NativeUtils.getFileGroup(dangling.toString()));
    }

    @ParameterizedTest(name = "[{index}] \"{0}\"")
    @ValueSource(strings = {"@/missing", "", "@/missing/x", "/\u0000", "@\u0000/missing"})
    void givesNullForWhatCannotBeExamined(String path) {
        assertNull(NativeUtils.getFileGroup(path.replace("@", dir.toString())));
    }

    @Test
    void givesNullForNull() {
        assertNull(NativeUtils.getFileGroup(null));
    }

    @Test
    void anEntryTooLargeForTheLookupBufferGivesTheNumber() throws IOException {
        TestSupport.requireRoot();
        long small = unnamedGroup + 1;
        long large = unnamedGroup + 2;
        Assumptions.assumeFalse(names.containsKey(small) || names.containsKey(large), "skipped: gids in use");
        Path d = Files.createDirectory(dir.resolve("large"));
        Path group = d.resolve("group");
        Files.copy(Path.of("/etc/group"), group);
        // ~6 KB of members fits a 16768-byte buffer; ~38 KB cannot.
        Files.writeString(group, "nativeutils-small:x:" + small + ":" + members(400) + "\n"
                + "nativeutils-large:x:" + large + ":" + members(2400) + "\n",
                java.nio.file.StandardOpenOption.APPEND);
        Path smallFile = Files.createFile(d.resolve("small"));
        Path largeFile = Files.createFile(d.resolve("large"));
        setGroup(smallFile, small);
        setGroup(largeFile, large);

        String setup = "mount --bind \"$D/group\" /etc/group || { echo cannot bind-mount /etc/group; exit 77; }\n";
        Queries queries = new Queries()
                .ask("group", smallFile.toString(), Child.quote("nativeutils-small"))
                .ask("group", largeFile.toString(), Child.quote(Long.toString(large)));
        queries.check(TestSupport.inNamespace(setup, Map.of("D", d.toString()),
                TestSupport.concat(TestSupport.childJvm(), queries.ops())).answers());
    }

    private static String members(int count) {
        List<String> members = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            members.add(String.format("member%05d", i));
        }
        return String.join(",", members);
    }

    @Test
    void effectiveGroupNamesTheRealGroupOfThisProcess() {
        assertEquals(nameOf(TestSupport.statusIds("Gid:")[0]), NativeUtils.getEffectiveGroup());
    }

    static Stream<Arguments> realAndEffective() {
        return Stream.of(
                Arguments.of(otherGroup, TestSupport.NOBODY),
                Arguments.of(TestSupport.NOBODY, otherGroup),
                Arguments.of(unnamedGroup, 0L));
    }

    @ParameterizedTest(name = "[{index}] real gid {0}, effective gid {1}")
    @MethodSource("realAndEffective")
    void effectiveGroupNamesTheRealGroupWhenTheyDiffer(long real, long effective) {
        TestSupport.requireSetpriv();
        List<String> prefix = List.of("setpriv", "--rgid=" + real, "--egid=" + effective, "--clear-groups");
        Queries queries = new Queries().ask("egroup", "-", Child.quote(nameOf(real)));
        queries.check(TestSupport.child(prefix, null, List.of(), queries.ops()));
    }
}
