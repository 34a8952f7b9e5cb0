package com.qel.yoz.common.core.utils.bench;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;

/**
 * Checks that the per-call benchmarks keep up with the library: the library's
 * and the floor's benchmark classes each have a benchmark named as every
 * native method of NativeUtils and every row of the tests' table of entries,
 * the two lists agree, nothing else of the library's is timed under a name
 * the class does not declare, and every target of its own the report gives
 * names an entry. Exits 1 and says what is wrong.
 *
 *   Coverage --env=BUILD/bench.env
 */
public final class Coverage {
    private Coverage() {
    }

    public static void main(String[] args) throws Exception {
        Set<String> table = new TreeSet<>(BuildFacts.of(Options.parse(args)).entryNames());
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
        Set<String> everyEntry = new TreeSet<>(natives);
        everyEntry.addAll(table);
        for (String name : everyEntry) {
            if (!PerCall.benchmarksOf(LibraryCalls.class).contains(name)) {
                faults.add("LibraryCalls has no benchmark for NativeUtils." + name);
            }
            if (!PerCall.benchmarksOf(FloorCalls.class).contains(name)) {
                faults.add("FloorCalls has no benchmark for NativeUtils." + name + ", its floor: the entry's system"
                    + " calls alone, in a function of bench/floor.c that Floor.java declares");
            }
        }
        for (String name : PerCall.benchmarksOf(LibraryCalls.class)) {
            if (!natives.contains(name)) {
                faults.add("LibraryCalls." + name + " names no native method of NativeUtils");
            }
        }
        faults.addAll(Report.targetsNamingNoEntry(natives));
        if (!faults.isEmpty()) {
            faults.forEach(System.out::println);
            System.exit(1);
        }
        System.out.println("every native method of NativeUtils, each a row of the table of entries, has its library"
            + " and floor benchmarks: " + natives);
    }
}
