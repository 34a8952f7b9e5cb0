package com.qel.yoz.common.core.utils.stress;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.util.List;
import java.util.concurrent.CyclicBarrier;

/**
 * Many threads calling every native method at once from a cold start, every
 * answer checked. Properties: stress.seconds (20), stress.threads (64),
 * stress.seed. Exits 1 on any wrong answer.
 */
public final class Stress {

    private Stress() {
    }

    public static void main(String[] args) throws Exception {
        long seconds = Long.getLong("stress.seconds", 20);
        int threads = Integer.getInteger("stress.threads", 64);
        long seed = Long.getLong("stress.seed", System.nanoTime());
        System.out.printf("stress: %d threads, %d s, seed %d, default charset %s%n",
            threads, seconds, seed, java.nio.charset.Charset.defaultCharset());

        StressFixture fixture = new StressFixture("nativeutils-stress");
        Workload workload = new Workload(fixture);
        System.out.println(fixture.tmpfs == null
            ? "stress: no tmpfs of its own (run it through inMountNamespace.sh for one)"
            : "stress: own tmpfs mounted at " + fixture.tmpfs);
        // Loading the class loads the library but makes no call: the caches stay empty.
        Class.forName(NativeUtils.class.getName(), true, Stress.class.getClassLoader());

        CyclicBarrier start = new CyclicBarrier(threads);
        List<Thread> callers = workload.startCallers(threads, seed, caller -> {
            start.await();
            long deadline = System.nanoTime() + seconds * 1_000_000_000L;
            workload.firstCall(caller);
            while (System.nanoTime() < deadline) {
                workload.randomCall(caller);
            }
        });
        Workload.joinAll(callers);
        workload.checkRaceResults();

        NativeUtils.setUmask(fixture.originalUmask);
        int umaskAfter = StressFixture.umaskNow();
        workload.printCalls("calls per method:");
        fixture.delete();
        if (umaskAfter != fixture.originalUmask) {
            System.out.println("umask not restored: 0" + Integer.toOctalString(umaskAfter));
            System.exit(1);
        }
        System.exit(workload.wrong.sum() == 0 ? 0 : 1);
    }
}
