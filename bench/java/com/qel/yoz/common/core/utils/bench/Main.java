package com.qel.yoz.common.core.utils.bench;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * The per-call benchmarks on JMH, then their table.
 *
 *   Main --env=BUILD/bench.env --table=FILE [--quick]
 *
 * --quick runs every benchmark briefly, its forks under -Xcheck:jni: it shows
 * that everything works and measures nothing worth reading.
 */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> options = Options.parse(args);
        BuildFacts build = BuildFacts.of(options);
        boolean quick = options.containsKey("quick");
        // The forks write their fixtures where this JVM writes its temporary files.
        List<String> forkOptions = new ArrayList<>(List.of(
            "-Dnativeutils.library.path=" + build.get("library"),
            "-D" + Floor.PATH_PROPERTY + "=" + build.get("floor"),
            "-Djava.io.tmpdir=" + System.getProperty("java.io.tmpdir")));
        if (quick) {
            forkOptions.add("-Xcheck:jni");
        }
        forkOptions.addAll(Options.nativeAccessAndUnsafe());
        PerCall.Settings settings = quick ? PerCall.Settings.quick(forkOptions) : PerCall.Settings.full(forkOptions);
        List<String> entries = build.entryNames();
        Map<String, Map<String, PerCall.Figure>> perCall = PerCall.measure(settings, PerCall.benchmarks(entries));
        Options.writeTable(options, Report.write(settings, entries, perCall));
    }
}
