package com.qel.yoz.common.core.utils.bench;

import com.qel.yoz.common.core.utils.NativeUtils;
import com.qel.yoz.common.core.utils.bench.PerCall.Figure;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.List;
import java.util.Map;

/**
 * The per-call table and its targets, in Markdown. Every entry of the table
 * has a target over its floor, tighter where its signature converts no string
 * (no String parameter, no String answer), and one over jnr-posix where
 * jnr-posix makes the same system calls (its benchmark is named as the entry).
 */
final class Report {
    /** Over the floor, the entries whose limit is their own rather than their signature's. */
    static final Map<String, Double> OWN_FLOOR_LIMIT = Map.of("getUmask", 1.20);
    /** Over the JDK's closest equivalent: the entries with a target there. */
    static final Map<String, Double> JDK_LIMIT = Map.of("nativeGetLinkType", 0.50);
    private static final List<String> PEERS = List.copyOf(PerCall.PEERS.keySet());

    private final StringBuilder out = new StringBuilder();
    private final StringBuilder targets = new StringBuilder();

    private Report() {
    }

    /** The settings, the figures per call and per allocation, then the targets of every entry. */
    static String write(PerCall.Settings settings, List<String> entries, Map<String, Map<String, Figure>> perCall) {
        List<String> unknown = targetsNamingNoEntry(entries);
        if (!unknown.isEmpty()) {
            throw new IllegalStateException(String.join("; ", unknown));
        }
        Report r = new Report();
        r.line(settings.describe() + ".");
        r.line("");
        r.perCall(perCall);
        r.allocation(perCall);
        for (String entry : entries) {
            r.entryTargets(entry, perCall.getOrDefault(entry, Map.of()));
        }
        r.line("Targets per call:");
        r.line("");
        r.out.append(r.targets).append('\n');
        return r.out.toString();
    }

    /** A fault for every entry a target of its own names that is not an entry of the table. */
    static List<String> targetsNamingNoEntry(Collection<String> entries) {
        List<String> faults = new ArrayList<>();
        for (Map<String, Double> own : List.of(OWN_FLOOR_LIMIT, JDK_LIMIT)) {
            for (String name : own.keySet()) {
                if (!entries.contains(name)) {
                    faults.add("Report has a target for " + name + ", which is no entry of the table");
                }
            }
        }
        return faults;
    }

    /** library/floor: the entry's own limit, or its signature's. */
    static double floorLimit(String entry) {
        Double own = OWN_FLOOR_LIMIT.get(entry);
        return own != null ? own : convertsAString(entry) ? 1.30 : 1.15;
    }

    private static boolean convertsAString(String entry) {
        for (Method m : NativeUtils.class.getDeclaredMethods()) {
            if (Modifier.isNative(m.getModifiers()) && m.getName().equals(entry)) {
                return m.getReturnType() == String.class || Arrays.asList(m.getParameterTypes()).contains(String.class);
            }
        }
        throw new IllegalStateException("NativeUtils declares no native method " + entry);
    }

    private void line(String text) {
        out.append(text).append('\n');
    }

    private void perCall(Map<String, Map<String, Figure>> m) {
        line("Nanoseconds per call: the JMH score ± its 99.9% confidence half-width. A ratio is the quotient of two");
        line("benchmarks' scores from this run (each in forks of its own, the peers of one method one after another);");
        line("its ± adds the two relative errors in quadrature. The floor is a benchmark of its own in the same run:");
        line("one JNI function per method that makes exactly the library's system calls on paths converted to bytes");
        line("before measuring, so library/floor is what the library's string conversions and its own code add to");
        line("the JNI transition and the system calls; library − floor is the same in nanoseconds.");
        line("");
        line("| method | library | JDK | jnr-posix | floor | library/JDK | library/jnr-posix | library/floor"
            + " | library − floor |");
        line("|---|---:|---:|---:|---:|---:|---:|---:|---:|");
        for (Map.Entry<String, Map<String, Figure>> method : m.entrySet()) {
            if (method.getKey().equals("emptyJniCall")) {
                continue;
            }
            StringBuilder row = new StringBuilder("| " + method.getKey() + " |");
            for (String peer : PEERS) {
                Figure f = method.getValue().get(peer);
                row.append(' ').append(f == null ? "—" : nanos(f)).append(" |");
            }
            for (String peer : PEERS.subList(1, PEERS.size())) {
                double[] q = ratio(method.getValue(), "library", peer);
                row.append(' ').append(q == null ? "—" : String.format("%.3f ±%.3f", q[0], q[1])).append(" |");
            }
            row.append(' ').append(difference(method.getValue(), "library", "floor")).append(" |");
            line(row.toString());
        }
        Figure empty = m.get("emptyJniCall").get("floor");
        line("");
        line(String.format("A JNI function that makes no system call takes %s here: every floor above includes that",
            nanos(empty)));
        line("transition, which the library pays too.");
        line("");
    }

    private void allocation(Map<String, Map<String, Figure>> m) {
        line("Bytes allocated on the Java heap per call (`-prof gc`, gc.alloc.rate.norm, ± its 99.9% half-width):");
        line("");
        line("| method | library | JDK | jnr-posix | floor |");
        line("|---|---:|---:|---:|---:|");
        for (Map.Entry<String, Map<String, Figure>> method : m.entrySet()) {
            StringBuilder row = new StringBuilder("| " + method.getKey() + " |");
            for (String peer : PEERS) {
                Figure f = method.getValue().get(peer);
                row.append(' ').append(f == null ? "—" : bytes(f)).append(" |");
            }
            line(row.toString());
        }
        line("");
    }

    private void entryTargets(String entry, Map<String, Figure> peers) {
        if (!peers.containsKey("library") || !peers.containsKey("floor")) {
            throw new IllegalStateException("no library or no floor figure for the entry " + entry);
        }
        target(entry + " library/floor", ratio(peers, "library", "floor"), floorLimit(entry));
        if (PerCall.benchmarksOf(JnrPosixCalls.class).contains(entry)) {
            target(entry + " library/jnr-posix", ratio(peers, "library", "jnr-posix"), 1.00);
        }
        Double jdk = JDK_LIMIT.get(entry);
        if (jdk != null) {
            target(entry + " library/JDK", ratio(peers, "library", "JDK"), jdk);
            double[] bound = ratio(peers, "floor", "JDK");
            targets.append(String.format("  (floor/JDK %.3f ±%.3f: the share of the JDK's time that the floor's"
                + " system calls and one JNI transition alone take here)%n", bound[0], bound[1]));
        }
    }

    private void target(String what, double[] ratio, double limit) {
        targets.append(String.format("- %s ≤ %.2f: %.3f ±%.3f, %s%n", what, limit, ratio[0], ratio[1],
            ratio[0] <= limit ? "met" : "MISSED"));
    }

    /** {quotient, its error} of two peers' scores, errors added relatively in quadrature; null if one is absent. */
    static double[] ratio(Map<String, Figure> peers, String over, String under) {
        Figure a = peers.get(over);
        Figure b = peers.get(under);
        if (a == null || b == null) {
            return null;
        }
        double q = a.ns() / b.ns();
        double relative = Math.hypot(finite(a.nsError()) / a.ns(), finite(b.nsError()) / b.ns());
        return new double[] {q, q * relative};
    }

    private static String difference(Map<String, Figure> peers, String over, String under) {
        Figure a = peers.get(over);
        Figure b = peers.get(under);
        if (a == null || b == null) {
            return "—";
        }
        return String.format("%.0f ±%.0f ns", a.ns() - b.ns(), Math.hypot(finite(a.nsError()), finite(b.nsError())));
    }

    private static double finite(double error) {
        return Double.isFinite(error) ? error : 0;
    }

    private static String nanos(Figure f) {
        String format = f.ns() < 100 ? "%.1f" : "%.0f";
        return String.format(format + " ±" + format + " ns", f.ns(), finite(f.nsError()));
    }

    private static String bytes(Figure f) {
        return String.format("%.1f ±%.1f", Math.max(0, f.bytes()), finite(f.bytesError()));
    }
}
