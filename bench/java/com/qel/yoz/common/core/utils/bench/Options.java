package com.qel.yoz.common.core.utils.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.Map;

/** Command-line options of the form --name=value or --flag, and facts about the JVM that runs. */
final class Options {
    private Options() {
    }

    static Map<String, String> parse(String[] args) {
        Map<String, String> options = new HashMap<>();
        for (String arg : args) {
            if (!arg.startsWith("--")) {
                throw new IllegalArgumentException("unknown argument " + arg);
            }
            int eq = arg.indexOf('=');
            options.put(eq < 0 ? arg.substring(2) : arg.substring(2, eq), eq < 0 ? "" : arg.substring(eq + 1));
        }
        return options;
    }

    static String javaOfThisVm() {
        return Paths.get(System.getProperty("java.home"), "bin", "java").toString();
    }

    /** "JDK 17.0.15" and the like, from the java.runtime.version the program reports. */
    static String versionOf(String java) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(java, "-XshowSettings:properties", "-version").redirectErrorStream(true).start();
        String text = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        p.waitFor();
        for (String line : text.split("\n")) {
            String trimmed = line.trim();
            if (trimmed.startsWith("java.runtime.version = ")) {
                return "JDK " + trimmed.substring("java.runtime.version = ".length());
            }
        }
        return java;
    }
}
