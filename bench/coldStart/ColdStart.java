package com.qel.yoz.common.core.utils.bench;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The first call from a new JVM: whole-process wall time of small programs,
 * each with its main class in a jar of its own, started in interleaved rounds
 * by the coldstart driver. Each program's figure is its median wall time; its
 * ratio is the median over the rounds of its time over the java.nio program's
 * time in the same round.
 */
public final class ColdStart {

    /** One program: what it shows, its target over java.nio (0: none), and the answer it must print. */
    record Program(String name, String label, double target, String answer, List<String> command) {
    }

    /**
     * A program's figures: median wall time, the summary of its per-round ratios, the median of its
     * per-round ratios of CPU time (user and system), and the classes its JVM loads, all and those not
     * from the JDK's shared archive.
     */
    record Row(Program program, double medianMs, double[] ratio, double cpuRatio, int classes,
               int classesOutsideArchive) {
    }

    static final String BASELINE = "nio";

    /** Rounds of a full run: at least 41 pairs, and a median that a busy machine moves less. */
    static final int ROUNDS = 61;

    private ColdStart() {
    }

    /**
     * The programs, the java.nio one first; on JDKs that ask for it, each grants native access, and each
     * has the temporary folder of this JVM (where the bundled library is extracted). The options given go
     * before the program's own.
     */
    static List<Program> programs(BuildFacts build, String java, List<String> options) {
        String nativeJar = build.get("jar");
        String libraryFirst = build.get("start_library_jar") + ":" + nativeJar;
        List<Program> programs = new ArrayList<>();
        programs.add(new Program(BASELINE,
            "java.nio: `Files.isSymbolicLink`, then `unix:dev,ino` of \"/\" and \"/..\" (no library)", 0, "2",
            command(java, options, List.of("-cp", build.get("start_nio_jar"), "NioFirstCall"))));
        programs.add(new Program("library-path", "the library, `-Dnativeutils.library.path`", 1.05, "2",
            command(java, options, List.of("-Dnativeutils.library.path=" + build.get("library"), "-cp", libraryFirst,
                "LibraryFirstCall"))));
        programs.add(new Program("bundled", "the library, bundled in the jar (extracted)", 1.10, "2",
            command(java, options, List.of("-cp", libraryFirst, "LibraryFirstCall"))));
        programs.add(new Program("jnr-posix", "jnr-posix " + build.get("jnr_version")
            + ": `POSIXFactory.getNativePOSIX().lstat` of \"/\" and \"/..\"", 0, "2",
            command(java, options, List.of("-cp", build.get("start_jnr_jar") + ":" + build.get("jnr_class_path"),
                "JnrPosixFirstCall"))));
        programs.add(new Program("platform",
            "the platform pick alone: `NativeUtils.Library.platform()`, no library loaded", 0, null,
            command(java, options, List.of("-cp", build.get("start_platform_jar") + ":" + nativeJar, "PlatformPick"))));
        return programs;
    }

    /** The JVM given is the one running this class. */
    private static List<String> command(String java, List<String> options, List<String> arguments) {
        List<String> command = new ArrayList<>();
        command.add(java);
        command.addAll(Options.nativeAccess());
        command.add("-Djava.io.tmpdir=" + System.getProperty("java.io.tmpdir"));
        command.addAll(options);
        command.addAll(arguments);
        return command;
    }

    /** Runs the driver for the given number of rounds and summarises every program. */
    static List<Row> measure(BuildFacts build, List<Program> programs, int rounds) throws IOException,
            InterruptedException {
        List<String> command = new ArrayList<>(List.of(build.get("coldstart"), String.valueOf(rounds), "13"));
        for (Program p : programs) {
            command.add("--");
            command.add(p.name());
            command.addAll(p.command());
        }
        Map<String, double[]> wallNs = new LinkedHashMap<>();
        Map<String, double[]> cpuNs = new LinkedHashMap<>();
        for (Program p : programs) {
            wallNs.put(p.name(), new double[rounds]);
            cpuNs.put(p.name(), new double[rounds]);
        }
        Process driver = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try (BufferedReader lines = new BufferedReader(
                new InputStreamReader(driver.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = lines.readLine(); line != null; line = lines.readLine()) {
                String[] f = line.split("\t", 5);
                Program p = find(programs, f[0]);
                if (p.answer() != null && !p.answer().equals(f[4])) {
                    throw new IllegalStateException(p.name() + " printed \"" + f[4] + "\", not " + p.answer());
                }
                int round = Integer.parseInt(f[1]);
                wallNs.get(f[0])[round] = Double.parseDouble(f[2]);
                cpuNs.get(f[0])[round] = Double.parseDouble(f[3]);
            }
        }
        if (driver.waitFor() != 0) {
            throw new IllegalStateException("the coldstart driver failed (exit " + driver.exitValue() + ")");
        }
        List<Row> rows = new ArrayList<>();
        for (Program p : programs) {
            double[] own = wallNs.get(p.name());
            double[] wallRatios = ratios(own, wallNs.get(BASELINE));
            double[] cpuRatios = ratios(cpuNs.get(p.name()), cpuNs.get(BASELINE));
            int[] classes = classesLoaded(p);
            rows.add(new Row(p, Stats.median(own) / 1e6, Stats.summary(wallRatios), Stats.median(cpuRatios),
                classes[0], classes[1]));
        }
        return rows;
    }

    /** Round by round, the first figure over the second. */
    private static double[] ratios(double[] over, double[] under) {
        double[] r = new double[over.length];
        for (int i = 0; i < r.length; i++) {
            r[i] = over[i] / under[i];
        }
        return r;
    }

    /** {classes loaded, of them not from the shared archive}: one more, untimed run with -Xlog:class+load. */
    private static int[] classesLoaded(Program p) throws IOException, InterruptedException {
        // A name that does not exist yet: the JVM would keep an existing file as "NAME.0".
        Path dir = Files.createTempDirectory("nativeutils-class-load-");
        Path log = dir.resolve("class-load.log");
        try {
            List<String> command = new ArrayList<>(p.command());
            command.add(1, "-Xlog:class+load:file=" + log);
            Process run = new ProcessBuilder(command).redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            if (run.waitFor() != 0) {
                throw new IllegalStateException(p.name() + " failed under -Xlog:class+load");
            }
            int all = 0;
            int outside = 0;
            for (String line : Files.readAllLines(log)) {
                if (line.contains(" source: ")) {
                    all++;
                    if (!line.contains("source: shared objects file")) {
                        outside++;
                    }
                }
            }
            return new int[] {all, outside};
        } finally {
            Files.deleteIfExists(log);
            Files.delete(dir);
        }
    }

    private static Program find(List<Program> programs, String name) {
        for (Program p : programs) {
            if (p.name().equals(name)) {
                return p;
            }
        }
        throw new IllegalStateException("the driver names an unknown program " + name);
    }

    /** The table, in Markdown. */
    static String table(List<Row> rows, int rounds) {
        String java = "JDK " + System.getProperty("java.runtime.version");
        StringBuilder t = new StringBuilder();
        t.append(String.format("First call from a new JVM (%s): whole-process wall time, %d interleaved rounds (each round%n"
            + "starts every program once, in a shuffled order, after one untimed round); each program's main class%n"
            + "is in a jar of its own. A ratio is the median of the per-round ratios over the java.nio program of%n"
            + "the same round, with their quartiles; \"in CPU time\" is the same median for the user and system%n"
            + "time of the processes, which other work on the machine bends less (the targets are on wall time).%n"
            + "The classes are counted in one more, untimed run with -Xlog:class+load:%n%n", java, rounds));
        t.append("| the first call through | wall (median) | over java.nio (median of pair ratios) | quartiles"
            + " | in CPU time | classes loaded | not from the CDS archive |\n");
        t.append("|---|---:|---:|---:|---:|---:|---:|\n");
        for (Row r : rows) {
            t.append(String.format("| %s | %.1f ms | %.3f | %.3f–%.3f | %.3f | %d | %d |%n", r.program().label(),
                r.medianMs(), r.ratio()[0], r.ratio()[1], r.ratio()[2], r.cpuRatio(), r.classes(),
                r.classesOutsideArchive()));
        }
        return t.toString();
    }

    /** One line per target, met or MISSED. */
    static String targets(List<Row> rows) {
        StringBuilder t = new StringBuilder("Targets of the first call:\n\n");
        for (Row r : rows) {
            double target = r.program().target();
            if (target > 0) {
                t.append(String.format("- first call, %s, over java.nio ≤ %.2f: %.3f (quartiles %.3f–%.3f), %s%n",
                    r.program().label(), target, r.ratio()[0], r.ratio()[1], r.ratio()[2],
                    r.ratio()[0] <= target ? "met" : "MISSED"));
            }
        }
        return t.toString();
    }

    /**
     * {@code ColdStart --env=BUILD/bench.env --table=FILE [--quick]}. --quick runs a few rounds, each
     * program under -Xcheck:jni: it shows that everything works and measures nothing worth reading.
     */
    public static void main(String[] args) throws Exception {
        Map<String, String> options = Options.parse(args);
        BuildFacts build = BuildFacts.of(options);
        boolean quick = options.containsKey("quick");
        int rounds = quick ? 3 : ROUNDS;
        List<Program> programs = programs(build, Options.javaOfThisVm(), quick ? List.of("-Xcheck:jni") : List.of());
        List<Row> rows = measure(build, programs, rounds);
        Options.writeTable(options, table(rows, rounds) + "\n" + targets(rows) + "\n");
    }
}
