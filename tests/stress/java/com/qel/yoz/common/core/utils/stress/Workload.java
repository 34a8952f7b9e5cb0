package com.qel.yoz.common.core.utils.stress;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;
import java.util.SplittableRandom;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.LongAdder;

/**
 * Random calls of the nine methods over a {@link StressFixture}, each answer
 * checked against what java.nio says about the same path.
 */
final class Workload {

    static final String[] METHODS = {
        "nativeGetLinkType", "nativeGetLinkTarget", "nativeGetFreeSpace", "isAdministrator",
        "createSymlink", "getUmask", "setUmask", "getFileGroup", "getEffectiveGroup",
    };
    // Not 0: a reading that zeroes the mask for a moment must show up as a wrong answer.
    private static final int[] SETTABLE_MASKS = {002, 022, 027, 077};
    private static final int RACE_SLOTS = 512;
    // Other programs write to the same disk while a call runs.
    private static final long FREE_SPACE_DRIFT = 256L << 20;

    private final StressFixture fixture;
    private final List<String> targets = new ArrayList<>();
    private final Set<Integer> masksInForce = ConcurrentHashMap.newKeySet();
    private final Map<Integer, String> raceWinners = new ConcurrentHashMap<>();
    final LongAdder[] calls = new LongAdder[METHODS.length];
    final LongAdder wrong = new LongAdder();
    private final ConcurrentLinkedQueue<String> failures = new ConcurrentLinkedQueue<>();

    Workload(StressFixture fixture) {
        this.fixture = fixture;
        for (int i = 0; i < calls.length; i++) {
            calls[i] = new LongAdder();
        }
        masksInForce.add(fixture.originalUmask);
        for (int mask : SETTABLE_MASKS) {
            masksInForce.add(mask);
        }
        targets.add("plain");
        targets.add("../up/./x");
        targets.add("/absolute/target");
        targets.add("with space and\ttab");
        targets.add("x".repeat(4095));
        if (StressFixture.unicodeNames()) {
            targets.add("\u00e9t\u00e9-\u4e2d-\ud83d\ude00");
        }
    }

    /** What one calling thread owns: its random source and its scratch directory. */
    static final class Caller {
        final int index;
        final SplittableRandom random;
        final Path scratch;
        long links;

        Caller(int index, long seed, StressFixture fixture) throws IOException {
            this.index = index;
            this.random = new SplittableRandom(seed + index);
            this.scratch = Files.createDirectory(fixture.scratch.resolve("t" + index));
        }
    }

    /** What one calling thread does with its {@link Caller}. */
    interface Run {
        void run(Caller caller) throws Exception;
    }

    /**
     * Starts one thread a caller, named caller-N, each running {@code run};
     * an exception counts as a wrong answer. The threads are returned started.
     */
    List<Thread> startCallers(int threads, long seed, Run run) throws IOException {
        List<Thread> callers = new ArrayList<>();
        for (int i = 0; i < threads; i++) {
            Caller caller = new Caller(i, seed, fixture);
            Thread thread = new Thread(() -> {
                try {
                    run.run(caller);
                } catch (Exception e) {
                    wrong.increment();
                    e.printStackTrace();
                }
            }, "caller-" + i);
            callers.add(thread);
            thread.start();
        }
        return callers;
    }

    static void joinAll(List<Thread> threads) throws InterruptedException {
        for (Thread thread : threads) {
            thread.join();
        }
    }

    /** The first call of a thread: both string directions, so that threads race to fill the caches. */
    void firstCall(Caller caller) {
        call(caller, switch (caller.index % 3) {
            case 0 -> 1;
            case 1 -> 7;
            default -> 8;
        });
    }

    void randomCall(Caller caller) {
        call(caller, caller.random.nextInt(METHODS.length));
    }

    private void call(Caller c, int method) {
        try {
            switch (method) {
                case 0 -> {
                    StressFixture.Case k = pick(c);
                    int type = NativeUtils.nativeGetLinkType(k.path());
                    check(type == k.linkType(), () -> "nativeGetLinkType(" + k.path() + ") = " + type);
                }
                case 1 -> {
                    StressFixture.Case k = pick(c);
                    String target = NativeUtils.nativeGetLinkTarget(k.path());
                    check(Objects.equals(target, k.target()),
                        () -> "nativeGetLinkTarget(" + k.path() + ") = " + target);
                }
                case 2 -> {
                    StressFixture.Case k = pick(c);
                    long before = k.store() == null ? -1 : k.store().getUsableSpace();
                    long free = NativeUtils.nativeGetFreeSpace(k.path());
                    long after = k.store() == null ? -1 : k.store().getUsableSpace();
                    long slack = k.exact() || before <= 0 && after <= 0 ? 0 : FREE_SPACE_DRIFT;
                    check(free >= Math.min(before, after) - slack && free <= Math.max(before, after) + slack,
                        () -> "nativeGetFreeSpace(" + k.path() + ") = " + free + ", file store said "
                            + before + " then " + after);
                }
                case 3 -> {
                    boolean administrator = NativeUtils.isAdministrator();
                    check(administrator == fixture.administrator, () -> "isAdministrator() = " + administrator);
                }
                case 4 -> createSymlink(c);
                case 5 -> {
                    int mask = NativeUtils.getUmask();
                    check(masksInForce.contains(mask), () -> "getUmask() = 0" + Integer.toOctalString(mask));
                }
                case 6 -> {
                    // Set and put back. Pairs on other threads interleave, so the mask in
                    // force is always one of the set ones, but not always this one.
                    int mask = SETTABLE_MASKS[c.random.nextInt(SETTABLE_MASKS.length)];
                    int previous = NativeUtils.setUmask(mask);
                    int back = NativeUtils.setUmask(previous);
                    calls[6].increment();
                    check(masksInForce.contains(previous) && masksInForce.contains(back),
                        () -> "setUmask(0" + Integer.toOctalString(mask) + ") = 0" + Integer.toOctalString(previous)
                            + ", setUmask(back) = 0" + Integer.toOctalString(back));
                }
                case 7 -> {
                    StressFixture.Case k = pick(c);
                    String group = NativeUtils.getFileGroup(k.path());
                    check(Objects.equals(group, k.group()), () -> "getFileGroup(" + k.path() + ") = " + group);
                }
                case 8 -> {
                    String group = NativeUtils.getEffectiveGroup();
                    check(fixture.effectiveGroup.equals(group), () -> "getEffectiveGroup() = " + group);
                }
                default -> throw new IllegalArgumentException("method " + method);
            }
            calls[method].increment();
        } catch (Throwable thrown) {  // an exception from a native method is a wrong answer too
            check(false, () -> METHODS[method] + " threw " + thrown);
        }
    }

    private StressFixture.Case pick(Caller c) {
        return fixture.cases.get(c.random.nextInt(fixture.cases.size()));
    }

    private void createSymlink(Caller c) throws IOException {
        if (c.random.nextInt(4) == 0) {
            // Threads race for the same names: the file system lets exactly one win each.
            int slot = c.random.nextInt(RACE_SLOTS);
            Path link = fixture.race.resolve("r" + slot);
            String target = "winner-" + c.index;
            int result = NativeUtils.createSymlink(target, link.toString());
            if (result == 0) {
                String earlier = raceWinners.putIfAbsent(slot, target);
                check(earlier == null, () -> "createSymlink won twice on " + link + ": " + earlier + ", " + target);
            } else {
                check(result == -1 && Files.isSymbolicLink(link),
                    () -> "createSymlink(" + target + ", " + link + ") = " + result + " with no link there");
            }
            return;
        }
        Path link = c.scratch.resolve("l" + c.links++);
        String target = targets.get(c.random.nextInt(targets.size()));
        int result = NativeUtils.createSymlink(target, link.toString());
        check(result == 0 && Files.readSymbolicLink(link).toString().equals(target),
            () -> "createSymlink(" + target + ", " + link + ") = " + result);
        if (c.random.nextInt(4) == 0) {
            calls[4].increment();
            int again = NativeUtils.createSymlink("other", link.toString());
            check(again == -1 && Files.readSymbolicLink(link).toString().equals(target),
                () -> "createSymlink over an existing link = " + again);
        }
        Files.delete(link);
    }

    /** After all callers stopped: every race link holds its one winner's target. */
    void checkRaceResults() throws IOException {
        for (int slot = 0; slot < RACE_SLOTS; slot++) {
            Path link = fixture.race.resolve("r" + slot);
            String winner = raceWinners.get(slot);
            String stored = Files.exists(link, LinkOption.NOFOLLOW_LINKS)
                ? Files.readSymbolicLink(link).toString() : null;
            final int s = slot;
            check(Objects.equals(winner, stored), () -> "race slot " + s + ": winner " + winner + ", link " + stored);
        }
    }

    long totalCalls() {
        long total = 0;
        for (LongAdder count : calls) {
            total += count.sum();
        }
        return total;
    }

    void printCalls(String title) {
        System.out.println(title);
        for (int i = 0; i < METHODS.length; i++) {
            System.out.printf("  %-20s %,12d%n", METHODS[i], calls[i].sum());
        }
        System.out.printf("  %-20s %,12d%n", "total", totalCalls());
        System.out.printf("  %-20s %,12d%n", "wrong answers", wrong.sum());
        for (String failure : failures) {
            System.out.println("  wrong: " + failure);
        }
    }

    interface Message {
        String text();
    }

    private void check(boolean ok, Message message) {
        if (!ok) {
            wrong.increment();
            if (failures.size() < 20) {
                failures.add(message.text());
            }
        }
    }
}
