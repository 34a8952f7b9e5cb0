package com.qel.yoz.common.core.utils.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/** What the build wrote into bench.env: where the library, the jars and the programs lie. */
final class BuildFacts {
    private final Map<String, String> facts;

    private BuildFacts(Map<String, String> facts) {
        this.facts = facts;
    }

    /** The facts of the file that the option --env names. */
    static BuildFacts of(Map<String, String> options) throws IOException {
        String file = options.get("env");
        if (file == null) {
            throw new IllegalArgumentException("no --env=BUILD/bench.env");
        }
        Map<String, String> facts = new LinkedHashMap<>();
        for (String line : Files.readAllLines(Paths.get(file))) {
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

    /** The Java names of the rows of the tests' table of entries, in its order. */
    List<String> entryNames() throws IOException, InterruptedException {
        String program = get("entry_names");
        Process p = new ProcessBuilder(program).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        String text = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        if (p.waitFor() != 0) {
            throw new IllegalStateException(program + " failed");
        }
        return List.of(text.strip().split("\n"));
    }
}
