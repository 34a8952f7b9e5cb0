package com.qel.yoz.common.core.utils.badinput;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFileAttributes;

/** How the bad-input table writes answers, shared with its unprivileged child, and what it reads to know them. */
final class Answers {

    private Answers() {
    }

    /** A composed answer (a result and what the file system shows), printed as it is. */
    record Outcome(String text) {
    }

    /** The name of the group of a path's own entry. */
    static String groupOf(String path) throws IOException {
        return Files.readAttributes(Path.of(path), PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
            .group().getName();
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
