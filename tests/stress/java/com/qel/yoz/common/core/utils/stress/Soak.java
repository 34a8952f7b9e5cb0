package com.qel.yoz.common.core.utils.stress;

import java.util.List;
import java.util.concurrent.CyclicBarrier;

/**
 * Millions of checked mixed calls in one JVM: resident memory and open file
 * descriptors measured once the process has warmed up and again at the end.
 * Properties: soak.calls (10,000,000), soak.baseline (1,000,000),
 * soak.threads (4), soak.checkRss (true), soak.rssToleranceKiB (2048),
 * soak.settleMillis (6000 when memory is checked, the pause before each reading).
 * Run it with -Xms equal to -Xmx and -XX:+AlwaysPreTouch, so that the Java
 * heap is resident from the start and cannot account for growth.
 * Exits 1 on a wrong answer, a descriptor delta, or resident growth beyond the tolerance.
 */
public final class Soak {

    private Soak() {
    }

    /**
     * Lets the VM's own memory come to rest before a reading: its compilers
     * free their scratch memory only every few seconds.
     */
    private static void settle(long millis) throws InterruptedException {
        System.gc();
        Thread.sleep(millis);
    }

    public static void main(String[] args) throws Exception {
        long total = Long.getLong("soak.calls", 10_000_000);
        long baselineAt = Long.getLong("soak.baseline", 1_000_000);
        int threads = Integer.getInteger("soak.threads", 4);
        boolean checkRss = Boolean.parseBoolean(System.getProperty("soak.checkRss", "true"));
        long toleranceKiB = Long.getLong("soak.rssToleranceKiB", 2048);
        long settleMillis = Long.getLong("soak.settleMillis", checkRss ? 6000 : 0);
        System.out.printf("soak: %,d mixed calls on %d threads, baseline after %,d%n", total, threads, baselineAt);

        StressFixture fixture = new StressFixture("nativeutils-soak");
        Workload workload = new Workload(fixture);
        // The callers pause at the baseline, so that no call holds a descriptor while they are counted.
        CyclicBarrier paused = new CyclicBarrier(threads + 1);
        CyclicBarrier resumed = new CyclicBarrier(threads + 1);
        long firstPhase = baselineAt / threads;
        long secondPhase = (total - firstPhase * threads) / threads;
        long begin = System.nanoTime();
        long lastPhase = total - firstPhase * threads - secondPhase * threads;
        List<Thread> callers = workload.startCallers(threads, 1, caller -> {
            for (long n = 0; n < firstPhase; n++) {
                workload.randomCall(caller);
            }
            paused.await();
            resumed.await();
            long extra = caller.index == 0 ? lastPhase : 0;
            for (long n = 0; n < secondPhase + extra; n++) {
                workload.randomCall(caller);
            }
        });
        paused.await();
        long baselineCalls = firstPhase * threads;
        settle(settleMillis);
        long rssBaseline = StressFixture.residentKiB();
        long fdsBaseline = StressFixture.openDescriptors();
        resumed.await();
        Workload.joinAll(callers);
        double seconds = (System.nanoTime() - begin) / 1e9;
        settle(settleMillis);
        long rssEnd = StressFixture.residentKiB();
        long fdsEnd = StressFixture.openDescriptors();
        workload.checkRaceResults();

        workload.printCalls("native calls per method:");
        System.out.printf("mixed calls: %,d in %.1f s (%,.0f per second)%n", total, seconds, total / seconds);
        System.out.printf("VmRSS: %,d KiB after %,d calls, %,d KiB after %,d: delta %+,d KiB%n",
            rssBaseline, baselineCalls, rssEnd, total, rssEnd - rssBaseline);
        System.out.printf("open descriptors: %d after %,d calls, %d after %,d: delta %+d%n",
            fdsBaseline, baselineCalls, fdsEnd, total, fdsEnd - fdsBaseline);
        fixture.delete();

        boolean ok = workload.wrong.sum() == 0 && fdsEnd == fdsBaseline;
        if (checkRss && Math.abs(rssEnd - rssBaseline) > toleranceKiB) {
            System.out.printf("resident memory moved by more than %,d KiB%n", toleranceKiB);
            ok = false;
        }
        System.exit(ok ? 0 : 1);
    }
}
