package com.qel.yoz.common.core.utils.bench;

import com.qel.yoz.common.core.utils.bench.PerCall.Figure;
import com.qel.yoz.common.core.utils.bench.Scaling.Point;

import java.util.List;
import java.util.Map;

/** The table of every figure and target, in Markdown. */
final class Report {
    /** Methods that convert no string: their floor target is tighter. */
    private static final List<String> NO_CONVERSION = List.of("isAdministrator", "getUmask", "setUmask");
    /** Where jnr-posix makes the same system calls as the library. */
    private static final List<String> SAME_CALLS_AS_JNR = List.of(
        "nativeGetLinkType", "nativeGetLinkTarget", "isAdministrator", "createSymlink", "setUmask",
        "getFileGroup", "getEffectiveGroup");
    private static final List<String> PEERS = List.copyOf(PerCall.PEERS.keySet());

    private final StringBuilder out = new StringBuilder();
    private final StringBuilder targets = new StringBuilder();

    private Report() {
    }

    /** The whole table: run facts, per call, allocation, scaling, first call, then the targets. */
    static String write(String runFacts, PerCall.Settings settings, Map<String, Map<String, Figure>> perCall,
                        Map<String, List<Point>> scaling, int cores, String coldStart, List<ColdStart.Row> coldRows) {
        Report r = new Report();
        r.line(runFacts);
        r.line(settings.describe() + ".");
        r.line("");
        r.perCall(perCall);
        r.allocation(perCall);
        for (Map.Entry<String, List<Point>> method : scaling.entrySet()) {
            r.scalingTargets(method.getKey(), method.getValue(), cores);
        }
        r.scaling(scaling, cores);
        r.out.append(coldStart).append('\n');
        r.targets.append(ColdStart.targets(coldRows));
        r.line("Targets:");
        r.line("");
        r.out.append(r.targets);
        return r.out.toString();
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
            StringBuilder row = new StringBuilder("| " + shown(method.getKey()) + " |");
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
            libraryTargets(method.getKey(), method.getValue());
        }
        Figure empty = m.get("emptyJniCall").get("floor");
        line("");
        line(String.format("A JNI function that makes no system call takes %s here: every floor above includes that",
            nanos(empty)));
        line("transition (the library pays it too), which a floor made of bare system calls would leave out.");
        line("");
    }

    private void allocation(Map<String, Map<String, Figure>> m) {
        line("Bytes allocated on the Java heap per call (`-prof gc`, gc.alloc.rate.norm, ± its 99.9% half-width):");
        line("");
        line("| method | library | JDK | jnr-posix | floor |");
        line("|---|---:|---:|---:|---:|");
        for (Map.Entry<String, Map<String, Figure>> method : m.entrySet()) {
            StringBuilder row = new StringBuilder("| " + shown(method.getKey()) + " |");
            for (String peer : PEERS) {
                Figure f = method.getValue().get(peer);
                row.append(' ').append(f == null ? "—" : bytes(f)).append(" |");
            }
            line(row.toString());
        }
        line("");
    }

    private void libraryTargets(String method, Map<String, Figure> peers) {
        if (!peers.containsKey("library")) {
            return;
        }
        double floorLimit = method.equals("getUmask") ? 1.20 : NO_CONVERSION.contains(method) ? 1.15 : 1.30;
        target(method + " library/floor", ratio(peers, "library", "floor"), floorLimit);
        if (SAME_CALLS_AS_JNR.contains(method)) {
            target(method + " library/jnr-posix", ratio(peers, "library", "jnr-posix"), 1.00);
        }
        if (method.equals("nativeGetLinkType")) {
            target(method + " library/JDK", ratio(peers, "library", "JDK"), 0.50);
            double[] bound = ratio(peers, "floor", "JDK");
            targets.append(String.format("  (floor/JDK %.3f ±%.3f: the share of the JDK's time that the two lstat"
                + " calls and one JNI transition alone take here)%n", bound[0], bound[1]));
        }
    }

    private void target(String what, double[] ratio, double limit) {
        targets.append(String.format("- %s ≤ %.2f: %.3f ±%.3f, %s%n", what, limit, ratio[0], ratio[1],
            ratio[0] <= limit ? "met" : "MISSED"));
    }

    private void scaling(Map<String, List<Point>> scaling, int cores) {
        line("Calls per second from several threads, each on a fixture of its own, beside the floor's JNI functions");
        line("from as many threads (×: over one thread; %: of linear, min(threads, cores) times one thread), and");
        line("calls per CPU-second of those threads as a share of one thread's (100% while nothing is contended,");
        line("whatever else runs on the machine):");
        line("");
        StringBuilder head = new StringBuilder("| threads |");
        StringBuilder rule = new StringBuilder("|---:|");
        for (String method : scaling.keySet()) {
            head.append(' ').append(method).append(" | its floor | per CPU-s | floor's |");
            rule.append("---:|---:|---:|---:|");
        }
        line(head.toString());
        line(rule.toString());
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
            line(row.toString());
        }
        line("");
    }

    private void scalingTargets(String method, List<Point> points, int cores) {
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

    /** The table's name of a benchmark method. */
    static String shown(String method) {
        return method.equals("getUmaskTwoCalls") ? "getUmask.twoCalls" : method;
    }

    private static String nanos(Figure f) {
        String format = f.ns() < 100 ? "%.1f" : "%.0f";
        return String.format(format + " ±" + format + " ns", f.ns(), finite(f.nsError()));
    }

    private static String bytes(Figure f) {
        return String.format("%.1f ±%.1f", Math.max(0, f.bytes()), finite(f.bytesError()));
    }

    private static String rate(double value, double one, double threads, int cores) {
        return String.format("%.3gM ×%.1f %.0f%%", value / 1e6, value / one,
            100 * value / (one * Math.min(threads, cores)));
    }
}
