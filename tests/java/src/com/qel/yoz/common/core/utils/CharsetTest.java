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
