package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Near the end of a thread's stack a conversion can meet a StackOverflowError
 * inside getBytes: the caller receives it, never a failure result in place of
 * the answer. Each method in a JVM of its own, called at every depth of a
 * deep recursion on the way back up ({@link EndOfStack}).
 */
class EndOfStackTest {

    @TempDir
    Path dir;

    @ParameterizedTest
    @ValueSource(strings = {"type", "target", "free", "group", "symlink"})
    void everyCallAnswersRightOrOverflows(String op) throws IOException {
        Files.writeString(dir.resolve("file"), "x");
        Files.createSymbolicLink(dir.resolve("link"), Path.of("file"));
        Path path = op.equals("type") || op.equals("target") ? dir.resolve("link")
                : op.equals("group") ? dir.resolve("file")
                : dir;
        List<String> answers = TestSupport.child(List.of(), null, List.of(), "deep", op + ":" + path);
        String line = String.join("\n", answers);
        System.out.println(line);
        // Nothing else printed: no description of an error on standard error.
        assertEquals(1, answers.size(), line);
        assertTrue(line.startsWith("deep " + op + ":"), line);
        Map<String, Integer> counts = new HashMap<>();
        for (String field : line.split(" ")) {
            String[] pair = field.split("=");
            if (pair.length == 2 && pair[1].matches("\\d+")) {
                counts.put(pair[0], Integer.parseInt(pair[1]));
            }
        }
        assertEquals(0, counts.get("wrong"), line);
        assertTrue(counts.get("overflowed") > 0, "the end of the stack was never reached: " + line);
        assertTrue(counts.get("right") > 0, line);
    }
}
