package com.qel.yoz.common.core.utils.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.Instant;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * Every benchmark, then the table: per call on JMH, thread scaling, the first
 * call from a new JVM.
 *
 *   Main --env=BUILD/bench.env --out=DIR [--quick]
 *
 * --quick runs every benchmark briefly, its forks under -Xcheck:jni: it shows
 * that everything works and measures nothing worth reading.
 */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> options = Options.parse(args);
        BuildFacts build = BuildFacts.read(Paths.get(options.get("env")));
        Path out = Paths.get(options.get("out"));
        boolean quick = options.containsKey("quick");
        String java = Options.javaOfThisVm();
        String loadBefore = loadAverage();

        List<String> forkOptions = new ArrayList<>(List.of(
            "-Dnativeutils.library.path=" + build.get("library"),
            "-D" + Floor.PATH_PROPERTY + "=" + build.get("floor")));
        if (quick) {
            forkOptions.add("-Xcheck:jni");
        }
        forkOptions.addAll(quietOnNewerJdks());
        PerCall.Settings settings = quick ? PerCall.Settings.quick(forkOptions) : PerCall.Settings.full(forkOptions);
        Map<String, Map<String, PerCall.Figure>> perCall = PerCall.measure(settings);

        int[] threadCounts = quick ? new int[] {1, 2} : new int[] {1, 2, 4, 8, 16};
        Map<String, List<Scaling.Point>> scaling = Scaling.measure(threadCounts, quick ? 50 : 1000, quick ? 1 : 3);

        int rounds = quick ? 3 : ColdStart.ROUNDS;
        List<ColdStart.Row> cold = ColdStart.measure(build, ColdStart.programs(build, java), rounds);
        String version = Options.versionOf(java);

        int cores = Runtime.getRuntime().availableProcessors();
        String facts = String.format("Run %s on %s, %d cores; JVM %s %s; jnr-posix %s; load average before %s, after %s.",
            Instant.now().truncatedTo(ChronoUnit.SECONDS), cpuModel(), cores, System.getProperty("java.vm.name"),
            System.getProperty("java.vm.version"), build.get("jnr_version"), loadBefore, loadAverage());
        String table = Report.write(facts, settings, perCall, scaling, cores,
            ColdStart.table(cold, rounds, version), cold);
        System.out.println();
        System.out.print(table);
        Files.createDirectories(out);
        Files.writeString(out.resolve("table.md"), table);
        System.out.println();
        System.out.println("wrote " + out.resolve("table.md"));
    }

    /** What newer JDKs need so as not to warn about System.load and about JMH's use of Unsafe. */
    static List<String> quietOnNewerJdks() {
        List<String> options = new ArrayList<>();
        int feature = Runtime.version().feature();
        if (feature >= 22) {
            options.add("--enable-native-access=ALL-UNNAMED");
        }
        if (feature >= 24) {
            options.add("--sun-misc-unsafe-memory-access=allow");
        }
        return options;
    }

    private static String loadAverage() {
        try {
            String[] f = Files.readString(Paths.get("/proc/loadavg")).trim().split(" ");
            return String.join(" ", Arrays.copyOf(f, 3));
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
            // No model name: the architecture says enough.
        }
        return System.getProperty("os.arch");
    }
}
