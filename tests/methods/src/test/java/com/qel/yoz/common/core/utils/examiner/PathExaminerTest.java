package com.qel.yoz.common.core.utils.examiner;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import java.util.stream.Stream;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * How the examiner writes a text that no path given on a command line can
 * hold: a lone surrogate, in the columns and in JSON, beside the characters
 * around it.
 */
class PathExaminerTest {

    /** The text, its cell in the columns under a UTF-8 locale, and its JSON string. */
    static Stream<Arguments> texts() {
        return Stream.of(
                Arguments.of("\uD83D\uDE00emoji", "\uD83D\uDE00emoji", "\"\uD83D\uDE00emoji\""),
                Arguments.of("high\uD83D", "high\\ud83d", "\"high\\ud83d\""),
                Arguments.of("\uDE00low", "\\ude00low", "\"\\ude00low\""),
                Arguments.of("\uDE00\uD83D", "\\ude00\\ud83d", "\"\\ude00\\ud83d\""),
                Arguments.of("\uD83D\uD83D\uDE00", "\\ud83d\uD83D\uDE00", "\"\\ud83d\uD83D\uDE00\""),
                Arguments.of("\"\"", "\\\"\\\"", "\"\\\"\\\"\""),
                Arguments.of("", "\"\"", "\"\""),
                Arguments.of("tab\tbell\u0007", "tab\\tbell\\x07", "\"tab\\tbell\\u0007\""));
    }

    @ParameterizedTest
    @MethodSource("texts")
    void loneSurrogatesAreEscapedAndPairsKept(String text, String cell, String json) {
        Assumptions.assumeTrue("UTF-8".equals(System.getProperty("sun.jnu.encoding")),
                () -> "skipped: needs a UTF-8 locale, have " + System.getProperty("sun.jnu.encoding"));
        assertEquals(cell, PathExaminer.shown(text, null));
        assertEquals(json, PathExaminer.quote(text));
        // Nothing is left that UTF-8 cannot write: no '?' in its place.
        assertEquals(json, new String(PathExaminer.quote(text).getBytes(StandardCharsets.UTF_8), StandardCharsets.UTF_8));
    }
}
