package com.qel.yoz.common.core.utils.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;

/** What the build wrote into bench.env: where the library, the jars and the programs lie. */
final class BuildFacts {
    private final Map<String, String> facts;

    private BuildFacts(Map<String, String> facts) {
        this.facts = facts;
    }

    static BuildFacts read(Path file) throws IOException {
        Map<String, String> facts = new LinkedHashMap<>();
        for (String line : Files.readAllLines(file)) {
            int eq = line.indexOf('=');
            if (eq > 0) {
                facts.put(line.substring(0, eq), line.substring(eq + 1));
            }
        }
        return new BuildFacts(facts);
    }

    /** The value of a key the build always writes. */
    String get(String key) {
        String value = facts.get(key);
        if (value == null || value.isEmpty()) {
            throw new IllegalStateException("bench.env names no " + key);
        }
        return value;
    }
}
