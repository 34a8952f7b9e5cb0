package com.qel.yoz.common.core.utils.bench;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.IntToLongFunction;

/**
 * Calls per second of a library entry from several threads, each on a fixture
 * of its own, beside its floor from as many threads (JMH measures one thread
 * at a time). Calls per CPU-second of those threads are counted too: they stay
 * flat while nothing is contended, however busy the machine is, since other
 * work takes wall time, not thread time.
 *
 *   Scaling --env=BUILD/bench.env --table=FILE [--quick]
 *
 * --quick measures one and two threads briefly: it shows that everything
 * works and measures nothing worth reading.
 */
public final class Scaling {

    /** Figures for one thread count, medians over the repeats. */
    record Point(int threads, double calls, double floorCalls, double callsPerCpu, double floorCallsPerCpu) {
    }

    /** A method as the library and as its floor: one call on the fixture of thread i, answering something. */
    record Method(String name, IntToLongFunction library, IntToLongFunction floor) {
    }

    private final Fixture[] fixtures;
    private final long ms;
    private final int repeats;

    private Scaling(Fixture[] fixtures, long ms, int repeats) {
        this.fixtures = fixtures;
        this.ms = ms;
        this.repeats = repeats;
    }

    /** The two methods measured: link type (two lstat calls) and the file's group (lstat and the group file). */
    List<Method> methods() {
        return List.of(
            new Method("nativeGetLinkType", i -> NativeUtils.nativeGetLinkType(fixtures[i].dir),
                i -> Floor.linkType(i + 1)),
            new Method("getFileGroup", i -> NativeUtils.getFileGroup(fixtures[i].file).length(),
                i -> Floor.fileGroup(i + 1)));
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> options = Options.parse(args);
        boolean quick = options.containsKey("quick");
        int[] threadCounts = quick ? new int[] {1, 2} : new int[] {1, 2, 4, 8, 16};
        Map<String, List<Point>> scaling = measure(threadCounts, quick ? 50 : 1000, quick ? 1 : 3);
        Options.writeTable(options, table(scaling, Runtime.getRuntime().availableProcessors()));
    }

    /** Every method's points, one per thread count, by method name. */
    static Map<String, List<Point>> measure(int[] threadCounts, long ms, int repeats) throws Exception {
        int most = 0;
        for (int t : threadCounts) {
            most = Math.max(most, t);
        }
        Fixture[] fixtures = new Fixture[most];
        try {
            for (int i = 0; i < most; i++) {
                fixtures[i] = Fixture.create();
                Floor.usePaths(i + 1, fixtures[i]);
            }
            Scaling scaling = new Scaling(fixtures, ms, repeats);
            Map<String, List<Point>> all = new LinkedHashMap<>();
            for (Method m : scaling.methods()) {
                scaling.rate(m.library(), 1);
                scaling.rate(m.floor(), 1);
                List<Point> points = new ArrayList<>();
                for (int threads : threadCounts) {
                    points.add(scaling.point(m, threads));
                }
                all.put(m.name(), points);
            }
            return all;
        } finally {
            for (Fixture f : fixtures) {
                if (f != null) {
                    f.delete();
                }
            }
        }
    }

    /** The table and the targets, in Markdown. */
    static String table(Map<String, List<Point>> scaling, int cores) {
        StringBuilder out = new StringBuilder();
        StringBuilder targets = new StringBuilder();
        out.append("Calls per second from several threads, each on a fixture of its own, beside the floor's JNI"
            + " functions\nfrom as many threads (×: over one thread; %: of linear, min(threads, cores) times one thread),"
            + " and\ncalls per CPU-second of those threads as a share of one thread's (100% while nothing is"
            + " contended,\nwhatever else runs on the machine):\n\n");
        StringBuilder head = new StringBuilder("| threads |");
        StringBuilder rule = new StringBuilder("|---:|");
        for (String method : scaling.keySet()) {
            head.append(' ').append(method).append(" | its floor | per CPU-s | floor's |");
            rule.append("---:|---:|---:|---:|");
        }
        out.append(head).append('\n').append(rule).append('\n');
        List<Point> first = scaling.values().iterator().next();
        for (int i = 0; i < first.size(); i++) {
            StringBuilder row = new StringBuilder("| " + first.get(i).threads() + " |");
            for (List<Point> points : scaling.values()) {
                Point p = points.get(i);
                Point one = points.get(0);
                row.append(String.format(" %s | %s | %.0f%% | %.0f%% |", rate(p.calls(), one.calls(), p.threads(), cores),
                    rate(p.floorCalls(), one.floorCalls(), p.threads(), cores), 100 * p.callsPerCpu() / one.callsPerCpu(),
                    100 * p.floorCallsPerCpu() / one.floorCallsPerCpu()));
            }
            out.append(row).append('\n');
        }
        out.append('\n');
        for (Map.Entry<String, List<Point>> method : scaling.entrySet()) {
            targets(targets, method.getKey(), method.getValue(), cores);
        }
        out.append("Targets from several threads:\n\n").append(targets).append('\n');
        return out.toString();
    }

    private static void targets(StringBuilder targets, String method, List<Point> points, int cores) {
        Point one = points.get(0);
        for (Point p : points) {
            if (p.threads() > cores) {
                continue;
            }
            double linear = one.calls() * p.threads() / one.threads();
            double efficiency = p.calls() / linear;
            double floorEfficiency = p.floorCalls() / (one.floorCalls() * p.threads() / one.threads());
            targets.append(String.format("- %s from %d threads ≥ 0.80 of linear: %.2f, %s (floor %.2f; per CPU-second"
                + " %.2f, floor %.2f)%n", method, p.threads(), efficiency, efficiency >= 0.8 ? "met" : "MISSED",
                floorEfficiency, p.callsPerCpu() / one.callsPerCpu(), p.floorCallsPerCpu() / one.floorCallsPerCpu()));
        }
    }

    private Point point(Method m, int threads) throws Exception {
        double[][] runs = new double[4][repeats];
        for (int k = 0; k < repeats; k++) {
            double[] library = rate(m.library(), threads);
            double[] floor = rate(m.floor(), threads);
            runs[0][k] = library[0];
            runs[1][k] = floor[0];
            runs[2][k] = library[1];
            runs[3][k] = floor[1];
        }
        return new Point(threads, Stats.median(runs[0]), Stats.median(runs[1]), Stats.median(runs[2]),
            Stats.median(runs[3]));
    }

    /** {calls per second, calls per CPU-second of the threads} of the call from that many threads. */
    private double[] rate(IntToLongFunction call, int threads) throws Exception {
        CyclicBarrier start = new CyclicBarrier(threads + 1);
        long[] counts = new long[threads];
        long[] cpu = new long[threads];
        long[] answers = new long[threads];
        Throwable[] failure = new Throwable[1];
        AtomicBoolean stop = new AtomicBoolean();
        Thread[] workers = new Thread[threads];
        ThreadMXBean times = ManagementFactory.getThreadMXBean();
        for (int t = 0; t < threads; t++) {
            int index = t;
            workers[t] = new Thread(() -> {
                try {
                    start.await();
                    long cpuStart = times.getCurrentThreadCpuTime();
                    long calls = 0;
                    long answer = 0;
                    while (!stop.get()) {
                        for (int i = 0; i < 64; i++) {
                            answer += call.applyAsLong(index);
                        }
                        calls += 64;
                    }
                    cpu[index] = times.getCurrentThreadCpuTime() - cpuStart;
                    counts[index] = calls;
                    answers[index] = answer;
                } catch (Throwable e) {
                    synchronized (failure) {
                        failure[0] = e;
                    }
                }
            });
            workers[t].start();
        }
        start.await();
        long begin = System.nanoTime();
        Thread.sleep(ms);
        stop.set(true);
        long total = 0;
        long totalCpu = 0;
        for (int t = 0; t < threads; t++) {
            workers[t].join();
            total += counts[t];
            totalCpu += cpu[t];
        }
        long spent = System.nanoTime() - begin;
        synchronized (failure) {
            if (failure[0] != null) {
                throw new IllegalStateException("a measuring thread failed", failure[0]);
            }
        }
        for (long answer : answers) {
            Expect.that(answer >= 0, "every call answered");
        }
        return new double[] {total * 1e9 / spent, total * 1e9 / Math.max(totalCpu, 1)};
    }

    private static String rate(double value, double one, double threads, int cores) {
        return String.format("%.3gM ×%.1f %.0f%%", value / 1e6, value / one,
            100 * value / (one * Math.min(threads, cores)));
    }
}
