package com.qel.yoz.common.core.utils.bench;

import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Collection;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.profile.GCProfiler;
import org.openjdk.jmh.results.Result;
import org.openjdk.jmh.results.RunResult;
import org.openjdk.jmh.runner.Runner;
import org.openjdk.jmh.runner.RunnerException;
import org.openjdk.jmh.runner.options.ChainedOptionsBuilder;
import org.openjdk.jmh.runner.options.OptionsBuilder;
import org.openjdk.jmh.runner.options.TimeValue;

/**
 * Nanoseconds and bytes allocated per call, on JMH: one benchmark per method
 * and peer (the classes *Calls). JMH runs each benchmark in forks of its own;
 * the peers of one method run one after another, so that what a ratio pairs
 * is measured minutes apart at most.
 */
final class PerCall {
    /** The peers, in table order, and the class holding each one's benchmarks. */
    static final Map<String, Class<?>> PEERS = new LinkedHashMap<>();

    static {
        PEERS.put("library", LibraryCalls.class);
        PEERS.put("JDK", JdkCalls.class);
        PEERS.put("jnr-posix", JnrPosixCalls.class);
        PEERS.put("floor", FloorCalls.class);
    }

    /** Forks, warm-up and measurement of every benchmark, and the options of the forked JVMs. */
    record Settings(int forks, int warmups, long warmupMs, int iterations, long iterationMs, List<String> jvmArgs) {
        /** About twenty seconds a benchmark. */
        static Settings full(List<String> jvmArgs) {
            return new Settings(2, 3, 1000, 5, 1000, jvmArgs);
        }

        /** Shows that every benchmark runs; measures nothing worth reading. */
        static Settings quick(List<String> jvmArgs) {
            return new Settings(1, 1, 10, 2, 10, jvmArgs);
        }

        String describe() {
            return String.format("JMH, average time per call; for each benchmark %d forks, each %d warm-up iterations"
                + " of %d ms, then %d measured iterations of %d ms (-prof gc)", forks, warmups, warmupMs, iterations,
                iterationMs);
        }
    }

    /** One benchmark's figures: ns per call and bytes allocated per call, each with its 99.9% error. */
    record Figure(double ns, double nsError, double bytes, double bytesError) {
    }

    private PerCall() {
    }

    /**
     * The benchmarks' names, in table order: the entries of the table, then those of the peers' benchmarks
     * that are named as no entry (the floor's empty JNI call, the umask read by two calls).
     */
    static List<String> benchmarks(List<String> entries) {
        Set<String> others = new TreeSet<>();
        for (Class<?> peer : PEERS.values()) {
            others.addAll(benchmarksOf(peer));
        }
        others.removeAll(entries);
        List<String> names = new ArrayList<>(entries);
        names.addAll(others);
        return names;
    }

    /** The names of a class's JMH benchmarks. */
    static Set<String> benchmarksOf(Class<?> type) {
        Set<String> names = new TreeSet<>();
        for (Method m : type.getDeclaredMethods()) {
            if (m.isAnnotationPresent(Benchmark.class)) {
                names.add(m.getName());
            }
        }
        return names;
    }

    /** Figures by benchmark, then by peer; a peer without the benchmark is absent. */
    static Map<String, Map<String, Figure>> measure(Settings settings, List<String> benchmarks)
            throws RunnerException {
        Map<String, Map<String, Figure>> figures = new LinkedHashMap<>();
        for (String method : benchmarks) {
            if (PEERS.values().stream().noneMatch(peer -> benchmarksOf(peer).contains(method))) {
                throw new IllegalStateException("no benchmark for NativeUtils." + method
                    + ": LibraryCalls and FloorCalls need one each (bench_covers_every_native_method)");
            }
            Map<String, Figure> byPeer = new LinkedHashMap<>();
            for (RunResult result : run(settings, method)) {
                String benchmark = result.getParams().getBenchmark();
                byPeer.put(peerOf(benchmark), figureOf(result));
            }
            Map<String, Figure> ordered = new LinkedHashMap<>();
            for (String peer : PEERS.keySet()) {
                if (byPeer.containsKey(peer)) {
                    ordered.put(peer, byPeer.get(peer));
                }
            }
            figures.put(method, ordered);
        }
        return figures;
    }

    private static Collection<RunResult> run(Settings s, String method) throws RunnerException {
        List<String> classes = new ArrayList<>();
        for (Class<?> c : PEERS.values()) {
            classes.add(c.getSimpleName());
        }
        String pattern = "^" + PerCall.class.getPackageName().replace(".", "\\.") + "\\.("
            + String.join("|", classes) + ")\\." + method + "$";
        ChainedOptionsBuilder options = new OptionsBuilder()
            .include(pattern)
            .mode(Mode.AverageTime)
            .timeUnit(TimeUnit.NANOSECONDS)
            .forks(s.forks())
            .warmupIterations(s.warmups())
            .warmupTime(TimeValue.milliseconds(s.warmupMs()))
            .measurementIterations(s.iterations())
            .measurementTime(TimeValue.milliseconds(s.iterationMs()))
            .addProfiler(GCProfiler.class)
            .jvmArgs(s.jvmArgs().toArray(new String[0]))
            .shouldFailOnError(true);
        return new Runner(options.build()).run();
    }

    private static String peerOf(String benchmark) {
        String simpleName = benchmark.substring(0, benchmark.lastIndexOf('.'));
        simpleName = simpleName.substring(simpleName.lastIndexOf('.') + 1);
        for (Map.Entry<String, Class<?>> peer : PEERS.entrySet()) {
            if (peer.getValue().getSimpleName().equals(simpleName)) {
                return peer.getKey();
            }
        }
        throw new IllegalStateException("no peer runs " + benchmark);
    }

    private static Figure figureOf(RunResult run) {
        Result<?> time = run.getPrimaryResult();
        Result<?> bytes = null;
        for (String label : run.getSecondaryResults().keySet()) {
            if (label.endsWith("gc.alloc.rate.norm")) {
                bytes = run.getSecondaryResults().get(label);
            }
        }
        if (bytes == null) {
            throw new IllegalStateException("-prof gc gave no allocation figure for " + run.getParams().getBenchmark());
        }
        return new Figure(time.getScore(), time.getScoreError(), bytes.getScore(), bytes.getScoreError());
    }
}
