package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.GroupPrincipal;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class CharsetTest {

    @TempDir
    Path dir;

    private static void requireUtf8() {
        Assumptions.assumeTrue(Charset.defaultCharset().equals(StandardCharsets.UTF_8)
                && "UTF-8".equals(System.getProperty("sun.jnu.encoding")),
                () -> "skipped: needs a UTF-8 default charset and locale, have " + Charset.defaultCharset()
                        + " / " + System.getProperty("sun.jnu.encoding"));
    }

    @Test
    void nonAsciiNamesRoundTripByteForByteUnderUtf8() throws IOException {
        requireUtf8();
        String name = "grüße-日本-\uD83D\uDE42";
        String target = "ziel-€-\uD834\uDD1E/ß";
        Path link = dir.resolve(name);
        assertEquals(0, NativeUtils.createSymlink(target, link.toString()));

        assertArrayEquals((name + "\n").getBytes(StandardCharsets.UTF_8), rawBytes("ls -1 \"$D\""));
        assertArrayEquals((target + "\n").getBytes(StandardCharsets.UTF_8), rawBytes("readlink \"$D\"/*"));
        assertEquals(1, NativeUtils.nativeGetLinkType(link.toString()));
        assertEquals(target, NativeUtils.nativeGetLinkTarget(link.toString()));
        GroupPrincipal group = (GroupPrincipal) Files.getAttribute(link, "posix:group", TestSupport.NOFOLLOW);
        assertEquals(group.getName(), NativeUtils.getFileGroup(link.toString()));

        Path directory = Files.createDirectory(dir.resolve("répertoire-日本"));
        assertEquals(0, NativeUtils.nativeGetLinkType(directory.toString()));
        assertEquals(group.getName(), NativeUtils.getFileGroup(directory.toString()));
        assertTrue(NativeUtils.nativeGetFreeSpace(directory.toString()) >= 0);
        assertEquals(-1, NativeUtils.nativeGetFreeSpace(dir.resolve("répertoire-日本-absent").toString()));
    }

    @Test
    void latin1BytesPassThroughUnderAnIso88591Default() {
        // Names made of Latin-1 bytes, which are not valid UTF-8.
        rawBytes("ln -s \"$(printf 'cible-\\351t\\351')\" \"$D/$(printf 'lien-caf\\351')\"");
        String link = dir + "/lien-café";
        if (Charset.defaultCharset().equals(StandardCharsets.UTF_8)) {
            // here "é" is two bytes, so this names another, missing file
            assertEquals(0, NativeUtils.nativeGetLinkType(link));
        }
        Queries queries = new Queries()
                .ask("type", link, "1")
                .ask("target", link, Child.quote("cible-été"))
                .ask("symlink", "año=" + dir + "/enlace-ñ", "0")
                .ask("type", dir + "/enlace-ñ", "1")
                .ask("target", dir + "/enlace-ñ", Child.quote("año"));
        queries.check(TestSupport.child(List.of(), null, List.of("-Dfile.encoding=ISO-8859-1"), queries.ops()));

        byte[] expected = {'a', (byte) 0xf1, 'o', '\n'};
        assertArrayEquals(expected, rawBytes("readlink \"$D/$(printf 'enlace-\\361')\""));
    }

    /**
     * With no locale set (POSIX), JDK 17's default charset is US-ASCII, which cannot carry
     * "é": getBytes would put '?' in its place and name another path, "caf?", here an existing
     * link. Every path entry refuses instead, creating nothing; a real '?' still works. From
     * JDK 18 on the default charset is UTF-8 whatever the locale, and the same calls work.
     */
    @Test
    void pathsTheDefaultCharsetCannotCarryAreRefusedUnderThePosixLocale() throws IOException {
        Files.createSymbolicLink(dir.resolve("caf?"), Path.of("/etc"));
        List<String> command = new ArrayList<>(List.of("env", "-u", "LANG", "-u", "LC_ALL", "-u", "LC_CTYPE"));
        command.addAll(TestSupport.childJvm());
        // The child's main class is this test's own, in place of Child: the path is written
        // in its source, as the arguments of a POSIX-locale JVM could not carry it either.
        command.set(command.size() - 1, PosixLocaleChild.class.getName());
        command.add(dir.toString());
        List<String> answers = TestSupport.run(command, dir, Map.of()).answers();

        boolean utf8 = Runtime.version().feature() >= 18;
        String ok = utf8 ? "0" : "-1";
        List<String> expected = List.of(
                "charset " + (utf8 ? "UTF-8" : "US-ASCII"),
                "symlink " + ok,
                "type " + (utf8 ? "1" : "0"),
                "target " + (utf8 ? Child.quote("/etc") : "null"),
                "free " + (utf8 ? "free" : "-1"),
                "group " + (utf8 ? "group" : "null"),
                "symlink target " + ok,
                "real question mark 1");
        assertEquals(expected, answers);
        byte[] listing = rawBytes("ls -1 \"$D\"");
        if (utf8) {
            byte[] both = "caf?\ncafé\nmade\n".getBytes(StandardCharsets.UTF_8);
            assertArrayEquals(both, listing, new String(listing, StandardCharsets.UTF_8));
        } else {
            assertArrayEquals("caf?\n".getBytes(StandardCharsets.UTF_8), listing, "a link was made");
        }
    }

    /** Main class of the child JVM of the POSIX-locale test: DIR holds the link "caf?". */
    public static final class PosixLocaleChild {
        private PosixLocaleChild() {
        }

        public static void main(String[] args) {
            String dir = args[0];
            String path = dir + "/caf\u00e9";
            System.out.println("charset " + Charset.defaultCharset().name());
            System.out.println("symlink " + NativeUtils.createSymlink("/etc", path));
            System.out.println("type " + NativeUtils.nativeGetLinkType(path));
            System.out.println("target " + Child.quote(NativeUtils.nativeGetLinkTarget(path)));
            long free = NativeUtils.nativeGetFreeSpace(path);
            System.out.println("free " + (free >= 0 ? "free" : Long.toString(free)));
            String group = NativeUtils.getFileGroup(path);
            System.out.println("group " + (group != null ? "group" : "null"));
            System.out.println("symlink target " + NativeUtils.createSymlink("caf\u00e9", dir + "/made"));
            System.out.println("real question mark " + NativeUtils.nativeGetLinkType(dir + "/caf?"));
        }
    }

    /** What a shell command printed, as raw bytes. */
    private byte[] rawBytes(String script) {
        try {
            Path out = Files.createTempFile("nativeutils-out-", ".bin");
            TestSupport.Result result = TestSupport.run(List.of("sh", "-euc", script + " > \"$OUT\""), null,
                    Map.of("D", dir.toString(), "OUT", out.toString()));
            assertEquals(0, result.exit, result.output);
            byte[] bytes = Files.readAllBytes(out);
            Files.delete(out);
            return bytes;
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }
}
