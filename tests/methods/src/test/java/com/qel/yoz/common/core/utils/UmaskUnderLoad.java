package com.qel.yoz.common.core.utils;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.locks.LockSupport;

/**
 * Umask calls under a real-time scheduler and while children start, run by {@link Child} in a JVM that the test
 * started for them (kept on one processor, or with /proc hidden). Each answers "ok", "skipped: why", or what went
 * wrong.
 */
final class UmaskUnderLoad {
    private static final int MASK = 027;

    private UmaskUnderLoad() {
    }

    /** A run that may be interrupted while it waits for its threads. */
    private interface Run {
        String answer() throws InterruptedException;
    }

    private static String answerOf(Run run) {
        try {
            return run.answer();
        } catch (InterruptedException e) {
            return "failed: " + e;
        }
    }

    /**
     * An ordinary thread calls setUmask over and over while a SCHED_FIFO thread of priority 20, on the same one
     * processor (the test keeps the JVM there), calls it too, pausing a little after each call: each of its wakes
     * preempts the holder, now and then while it holds the lock. A waiter that only yielded would never let the
     * holder run again.
     */
    static String realTimeWaiter(int calls) {
        return answerOf(() -> raceWithRealTimeWaiter(calls));
    }

    private static String raceWithRealTimeWaiter(int calls) throws InterruptedException {
        NativeUtils.setUmask(MASK);
        AtomicBoolean waiterDone = new AtomicBoolean();
        AtomicLong holderCalls = new AtomicLong();
        AtomicLong wrongAnswers = new AtomicLong();
        CountDownLatch promoted = new CountDownLatch(1);
        CountDownLatch start = new CountDownLatch(1);
        String[] threadId = new String[1];
        Thread waiter = new Thread(() -> {
            try {
                // "PID/task/TID"
                String self = Files.readSymbolicLink(Paths.get("/proc/thread-self")).toString();
                threadId[0] = self.substring(self.lastIndexOf('/') + 1);
            } catch (IOException e) {
                threadId[0] = "";
            }
            promoted.countDown();
            await(start);
            // Contention needs the holder under way: a real-time thread of another process on this processor (a
            // test running beside this one) may keep it waiting a while.
            while (holderCalls.get() == 0 && !Thread.currentThread().isInterrupted()) {
                LockSupport.parkNanos(1_000_000);
            }
            for (int i = 0; i < calls; i++) {
                if (NativeUtils.setUmask(MASK) != MASK) {
                    wrongAnswers.incrementAndGet();
                }
                LockSupport.parkNanos(20_000);
            }
            waiterDone.set(true);
        });
        Thread holder = new Thread(() -> {
            await(start);
            while (!waiterDone.get()) {
                if (NativeUtils.setUmask(MASK) != MASK) {
                    wrongAnswers.incrementAndGet();
                }
                holderCalls.incrementAndGet();
            }
        });
        waiter.start();
        await(promoted);
        String refused = run("chrt", "-f", "-p", "20", threadId[0]);
        if (!refused.isEmpty()) {
            start.countDown();
            waiter.interrupt();  // no holder comes
            waiter.join();
            return "skipped: real-time priorities are refused here: " + refused;
        }
        holder.start();
        start.countDown();
        waiter.join();
        holder.join();
        if (wrongAnswers.get() > 0) {
            return wrongAnswers.get() + " calls answered another mask than 027";
        }
        return "ok";
    }

    /**
     * One thread reads the mask over and over, by replacing it, while this one starts {@code /bin/sh -c umask}
     * children: each must report the mask in force. The JVM covers /proc itself, since its launcher needs /proc to
     * start: only in a mount namespace other than its parent's, which the test made for it.
     */
    static String childrenWhileReplacing(int children) {
        return answerOf(() -> startChildrenWhileReplacing(children));
    }

    private static String startChildrenWhileReplacing(int children) throws InterruptedException {
        try {
            long parent = ProcessHandle.current().parent().map(ProcessHandle::pid).orElse(1L);
            if (Files.readSymbolicLink(Paths.get("/proc/self/ns/mnt"))
                    .equals(Files.readSymbolicLink(Paths.get("/proc/" + parent + "/ns/mnt")))) {
                return "refused: this JVM shares its mounts with its parent, and /proc stays";
            }
        } catch (IOException e) {
            return "skipped: cannot tell the mount namespace: " + e;
        }
        String covered = run("mount", "-t", "tmpfs", "-o", "size=16k", "nativeutils-test", "/proc");
        if (!covered.isEmpty()) {
            return "skipped: cannot cover /proc: " + covered.trim();
        }
        if (Files.isReadable(Paths.get("/proc/thread-self/status"))) {
            return "the status file can still be read";
        }
        NativeUtils.setUmask(MASK);
        AtomicBoolean stop = new AtomicBoolean();
        AtomicLong reads = new AtomicLong();
        AtomicLong wrongReads = new AtomicLong();
        Thread reader = new Thread(() -> {
            while (!stop.get()) {
                if (NativeUtils.getUmask() != MASK) {
                    wrongReads.incrementAndGet();
                }
                reads.incrementAndGet();
            }
        });
        reader.start();
        List<String> wrong = new ArrayList<>();
        int wrongChildren = 0;
        try {
            for (int i = 0; i < children; i++) {
                String reported = run("/bin/sh", "-c", "umask").trim();
                if (!reported.equals("0027")) {
                    wrongChildren++;
                    if (wrong.size() < 5) {
                        wrong.add(reported);
                    }
                }
            }
        } finally {
            stop.set(true);
            reader.join();
        }
        StringBuilder problems = new StringBuilder();
        if (wrongChildren > 0) {
            problems.append(wrongChildren).append(" of ").append(children).append(" children reported another mask: ")
                    .append(wrong).append("; ");
        }
        if (wrongReads.get() > 0) {
            problems.append(wrongReads.get()).append(" reads answered another mask; ");
        }
        if (reads.get() == 0) {
            problems.append("no mask was read meanwhile; ");
        }
        return problems.length() == 0 ? "ok" : problems.toString();
    }

    /** What the command printed, or its exit status and output where it failed. */
    private static String run(String... command) {
        try {
            Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
            process.getOutputStream().close();
            String output = readAll(process.getInputStream());
            int exit = process.waitFor();
            return exit == 0 ? output : "exit " + exit + ": " + output.trim();
        } catch (IOException e) {
            return e.toString();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return e.toString();
        }
    }

    private static String readAll(InputStream in) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buffer = new byte[256];
        for (int n; (n = in.read(buffer)) > 0;) {
            out.write(buffer, 0, n);
        }
        return new String(out.toByteArray(), StandardCharsets.UTF_8);
    }

    private static void await(CountDownLatch latch) {
        try {
            latch.await();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
