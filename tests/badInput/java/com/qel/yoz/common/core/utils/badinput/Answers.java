package com.qel.yoz.common.core.utils.badinput;

/** How the bad-input table writes answers, shared with its unprivileged child. */
final class Answers {

    private Answers() {
    }

    /** A composed answer (a result and what the file system shows), printed as it is. */
    record Outcome(String text) {
    }

    /** Strings quoted, characters outside printable ASCII escaped, null as null. */
    static String show(Object answer) {
        if (answer instanceof Outcome outcome) {
            return outcome.text();
        }
        if (!(answer instanceof String s)) {
            return String.valueOf(answer);
        }
        StringBuilder out = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            out.append(c >= 0x20 && c < 0x7f ? String.valueOf(c) : String.format("\\u%04x", (int) c));
        }
        return out.append('"').toString();
    }
}
