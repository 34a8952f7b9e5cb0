package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;

/** Questions for a child JVM with the answers expected, compared as one list. */
final class Queries {
    private final List<String> ops = new ArrayList<>();
    private final List<String> expected = new ArrayList<>();

    Queries ask(String op, String operand, String answer) {
        ops.add(op);
        ops.add(operand);
        expected.add(op + " " + operand + " -> " + answer);
        return this;
    }

    String[] ops() {
        return ops.toArray(new String[0]);
    }

    void check(List<String> answers) {
        List<String> actual = new ArrayList<>();
        for (int i = 0; i < expected.size(); i++) {
            actual.add(ops.get(2 * i) + " " + ops.get(2 * i + 1) + " -> "
                    + (i < answers.size() ? answers.get(i) : "(no answer)"));
        }
        assertEquals(expected, actual, "child answers: " + answers);
    }
}
