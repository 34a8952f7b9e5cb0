package com.qel.yoz.common.core.utils.bench;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.lang.reflect.InvocationTargetException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.GroupPrincipal;
import java.time.Instant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.Random;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * Nanoseconds per call of the nine native methods, beside the JDK's closest
 * equivalent, jnr-posix and the bare system calls (the floor program).
 *
 * How it measures: every operation is warmed up, then sized so that one
 * batch takes about the batch time; each round times one batch of every
 * operation, the floor's included, in a random order that keeps the peers
 * of one method together; the floor runs each batch on the CPU that the
 * harness's thread last ran on, which waits meanwhile. The figure is
 * the median over the rounds, its spread half the interquartile range; a
 * ratio is the median of the ratios of the figures taken in the same round.
 * Every result is folded into a sum that ends in a volatile field.
 */
public final class Bench {
    static final String[] METHODS = {
        "nativeGetLinkType", "nativeGetLinkTarget", "nativeGetFreeSpace", "isAdministrator",
        "createSymlink", "getUmask", "getUmask.twoCalls", "setUmask", "getFileGroup",
        "getEffectiveGroup",
    };
    static final String[] PEERS = {"library", "JDK", "jnr-posix", "floor"};

    /** Methods that convert no string: their floor target is tighter. */
    static final List<String> NO_CONVERSION = List.of("isAdministrator", "getUmask", "setUmask");
    /** Where jnr-posix makes the same system calls as the library. */
    static final List<String> SAME_CALLS_AS_JNR = List.of(
        "nativeGetLinkType", "nativeGetLinkTarget", "isAdministrator", "createSymlink", "setUmask",
        "getFileGroup", "getEffectiveGroup");

    static volatile long sink;

    /** Suffix of the keys that hold thread CPU time rather than wall-clock time. */
    static final String CPU = " cpu";

    private final Map<String, String> options;
    private final int rounds;
    private final long batchNs;
    private final long warmupNs;
    private final int[] threadCounts;
    private final long scaleMs;
    private final int scaleRepeats;
    private final Path out;

    private Bench(Map<String, String> options) {
        this.options = options;
        boolean quick = options.containsKey("quick");
        rounds = Integer.parseInt(options.getOrDefault("rounds", quick ? "3" : "31"));
        batchNs = 1_000_000L * Long.parseLong(options.getOrDefault("batch-ms", quick ? "1" : "20"));
        warmupNs = 1_000_000L * Long.parseLong(options.getOrDefault("warmup-ms", quick ? "5" : "1500"));
        threadCounts = Arrays.stream(options.getOrDefault("threads", quick ? "1,2" : "1,2,4,8,16").split(","))
            .mapToInt(Integer::parseInt).toArray();
        scaleMs = Long.parseLong(options.getOrDefault("scale-ms", quick ? "50" : "1000"));
        scaleRepeats = Integer.parseInt(options.getOrDefault("scale-repeats", quick ? "1" : "3"));
        out = Paths.get(options.getOrDefault("out", "."));
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> options = new HashMap<>();
        for (String arg : args) {
            if (!arg.startsWith("--")) {
                throw new IllegalArgumentException("unknown argument " + arg);
            }
            int eq = arg.indexOf('=');
            options.put(eq < 0 ? arg.substring(2) : arg.substring(2, eq), eq < 0 ? "" : arg.substring(eq + 1));
        }
        new Bench(options).run();
    }

    private void run() throws Exception {
        String load = loadAverage();
        int maxThreads = Arrays.stream(threadCounts).max().orElse(1);
        Path root = Files.createTempDirectory("nativeutils-bench-");
        Fixture fixture = Fixture.create(root, maxThreads);
        int mask = NativeUtils.getUmask();
        Floor floor = new Floor(options.get("floor"), root);
        try {
            List<Op> ops = new ArrayList<>();
            ops.addAll(libraryOps(fixture, mask));
            ops.addAll(jdkOps(fixture));
            String jnr = addJnrOps(ops, fixture, mask);
            // --only=METHOD,... keeps those methods, for profiling one of them.
            if (options.containsKey("only")) {
                List<String> only = List.of(options.get("only").split(","));
                ops.removeIf(op -> !only.contains(op.method));
            }

            Map<String, double[]> perCall = measure(ops, floor);
            List<double[]> linkTypeScaling = scaling("nativeGetLinkType", i -> new LibLinkType(fixture.forThread(i).dir), floor);
            List<double[]> fileGroupScaling = scaling("getFileGroup", i -> new LibFileGroup(fixture.forThread(i).file), floor);

            String report = report(perCall, linkTypeScaling, fileGroupScaling, jnr, load);
            System.out.print(report);
            Files.createDirectories(out);
            Files.writeString(out.resolve("table.md"), report);
            writeData(perCall, linkTypeScaling, fileGroupScaling);
        } finally {
            NativeUtils.setUmask(mask);
            floor.close();
            fixture.delete();
        }
        if (NativeUtils.getUmask() != mask) {
            throw new IllegalStateException("umask not restored");
        }
    }

    // --- Operations ------------------------------------------------------------

    static final class LibLinkType extends Op {
        private final String path;

        LibLinkType(String path) {
            super("nativeGetLinkType", "library");
            this.path = path;
        }

        @Override
        public long run(int calls) {
            long r = 0;
            for (int i = 0; i < calls; i++) {
                r += NativeUtils.nativeGetLinkType(path);
            }
            return r;
        }
    }

    static final class LibFileGroup extends Op {
        private final String path;

        LibFileGroup(String path) {
            super("getFileGroup", "library");
            this.path = path;
        }

        @Override
        public long run(int calls) {
            long r = 0;
            for (int i = 0; i < calls; i++) {
                r += fold(NativeUtils.getFileGroup(path));
            }
            return r;
        }
    }

    private static List<Op> libraryOps(Fixture f, int mask) {
        List<Op> ops = new ArrayList<>();
        ops.add(new LibLinkType(f.dir));
        ops.add(new Op("nativeGetLinkTarget", "library") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += fold(NativeUtils.nativeGetLinkTarget(f.link));
                }
                return r;
            }
        });
        ops.add(new Op("nativeGetFreeSpace", "library") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += NativeUtils.nativeGetFreeSpace(f.dir);
                }
                return r;
            }
        });
        ops.add(new Op("isAdministrator", "library") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += NativeUtils.isAdministrator() ? 1 : 0;
                }
                return r;
            }
        });
        ops.add(new Op("createSymlink", "library") {
            // The library has no unlink; File.delete is one unlink call.
            final File made = new File(f.made, "lib-link");
            final String link = made.getPath();

            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += NativeUtils.createSymlink(Fixture.TARGET, link);
                    r += made.delete() ? 0 : 1;
                }
                if (r != 0) {
                    throw new IllegalStateException("createSymlink/delete failed");
                }
                return r;
            }
        });
        ops.add(new Op("getUmask", "library") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += NativeUtils.getUmask();
                }
                return r;
            }
        });
        ops.add(new Op("setUmask", "library") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += NativeUtils.setUmask(mask);
                }
                return r;
            }
        });
        ops.add(new LibFileGroup(f.file));
        ops.add(new Op("getEffectiveGroup", "library") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += fold(NativeUtils.getEffectiveGroup());
                }
                return r;
            }
        });
        return ops;
    }

    private static final int S_IFMT = 0170000;
    private static final int S_IFLNK = 0120000;
    private static final int S_IFDIR = 0040000;

    /** The JDK's closest equivalents, starting from the same String as the library. */
    private static List<Op> jdkOps(Fixture f) {
        List<Op> ops = new ArrayList<>();
        ops.add(new Op("nativeGetLinkType", "JDK") {
            @Override
            public long run(int calls) throws IOException {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    Path p = Paths.get(f.dir);
                    Map<String, Object> self = Files.readAttributes(p, "unix:mode,dev,ino", LinkOption.NOFOLLOW_LINKS);
                    int type = (Integer) self.get("mode") & S_IFMT;
                    if (type == S_IFLNK) {
                        r += 1;
                    } else if (type == S_IFDIR) {
                        Map<String, Object> parent =
                            Files.readAttributes(p.resolve(".."), "unix:dev,ino", LinkOption.NOFOLLOW_LINKS);
                        boolean mount = !self.get("dev").equals(parent.get("dev"))
                            || self.get("ino").equals(parent.get("ino"));
                        r += mount ? 2 : 0;
                    }
                }
                return r;
            }
        });
        ops.add(new Op("nativeGetLinkTarget", "JDK") {
            @Override
            public long run(int calls) throws IOException {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += fold(Files.readSymbolicLink(Paths.get(f.link)).toString());
                }
                return r;
            }
        });
        ops.add(new Op("nativeGetFreeSpace", "JDK") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += new File(f.dir).getUsableSpace();
                }
                return r;
            }
        });
        ops.add(new Op("createSymlink", "JDK") {
            final String link = f.made + "/jdk-link";

            @Override
            public long run(int calls) throws IOException {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    Path l = Paths.get(link);
                    r += Files.createSymbolicLink(l, Paths.get(Fixture.TARGET)).getNameCount();
                    Files.delete(l);
                }
                return r;
            }
        });
        ops.add(new Op("getFileGroup", "JDK") {
            @Override
            public long run(int calls) throws IOException {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    GroupPrincipal g =
                        (GroupPrincipal) Files.getAttribute(Paths.get(f.file), "posix:group", LinkOption.NOFOLLOW_LINKS);
                    r += fold(g.getName());
                }
                return r;
            }
        });
        return ops;
    }

    /** Adds the jnr-posix operations when it can be loaded; says why not otherwise. */
    private static String addJnrOps(List<Op> ops, Fixture f, int mask) throws Exception {
        try {
            Object made = Class.forName("com.qel.yoz.common.core.utils.bench.JnrPeer")
                .getMethod("ops", Fixture.class, int.class).invoke(null, f, mask);
            for (Object op : (List<?>) made) {
                ops.add((Op) op);
            }
            return "jnr-posix " + jnrVersion();
        } catch (ClassNotFoundException | LinkageError e) {
            return "jnr-posix not on the class path";
        } catch (InvocationTargetException e) {
            if (e.getCause() instanceof NoClassDefFoundError) {
                return "jnr-posix not on the class path";
            }
            return "jnr-posix failed to load (" + e.getCause() + ")";
        }
    }

    /** The version in the jar's Maven properties (its manifest carries another). */
    private static String jnrVersion() {
        try (InputStream in = Class.forName("jnr.posix.POSIX")
                .getResourceAsStream("/META-INF/maven/com.github.jnr/jnr-posix/pom.properties")) {
            Properties p = new Properties();
            if (in != null) {
                p.load(in);
            }
            return p.getProperty("version", "");
        } catch (IOException | ClassNotFoundException e) {
            return "";
        }
    }

    // --- Measurement -----------------------------------------------------------

    /**
     * Ns per call of every round, per "method peer". A round takes the methods
     * in a random order and, for each, times one batch of every peer, again in
     * a random order: the figures that a ratio pairs are taken close together.
     */
    private Map<String, double[]> measure(List<Op> ops, Floor floor) throws Exception {
        for (Op op : ops) {
            warmUp(op);
        }
        floor.calibrate(batchNs);
        Map<String, List<Op>> byMethod = new LinkedHashMap<>();
        for (String method : METHODS) {
            byMethod.put(method, new ArrayList<>());
        }
        for (Op op : ops) {
            byMethod.get(op.method).add(op);
        }
        for (List<Op> peers : byMethod.values()) {
            peers.add(null);  // the floor's batch
        }
        Map<String, double[]> samples = new LinkedHashMap<>();
        ThreadMXBean times = ManagementFactory.getThreadMXBean();
        List<String> methods = new ArrayList<>(byMethod.keySet());
        Random random = new Random(42);
        for (int round = 0; round < rounds; round++) {
            Collections.shuffle(methods, random);
            for (String method : methods) {
                List<Op> peers = byMethod.get(method);
                Collections.shuffle(peers, random);
                for (Op op : peers) {
                    if (op == null) {
                        double[] f = floor.batch(method);
                        record(samples, method + " floor", round, f[0]);
                        record(samples, method + " floor" + CPU, round, f[1]);
                        continue;
                    }
                    long cpuStart = times.getCurrentThreadCpuTime();
                    long start = System.nanoTime();
                    long r = op.run(op.batch);
                    long spent = System.nanoTime() - start;
                    long cpu = times.getCurrentThreadCpuTime() - cpuStart;
                    sink += r;
                    record(samples, method + " " + op.peer, round, (double) spent / op.batch);
                    record(samples, method + " " + op.peer + CPU, round, (double) cpu / op.batch);
                }
            }
        }
        return samples;
    }

    private void record(Map<String, double[]> samples, String key, int round, double value) {
        samples.computeIfAbsent(key, k -> new double[rounds])[round] = value;
    }

    /** {median, first quartile, third quartile}, null when not measured. */
    static double[] summary(double[] values) {
        if (values == null) {
            return null;
        }
        double[] s = values.clone();
        Arrays.sort(s);
        return new double[] {quantile(s, 0.5), quantile(s, 0.25), quantile(s, 0.75)};
    }

    /** The library's figure over another peer's, round by round: their summary. */
    static double[] ratioSummary(Map<String, double[]> samples, String method, String peer) {
        return ratioSummary(samples, method, "library", peer);
    }

    static double[] ratioSummary(Map<String, double[]> samples, String method, String over, String peer) {
        double[] lib = samples.get(method + " " + over);
        double[] other = samples.get(method + " " + peer);
        if (lib == null || other == null) {
            return null;
        }
        double[] r = new double[lib.length];
        for (int i = 0; i < r.length; i++) {
            r[i] = lib[i] / other[i];
        }
        return summary(r);
    }

    private void warmUp(Op op) throws Exception {
        int calls = 1;
        long spent;
        do {
            long start = System.nanoTime();
            sink += op.run(calls);
            spent = System.nanoTime() - start;
            calls *= 2;
        } while (spent < batchNs / 8 && calls < (1 << 28));
        long end = System.nanoTime() + warmupNs;
        long batchCalls = Math.max(1, (long) ((double) batchNs * calls / 2 / Math.max(spent, 1)));
        do {
            long start = System.nanoTime();
            sink += op.run((int) Math.min(batchCalls, Integer.MAX_VALUE));
            spent = System.nanoTime() - start;
            batchCalls = Math.max(1, (long) ((double) batchNs * batchCalls / Math.max(spent, 1)));
        } while (System.nanoTime() < end);
        op.batch = (int) Math.min(batchCalls, Integer.MAX_VALUE);
    }

    static double quantile(double[] sorted, double q) {
        double at = q * (sorted.length - 1);
        int low = (int) Math.floor(at);
        int high = Math.min(low + 1, sorted.length - 1);
        return sorted[low] + (sorted[high] - sorted[low]) * (at - low);
    }

    interface OpForThread {
        Op make(int thread);
    }

    /**
     * Per thread count: {threads, library calls/s, floor calls/s, library
     * calls per CPU-second, floor calls per CPU-second}, medians over the
     * repeats. Calls per CPU-second stay flat while nothing is contended,
     * however busy the machine: other work takes wall time, not thread time.
     */
    private List<double[]> scaling(String method, OpForThread make, Floor floor) throws Exception {
        List<double[]> rows = new ArrayList<>();
        for (int threads : threadCounts) {
            double[][] runs = new double[4][scaleRepeats];
            for (int k = 0; k < scaleRepeats; k++) {
                double[] library = threadRate(make, threads);
                double[] bare = floor.scale(method, threads, scaleMs);
                runs[0][k] = library[0];
                runs[1][k] = bare[0];
                runs[2][k] = library[1];
                runs[3][k] = bare[1];
            }
            double[] row = new double[5];
            row[0] = threads;
            for (int j = 0; j < 4; j++) {
                Arrays.sort(runs[j]);
                row[j + 1] = quantile(runs[j], 0.5);
            }
            rows.add(row);
        }
        return rows;
    }

    /** {calls per second, calls per CPU-second of the threads}. */
    private double[] threadRate(OpForThread make, int threads) throws Exception {
        CyclicBarrier start = new CyclicBarrier(threads + 1);
        long[] counts = new long[threads];
        long[] cpu = new long[threads];
        Throwable[] failure = new Throwable[1];
        AtomicBoolean stop = new AtomicBoolean();
        Thread[] workers = new Thread[threads];
        ThreadMXBean times = ManagementFactory.getThreadMXBean();
        for (int t = 0; t < threads; t++) {
            int index = t;
            Op op = make.make(t);
            workers[t] = new Thread(() -> {
                try {
                    start.await();
                    long cpuStart = times.getCurrentThreadCpuTime();
                    long calls = 0;
                    long r = 0;
                    while (!stop.get()) {
                        r += op.run(64);
                        calls += 64;
                    }
                    cpu[index] = times.getCurrentThreadCpuTime() - cpuStart;
                    counts[index] = calls;
                    sink += r;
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
        Thread.sleep(scaleMs);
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
                throw new IllegalStateException("worker failed", failure[0]);
            }
        }
        return new double[] {total * 1e9 / spent, total * 1e9 / Math.max(totalCpu, 1)};
    }

    // --- Output ----------------------------------------------------------------

    private String report(Map<String, double[]> m, List<double[]> linkType, List<double[]> fileGroup,
                          String jnr, String loadBefore) throws IOException {
        int cores = Runtime.getRuntime().availableProcessors();
        StringWriter text = new StringWriter();
        PrintWriter w = new PrintWriter(text);
        w.printf("Run %s on %s, %d cores; JVM %s %s; %s; load average before %s, after %s.%n",
            Instant.now().toString().replaceAll("\\.\\d+Z$", "Z"), cpuModel(), cores,
            System.getProperty("java.vm.name"), System.getProperty("java.vm.version"), jnr, loadBefore, loadAverage());
        w.printf("%d interleaved rounds, batches of about %d ms after %d ms of warm-up per operation.%n%n",
            rounds, batchNs / 1_000_000, warmupNs / 1_000_000);
        w.println("Nanoseconds per call, median ± half the interquartile range; ratios are medians of the per-round ratios:");
        w.println();
        w.println("| method | library | JDK | jnr-posix | floor | library/JDK | library/jnr-posix | library/floor |");
        w.println("|---|---:|---:|---:|---:|---:|---:|---:|");
        for (String method : METHODS) {
            w.printf("| %s |", method);
            for (String peer : PEERS) {
                w.printf(" %s |", cell(summary(m.get(method + " " + peer))));
            }
            for (int i = 1; i < PEERS.length; i++) {
                w.printf(" %s |", ratio(m, method, "library", PEERS[i]));
            }
            w.println();
        }
        w.println();
        w.println("The same ratios in thread CPU time, which other work on the machine bends less (time a call");
        w.println("spends asleep, as a link creation waiting on the file system's journal, does not count):");
        w.println();
        w.println("| method | library/JDK | library/jnr-posix | library/floor |");
        w.println("|---|---:|---:|---:|");
        for (String method : METHODS) {
            w.printf("| %s |", method);
            for (int i = 1; i < PEERS.length; i++) {
                w.printf(" %s |", ratio(m, method, "library" + CPU, PEERS[i] + CPU));
            }
            w.println();
        }
        w.println();
        w.println("Calls per second from several threads, each on a fixture of its own (×: over one thread;");
        w.println("%: of linear, min(threads, cores) times one thread), and calls per CPU-second of those threads");
        w.println("as a share of one thread's (100% while nothing is contended, whatever else runs on the machine):");
        w.println();
        w.println("| threads | nativeGetLinkType | its floor | per CPU-s | floor's | getFileGroup | its floor | per CPU-s | floor's |");
        w.println("|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
        for (int i = 0; i < linkType.size(); i++) {
            w.printf("| %d |", (int) linkType.get(i)[0]);
            for (List<double[]> rows : List.of(linkType, fileGroup)) {
                double[] a = rows.get(i);
                double[] one = rows.get(0);
                w.printf(" %s | %s | %.0f%% | %.0f%% |", rate(a[1], one[1], a[0], cores), rate(a[2], one[2], a[0], cores),
                    100 * a[3] / one[3], 100 * a[4] / one[4]);
            }
            w.println();
        }
        w.println();
        w.println("Targets:");
        w.println();
        for (String method : METHODS) {
            if (m.get(method + " library") == null) {
                continue;
            }
            double limit = method.equals("getUmask") ? 1.20 : NO_CONVERSION.contains(method) ? 1.15 : 1.30;
            target(w, method + " library/floor", m, method, "floor", limit);
        }
        for (String method : SAME_CALLS_AS_JNR) {
            target(w, method + " library/jnr-posix", m, method, "jnr-posix", 1.00);
        }
        target(w, "nativeGetLinkType library/JDK", m, "nativeGetLinkType", "JDK", 0.50);
        double[] bound = ratioSummary(m, "nativeGetLinkType", "floor", "JDK");
        if (bound != null) {
            w.printf("  (floor/JDK %.3f: the share of the JDK's time that the two lstat calls alone take here)%n", bound[0]);
        }
        for (int i = 0; i < linkType.size(); i++) {
            scalingTarget(w, "nativeGetLinkType", linkType, i, cores);
            scalingTarget(w, "getFileGroup", fileGroup, i, cores);
        }
        w.flush();
        return text.toString();
    }

    private static void target(PrintWriter w, String what, Map<String, double[]> m, String method, String peer,
                               double limit) {
        double[] r = ratioSummary(m, method, peer);
        if (r == null) {
            w.printf("- %s ≤ %.2f: not measured%n", what, limit);
            return;
        }
        double[] cpu = ratioSummary(m, method, "library" + CPU, peer + CPU);
        w.printf("- %s ≤ %.2f: %.3f (quartiles %.3f–%.3f; in CPU time %.3f), %s%n", what, limit, r[0], r[1], r[2],
            cpu[0], r[0] <= limit ? "met" : "MISSED");
    }

    private static void scalingTarget(PrintWriter w, String method, List<double[]> rows, int i, int cores) {
        double threads = rows.get(i)[0];
        if (threads > cores) {
            return;
        }
        double efficiency = rows.get(i)[1] / (rows.get(0)[1] * threads / rows.get(0)[0]);
        double floorEfficiency = rows.get(i)[2] / (rows.get(0)[2] * threads / rows.get(0)[0]);
        w.printf("- %s from %d threads ≥ 0.80 of linear: %.2f, %s (floor %.2f; per CPU-second %.2f, floor %.2f)%n",
            method, (int) threads, efficiency, efficiency >= 0.8 ? "met" : "MISSED", floorEfficiency,
            rows.get(i)[3] / rows.get(0)[3], rows.get(i)[4] / rows.get(0)[4]);
    }

    private static String rate(double value, double one, double threads, int cores) {
        return String.format("%.3gM ×%.1f %.0f%%", value / 1e6, value / one, 100 * value / (one * Math.min(threads, cores)));
    }

    private static String cell(double[] v) {
        if (v == null) {
            return "—";
        }
        String median = v[0] < 100 ? String.format("%.1f", v[0]) : String.format("%.0f", v[0]);
        return String.format("%s ±%.1f%%", median, 50 * (v[2] - v[1]) / v[0]);
    }

    private static String ratio(Map<String, double[]> m, String method, String over, String peer) {
        double[] r = ratioSummary(m, method, over, peer);
        return r == null ? "—" : String.format("%.2f", r[0]);
    }

    /** chart.dat and scaling.dat for gnuplot, results.tsv for anyone. */
    private void writeData(Map<String, double[]> m, List<double[]> linkType, List<double[]> fileGroup)
            throws IOException {
        StringBuilder tsv = new StringBuilder("method\tpeer\tmedian_ns\tp25_ns\tp75_ns\tmedian_cpu_ns\n");
        StringBuilder chart = new StringBuilder("method");
        for (String peer : PEERS) {
            chart.append('\t').append(peer);
        }
        chart.append('\n');
        for (String method : METHODS) {
            chart.append(method);
            for (String peer : PEERS) {
                double[] v = summary(m.get(method + " " + peer));
                chart.append('\t').append(v == null ? "?" : String.format("%.3f", v[0]));
                if (v != null) {
                    double[] c = summary(m.get(method + " " + peer + CPU));
                    tsv.append(String.format("%s\t%s\t%.3f\t%.3f\t%.3f\t%.3f%n", method, peer, v[0], v[1], v[2], c[0]));
                }
            }
            chart.append('\n');
        }
        StringBuilder scaling = new StringBuilder("threads\tlinktype_library\tlinktype_floor\tfilegroup_library"
            + "\tfilegroup_floor\tlinktype_library_cpu\tlinktype_floor_cpu\tfilegroup_library_cpu\tfilegroup_floor_cpu\n");
        for (int i = 0; i < linkType.size(); i++) {
            double[] a = linkType.get(i);
            double[] b = fileGroup.get(i);
            scaling.append(String.format("%d\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f\t%.0f%n", (int) a[0], a[1], a[2], b[1], b[2],
                a[3], a[4], b[3], b[4]));
        }
        Files.writeString(out.resolve("results.tsv"), tsv);
        Files.writeString(out.resolve("chart.dat"), chart);
        Files.writeString(out.resolve("scaling.dat"), scaling);
    }

    private static String loadAverage() {
        try {
            String[] f = Files.readString(Paths.get("/proc/loadavg")).trim().split(" ");
            return f[0] + " " + f[1] + " " + f[2];
        } catch (IOException e) {
            return "unknown";
        }
    }

    private static String cpuModel() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/cpuinfo"))) {
                if (line.startsWith("model name")) {
                    return line.substring(line.indexOf(':') + 1).trim();
                }
            }
        } catch (IOException e) {
            // fall through
        }
        return System.getProperty("os.arch");
    }

    // --- The floor program -----------------------------------------------------

    /** The CPU the calling thread last ran on, -1 if unknown (field 39 of its stat file). */
    static int currentCpu() {
        try {
            String stat = Files.readString(Paths.get("/proc/thread-self/stat"));
            String[] f = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
            return Integer.parseInt(f[36]);
        } catch (IOException | RuntimeException e) {
            return -1;
        }
    }

    /** The C floor program as a child, answering one request at a time. */
    static final class Floor {
        private final Process process;
        private final BufferedWriter in;
        private final BufferedReader answers;

        Floor(String program, Path fixture) throws IOException {
            if (program == null) {
                throw new IllegalArgumentException("--floor=PROGRAM is required");
            }
            process = new ProcessBuilder(program, fixture.toString())
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            in = new BufferedWriter(new OutputStreamWriter(process.getOutputStream(), StandardCharsets.US_ASCII));
            answers = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.US_ASCII));
        }

        private List<String> ask(String request) throws IOException {
            in.write(request);
            in.write('\n');
            in.flush();
            List<String> lines = new ArrayList<>();
            for (String line = answers.readLine(); !".".equals(line); line = answers.readLine()) {
                if (line == null) {
                    throw new IOException("the floor program stopped on \"" + request + "\"");
                }
                lines.add(line);
            }
            return lines;
        }

        void calibrate(long batchNs) throws IOException {
            ask("c " + batchNs);
        }

        /** {ns, CPU ns} per call of one batch of the floor's operation for `method`. */
        double[] batch(String method) throws IOException {
            // On the CPU this thread last ran on, which is idle while it waits for the answer.
            String[] f = ask("b " + method + " " + currentCpu()).get(0).split(" ");
            return new double[] {Double.parseDouble(f[0]), Double.parseDouble(f[1])};
        }

        /** {calls per second, calls per CPU-second of the threads}. */
        double[] scale(String method, int threads, long ms) throws IOException {
            String[] f = ask("t " + method + " " + threads + " " + ms).get(0).split(" ");
            return new double[] {Double.parseDouble(f[0]), Double.parseDouble(f[1])};
        }

        void close() throws IOException, InterruptedException {
            in.write("q\n");
            in.flush();
            if (process.waitFor() != 0) {
                throw new IllegalStateException("the floor program exited with " + process.exitValue());
            }
        }
    }
}
