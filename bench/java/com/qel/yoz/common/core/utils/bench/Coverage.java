package com.qel.yoz.common.core.utils.bench;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;

import org.openjdk.jmh.annotations.Benchmark;

/**
 * Checks that the per-call benchmarks keep up with the library: the library's
 * and the floor's benchmark classes each have a benchmark named as every
 * native method of NativeUtils and every row of the tests' table of entries
 * (printed by the program that --entry-names names), the two lists agree, and
 * nothing else of the library's is timed under a name the class does not
 * declare. Exits 1 and says what is wrong.
 *
 *   Coverage --entry-names=PROGRAM
 */
public final class Coverage {
    private Coverage() {
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        Set<String> table = entryNames(Options.parse(args).get("entry-names"));
        Set<String> natives = new TreeSet<>();
        for (Method m : NativeUtils.class.getDeclaredMethods()) {
            if (Modifier.isNative(m.getModifiers())) {
                natives.add(m.getName());
            }
        }
        List<String> faults = new ArrayList<>();
        if (natives.isEmpty()) {
            faults.add("NativeUtils declares no native method");
        }
        if (!table.equals(natives)) {
            faults.add("the table of entries " + table + " differs from NativeUtils's native methods " + natives);
        }
        Set<String> library = benchmarks(LibraryCalls.class);
        Set<String> everyEntry = new TreeSet<>(natives);
        everyEntry.addAll(table);
        for (String name : everyEntry) {
            for (Class<?> peer : List.of(LibraryCalls.class, FloorCalls.class)) {
                if (!benchmarks(peer).contains(name)) {
                    faults.add(peer.getSimpleName() + " has no benchmark for NativeUtils." + name);
                }
            }
            if (!PerCall.METHODS.contains(name)) {
                faults.add("PerCall.METHODS leaves out " + name);
            }
        }
        for (String name : library) {
            if (!natives.contains(name)) {
                faults.add("LibraryCalls." + name + " names no native method of NativeUtils");
            }
        }
        if (!faults.isEmpty()) {
            faults.forEach(System.out::println);
            System.exit(1);
        }
        System.out.println("every native method of NativeUtils, each a row of the table of entries, has its library"
            + " and floor benchmarks: " + natives);
    }

    private static Set<String> entryNames(String program) throws IOException, InterruptedException {
        if (program == null) {
            throw new IllegalArgumentException("usage: Coverage --entry-names=PROGRAM");
        }
        Process p = new ProcessBuilder(program).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        String text = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        if (p.waitFor() != 0) {
            throw new IllegalStateException(program + " failed");
        }
        return new TreeSet<>(List.of(text.strip().split("\n")));
    }

    private static Set<String> benchmarks(Class<?> type) {
        Set<String> names = new TreeSet<>();
        for (Method m : type.getDeclaredMethods()) {
            if (m.isAnnotationPresent(Benchmark.class)) {
                names.add(m.getName());
            }
        }
        return names;
    }
}
