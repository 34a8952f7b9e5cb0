package com.qel.yoz.common.core.utils.bench;

import com.qel.yoz.common.core.utils.JdkReleases;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** Command-line options of the form --name=value or --flag, and the options of the JVMs a part starts. */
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

    /** What a JVM of this release needs so as not to warn about System.load, where the flag exists. */
    static List<String> nativeAccess() {
        return JdkReleases.runningFrom(JdkReleases.NATIVE_ACCESS_OPTION)
            ? List.of("--enable-native-access=ALL-UNNAMED") : List.of();
    }

    /** The same, and what it needs so as not to warn about JMH's use of sun.misc.Unsafe. */
    static List<String> nativeAccessAndUnsafe() {
        List<String> options = new ArrayList<>(nativeAccess());
        if (JdkReleases.runningFrom(JdkReleases.UNSAFE_MEMORY_ACCESS_WARNING)) {
            options.add("--sun-misc-unsafe-memory-access=allow");
        }
        return options;
    }

    /** Prints a part's table and writes it to the file that --table names. */
    static void writeTable(Map<String, String> options, String table) throws IOException {
        System.out.println();
        System.out.print(table);
        Files.writeString(Paths.get(options.get("table")), table);
    }
}
