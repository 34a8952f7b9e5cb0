package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class LinkTargetTest {

    @TempDir
    static Path dir;

    @BeforeAll
    static void fixture() throws IOException {
        Files.writeString(dir.resolve("file"), "x");
        Files.createDirectory(dir.resolve("dir"));
        Files.createSymbolicLink(dir.resolve("linkToDir"), Path.of("dir"));
        Files.createSymbolicLink(dir.resolve("linkToFile"), dir.resolve("file"));
    }

    /** A target of exactly {@code length} bytes, made of path-like pieces. */
    static String targetOf(int length) {
        StringBuilder target = new StringBuilder();
        for (int i = 0; target.length() < length; i++) {
            target.append("part").append(i).append('/');
        }
        return target.substring(0, length);
    }

    static Stream<Arguments> targets() {
        return Stream.of(
                Arguments.of("relative", "../up/./down/../file"),
                Arguments.of("dangling", "does/not/exist"),
                Arguments.of("absolute", "/"),
                Arguments.of("spaces and newline", " a b\nc "),
                Arguments.of("1024 bytes", targetOf(1024)),
                Arguments.of("1025 bytes", targetOf(1025)),
                Arguments.of("4000 bytes", targetOf(4000)),
                Arguments.of("4095 bytes, the longest Linux stores", targetOf(4095)));
    }

    @ParameterizedTest(name = "[{index}] {0}")
    @MethodSource("targets")
    void readsTheTargetWholeAndUnresolved(String name, String target) throws IOException {
        Path link = dir.resolve("link-" + name.replaceAll("\\W", "_"));
        Files.createSymbolicLink(link, Path.of(target));
        assertEquals(target, NativeUtils.nativeGetLinkTarget(link.toString()));
    }

    @ParameterizedTest(name = "[{index}] {0}")
    @ValueSource(strings = {"linkToDir", "linkToFile"})
    void aLinkToALinkGivesTheFirstLinksTarget(String next) throws IOException {
        Path link = dir.resolve("to-" + next);
        Files.createSymbolicLink(link, Path.of(next));
        assertEquals(next, NativeUtils.nativeGetLinkTarget(link.toString()));
    }

    /** "@" stands for the fixture directory. */
    @ParameterizedTest(name = "[{index}] \"{0}\"")
    @ValueSource(strings = {"@/file", "@/dir", "@/dir/", "@/missing", "/", "/dev/null", "",
        "@/linkToDir/", "@/linkToFile/", "@/linkToDir\u0000", "@/linkToFile\u0000/x"})
    void givesNullForWhatIsNotALink(String path) {
        assertNull(NativeUtils.nativeGetLinkTarget(path.replace("@", dir.toString())));
    }

    @Test
    void givesNullForNullAndForMountPoints() throws IOException {
        assertNull(NativeUtils.nativeGetLinkTarget(null));
        for (Path point : TestSupport.realMountPoints()) {
            assertNull(NativeUtils.nativeGetLinkTarget(point.toString()), point.toString());
        }
    }
}
