package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class SymlinkCreationTest {

    @TempDir
    Path dir;

    private List<String> entries() throws IOException {
        try (Stream<Path> list = Files.list(dir)) {
            return list.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
        }
    }

    @ParameterizedTest(name = "[{index}] \"{0}\"")
    @ValueSource(strings = {"plain", "relative/../to/./it", "../up", "/absolute/missing", "/", " spaced name ",
        "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
        + "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"
        + "1234567890123456789012345678901234567890123456789012345678901234567890/long"})
    void createsALinkThatStoresTheTargetExactly(String target) throws IOException {
        Path link = dir.resolve("link");
        assertEquals(0, NativeUtils.createSymlink(target, link.toString()));
        assertEquals(1, NativeUtils.nativeGetLinkType(link.toString()));
        assertEquals(target, NativeUtils.nativeGetLinkTarget(link.toString()));
        assertEquals(target, Files.readSymbolicLink(link).toString());
    }

    @Test
    void takesTheTargetFirstAndTheLinkPathSecond() throws IOException {
        Path file = Files.writeString(dir.resolve("file"), "content");
        Path link = dir.resolve("link");
        assertEquals(0, NativeUtils.createSymlink(file.toString(), link.toString()));
        assertEquals(file, Files.readSymbolicLink(link));
        assertEquals("content", Files.readString(link));
        // swapped, the link path names the existing file
        assertEquals(-1, NativeUtils.createSymlink(link.toString(), file.toString()));
        assertTrue(Files.isRegularFile(file, TestSupport.NOFOLLOW));
        assertEquals("content", Files.readString(file));
    }

    enum Occupant { FILE, DIRECTORY, IDENTICAL_LINK, OTHER_LINK }

    @ParameterizedTest
    @EnumSource(Occupant.class)
    void leavesAnExistingEntryAtTheLinkPathUntouched(Occupant occupant) throws IOException {
        Path place = dir.resolve("place");
        switch (occupant) {
            case FILE:
                Files.writeString(place, "kept");
                break;
            case DIRECTORY:
                Files.createDirectory(place);
                Files.writeString(place.resolve("inside"), "kept");
                break;
            case IDENTICAL_LINK:
                Files.createSymbolicLink(place, Path.of("target"));
                break;
            case OTHER_LINK:
                Files.createSymbolicLink(place, Path.of("elsewhere"));
                break;
        }
        Object before = Files.readAttributes(place, "unix:ino,mode,size,lastModifiedTime", TestSupport.NOFOLLOW);

        assertEquals(-1, NativeUtils.createSymlink("target", place.toString()));

        assertEquals(before, Files.readAttributes(place, "unix:ino,mode,size,lastModifiedTime", TestSupport.NOFOLLOW));
        switch (occupant) {
            case FILE:
                assertEquals("kept", Files.readString(place));
                break;
            case DIRECTORY:
                assertEquals(List.of("inside"), Files.list(place).map(p -> p.getFileName().toString())
                        .collect(Collectors.toList()));
                break;
            case IDENTICAL_LINK:
                assertEquals(Path.of("target"), Files.readSymbolicLink(place));
                break;
            case OTHER_LINK:
                assertEquals(Path.of("elsewhere"), Files.readSymbolicLink(place));
                break;
        }
    }

    @Test
    void aMissingParentDirectoryIsNotCreated() throws IOException {
        Path link = dir.resolve("missing").resolve("link");
        assertEquals(-1, NativeUtils.createSymlink("target", link.toString()));
        assertFalse(Files.exists(link.getParent(), TestSupport.NOFOLLOW));
        assertEquals(List.of(), entries());
    }

    static Stream<Arguments> refused() {
        return Stream.of(
                Arguments.of(null, "@/link"),
                Arguments.of("target", null),
                Arguments.of(null, null),
                Arguments.of("target", ""),
                Arguments.of("", "@/link"),
                // the system would see "target" and "…/link" and succeed
                Arguments.of("target\u0000tail", "@/link"),
                Arguments.of("target", "@/link\u0000tail"));
    }

    @ParameterizedTest(name = "[{index}] target \"{0}\", link \"{1}\"")
    @MethodSource("refused")
    void failsAndCreatesNothing(String target, String link) throws IOException {
        String resolved = link == null ? null : link.replace("@", dir.toString());
        assertEquals(-1, NativeUtils.createSymlink(target, resolved));
        assertEquals(List.of(), entries());
    }
}
