package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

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

    /**
     * Groups of every member-list length, in a group file of the test's own bound over /etc/group: named by both
     * entries up to the library's bound (4,292,608 bytes), the number beyond it, for an empty name and for no entry.
     */
    @Test
    void aGroupIsNamedWhateverTheLengthOfItsMemberList() throws IOException {
        TestSupport.requireRoot();
        TestSupport.requireSetpriv();
        long base = unnamedGroup + 1;
        String[][] groups = {
            // name, members, length of each member's name, expected answer ("" for the number); the C library's
            // scan of the file stops at a line too long for the buffer, so the empty name comes first
            {"", "0", "11", ""},
            {"nativeutils-small", "400", "11", "nativeutils-small"},
            {"nativeutils-3000", "3000", "11", "nativeutils-3000"},
            {"nativeutils-50000", "50000", "11", "nativeutils-50000"},
            {"nativeutils-beyond", "20000", "250", ""},
        };
        for (int i = 0; i < groups.length; i++) {
            Assumptions.assumeFalse(names.containsKey(base + i), "skipped: gids in use");
        }
        Path d = Files.createDirectory(dir.resolve("large"));
        Path group = d.resolve("group");
        Files.copy(Path.of("/etc/group"), group);
        StringBuilder entries = new StringBuilder();
        Queries queries = new Queries();
        for (int i = 0; i < groups.length; i++) {
            long gid = base + i;
            entries.append(groups[i][0]).append(":x:").append(gid).append(':')
                    .append(members(Integer.parseInt(groups[i][1]), Integer.parseInt(groups[i][2]))).append('\n');
            Path file = Files.createFile(d.resolve("owned" + i));
            setGroup(file, gid);
            String expected = groups[i][3].isEmpty() ? Long.toString(gid) : groups[i][3];
            queries.ask("group", file.toString(), Child.quote(expected));
        }
        Files.writeString(group, entries, java.nio.file.StandardOpenOption.APPEND);

        String setup = "mount --bind \"$D/group\" /etc/group || { echo cannot bind-mount /etc/group; exit 77; }\n";
        queries.check(TestSupport.inNamespace(setup, Map.of("D", d.toString()),
                TestSupport.concat(TestSupport.childJvm(), queries.ops())).answers());
        // The process's real group, in a child that has it (a JVM each: two of them).
        for (int i = 2; i <= 3; i++) {
            long gid = base + i;
            String expected = groups[i][3].isEmpty() ? Long.toString(gid) : groups[i][3];
            Queries real = new Queries().ask("egroup", "-", Child.quote(expected));
            List<String> command = new ArrayList<>(List.of("setpriv", "--rgid=" + gid, "--egid=0", "--clear-groups"));
            command.addAll(TestSupport.childJvm());
            real.check(TestSupport.inNamespace(setup, Map.of("D", d.toString()),
                    TestSupport.concat(command, real.ops())).answers());
        }
    }

    /**
     * The bound is an entry's line and the C library's pointer per member (4 bytes on 32-bit processors, 8 on
     * 64-bit): 20,000 members and a line that brings them just inside it are named, 32 bytes more answer the
     * number (a line alone of that length would be named). The entry just inside comes first: the C library's
     * scan stops at the one beyond. Few members, long names: an interpreter under an emulator builds it quickly.
     */
    @Test
    void theBoundIsTheLineAndAPointerPerMember() throws IOException {
        TestSupport.requireRoot();
        final int members = 20_000;
        final int pointer = "32".equals(System.getProperty("sun.arch.data.model")) ? 4 : 8;
        long inside = unnamedGroup + 10;
        long beyond = inside + 1;
        Assumptions.assumeFalse(names.containsKey(inside) || names.containsKey(beyond), "skipped: gids in use");
        Path d = Files.createDirectory(dir.resolve("bound"));
        String entries = entryTaking("inside", inside, members, pointer, 4_292_576)
                + entryTaking("beyond", beyond, members, pointer, 4_292_608);
        Files.writeString(d.resolve("group"), "root:x:0:\n" + entries);
        Queries queries = new Queries();
        for (long gid : new long[] {inside, beyond}) {
            Path file = Files.createFile(d.resolve("owned" + gid));
            setGroup(file, gid);
            queries.ask("group", file.toString(), Child.quote(gid == inside ? "inside" : Long.toString(gid)));
        }
        String setup = "mount --bind \"$D/group\" /etc/group || { echo cannot bind-mount /etc/group; exit 77; }\n";
        queries.check(TestSupport.inNamespace(setup, Map.of("D", d.toString()),
                TestSupport.concat(TestSupport.childJvm(), queries.ops())).answers());
    }

    /**
     * A group file line, its newline included, of {@code members} names of 7 letters whose bytes and a pointer
     * for each member take {@code lineAndPointers} bytes: the last name is padded to that length.
     */
    private static String entryTaking(String name, long gid, int members, int pointer, int lineAndPointers) {
        StringBuilder line = new StringBuilder(lineAndPointers).append(name).append(":x:").append(gid).append(':');
        for (int i = 0; i < members; i++) {
            line.append(i > 0 ? "," : "").append('u').append(Integer.toString(1_000_000 + i), 1, 7);
        }
        int padding = lineAndPointers - (line.length() + 1) - pointer * members;
        assertTrue(padding >= 0, "the names alone take more than " + lineAndPointers + " bytes");
        return line.append("x".repeat(padding)).append('\n').toString();
    }

    /** member00000,member00001,...: each name padded with "x" to the length; built plainly, for interpreters. */
    private static String members(int count, int nameLength) {
        String padding = "x".repeat(Math.max(0, nameLength - 11));
        StringBuilder members = new StringBuilder(count * (nameLength + 1));
        for (int i = 0; i < count; i++) {
            String number = Integer.toString(100000 + i);
            members.append(i > 0 ? "," : "").append("member").append(number, 1, 6).append(padding);
        }
        return members.toString();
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
