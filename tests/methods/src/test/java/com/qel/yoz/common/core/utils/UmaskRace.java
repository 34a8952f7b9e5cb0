package com.qel.yoz.common.core.utils;

import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Readers, one writer toggling the mask between 022 and 077 and one thread making directories, all at
 * once, in a JVM that has no descriptor left: every answer must be a mask the writer set, its last one
 * stays in force, and no directory gets group or other write. A fixed number of calls each. Answers
 * "ok" or what went wrong; run by {@link Child} in a JVM of a low descriptor limit.
 */
final class UmaskRace {
    private static final int READERS = 4;
    private static final int READS = 5000;
    private static final int TOGGLES = 5001; // the last sets 077
    private static final int DIRECTORIES = 1000;

    private final AtomicLong strangeReads = new AtomicLong();
    private final AtomicLong strangeSets = new AtomicLong();
    private final AtomicLong exposed = new AtomicLong();
    private final AtomicLong failedDirectories = new AtomicLong();
    private final CountDownLatch start = new CountDownLatch(1);
    private final File directory;

    private UmaskRace(File parent) {
        directory = new File(parent, "d");
    }

    static String run(String parent) {
        try {
            return new UmaskRace(new File(parent)).race();
        } catch (IOException | InterruptedException e) {
            return "failed: " + e;
        }
    }

    private String race() throws IOException, InterruptedException {
        NativeUtils.setUmask(022);
        UmaskRace race = this;
        List<Thread> threads = race.threads();
        // Each path once while descriptors remain: what they load is loaded now.
        race.readOnce();
        race.setOnce(0, 022);
        race.makeOnce();
        List<FileInputStream> taken = new ArrayList<>();
        try {
            try {
                while (true) {
                    taken.add(new FileInputStream("/dev/null"));
                }
            } catch (IOException noneLeft) {
                // the descriptor limit reached
            }
            for (Thread thread : threads) {
                thread.start();
            }
            race.start.countDown();
            for (Thread thread : threads) {
                thread.join();
            }
        } finally {
            for (FileInputStream stream : taken) {
                stream.close();
            }
        }
        int last = NativeUtils.setUmask(022);
        StringBuilder problems = new StringBuilder();
        if (taken.isEmpty()) {
            problems.append("no descriptor could be taken; ");
        }
        append(problems, race.strangeReads.get(), "reads answered a mask nobody set");
        append(problems, race.strangeSets.get(), "changes answered a mask nobody set");
        append(problems, race.exposed.get(), "directories got group or other write");
        append(problems, race.failedDirectories.get(), "directories could not be made");
        if (last != 077) {
            problems.append("the mask in force afterwards is ").append(Integer.toOctalString(last)).append("; ");
        }
        return problems.length() == 0 ? "ok" : problems.toString();
    }

    private static void append(StringBuilder problems, long count, String what) {
        if (count > 0) {
            problems.append(count).append(' ').append(what).append("; ");
        }
    }

    private void readOnce() {
        int mask = NativeUtils.getUmask();
        if (mask != 022 && mask != 077) {
            strangeReads.incrementAndGet();
        }
    }

    private void setOnce(int i, int before) {
        if (NativeUtils.setUmask(i % 2 == 0 ? 077 : 022) != before) {
            strangeSets.incrementAndGet();
        }
    }

    private void makeOnce() {
        if (!directory.mkdir()) {
            failedDirectories.incrementAndGet();
            return;
        }
        int mode = modeOf(directory);
        if (mode < 0) {
            failedDirectories.incrementAndGet();
        } else if ((mode & 022) != 0) {
            exposed.incrementAndGet();
        }
        if (!directory.delete()) {
            failedDirectories.incrementAndGet();
        }
    }

    private static int modeOf(File file) {
        try {
            return (Integer) java.nio.file.Files.getAttribute(file.toPath(), "unix:mode");
        } catch (IOException e) {
            return -1;
        }
    }

    private List<Thread> threads() {
        List<Thread> threads = new ArrayList<>();
        for (int r = 0; r < READERS; r++) {
            threads.add(new Thread(new Runnable() {
                @Override
                public void run() {
                    await();
                    for (int i = 0; i < READS; i++) {
                        readOnce();
                    }
                }
            }));
        }
        threads.add(new Thread(new Runnable() {
            @Override
            public void run() {
                await();
                setOnce(0, 077);  // after setOnce(0, 022) above, the mask is 077
                for (int i = 1; i < TOGGLES; i++) {
                    setOnce(i, i % 2 == 0 ? 022 : 077);
                }
            }
        }));
        threads.add(new Thread(new Runnable() {
            @Override
            public void run() {
                await();
                for (int i = 0; i < DIRECTORIES; i++) {
                    makeOnce();
                }
            }
        }));
        return threads;
    }

    private void await() {
        try {
            start.await();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
