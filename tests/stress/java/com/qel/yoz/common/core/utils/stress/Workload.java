package com.qel.yoz.common.core.utils.stress;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;
import java.util.SplittableRandom;
import java.util.TreeSet;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.LongAdder;

/**
 * Random calls of every native method of NativeUtils over a {@link
 * StressFixture}, each answer checked against what java.nio says about the
 * same path. Making one fails naming any native method it has no call for.
 */
final class Workload {

    /** One method's call, with the checks of its answer. */
    private interface Call {
        void call(Caller caller) throws Exception;
    }

    // Not 0: a reading that zeroes the mask for a moment must show up as a wrong answer.
    private static final int[] SETTABLE_MASKS = {002, 022, 027, 077};
    private static final int RACE_SLOTS = 512;
    // Other programs write to the same disk while a call runs.
    private static final long FREE_SPACE_DRIFT = 256L << 20;

    private final StressFixture fixture;
    private final List<String> targets = new ArrayList<>();
    private final Set<Integer> masksInForce = ConcurrentHashMap.newKeySet();
    private final Map<Integer, String> raceWinners = new ConcurrentHashMap<>();
    private final List<Call> workloadCalls;
    /** The methods called, in the order of {@link #calls}. */
    final List<String> methods;
    final LongAdder[] calls;
    final LongAdder wrong = new LongAdder();
    private final ConcurrentLinkedQueue<String> failures = new ConcurrentLinkedQueue<>();

    Workload(StressFixture fixture) {
        this.fixture = fixture;
        Map<String, Call> byName = callsByName();
        checkCoversTheNativeMethods(byName.keySet());
        methods = List.copyOf(byName.keySet());
        workloadCalls = List.copyOf(byName.values());
        calls = new LongAdder[methods.size()];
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
        String[] fillers = {"nativeGetLinkTarget", "getFileGroup", "getEffectiveGroup"};
        call(caller, methods.indexOf(fillers[caller.index % fillers.length]));
    }

    void randomCall(Caller caller) {
        call(caller, caller.random.nextInt(methods.size()));
    }

    private void call(Caller c, int method) {
        try {
            workloadCalls.get(method).call(c);
            calls[method].increment();
        } catch (Throwable thrown) {  // an exception from a native method is a wrong answer too
            check(false, () -> methods.get(method) + " threw " + thrown);
        }
    }

    /** Each native method's call with the checks of its answer, by name. */
    private Map<String, Call> callsByName() {
        Map<String, Call> byName = new LinkedHashMap<>();
        byName.put("nativeGetLinkType", c -> {
            StressFixture.Case k = pick(c);
            int type = NativeUtils.nativeGetLinkType(k.path());
            check(type == k.linkType(), () -> "nativeGetLinkType(" + k.path() + ") = " + type);
        });
        byName.put("nativeGetLinkTarget", c -> {
            StressFixture.Case k = pick(c);
            String target = NativeUtils.nativeGetLinkTarget(k.path());
            check(Objects.equals(target, k.target()), () -> "nativeGetLinkTarget(" + k.path() + ") = " + target);
        });
        byName.put("nativeGetFreeSpace", c -> {
            StressFixture.Case k = pick(c);
            long before = k.store() == null ? -1 : k.store().getUsableSpace();
            long free = NativeUtils.nativeGetFreeSpace(k.path());
            long after = k.store() == null ? -1 : k.store().getUsableSpace();
            long slack = k.exact() || before <= 0 && after <= 0 ? 0 : FREE_SPACE_DRIFT;
            check(free >= Math.min(before, after) - slack && free <= Math.max(before, after) + slack,
                () -> "nativeGetFreeSpace(" + k.path() + ") = " + free + ", file store said "
                    + before + " then " + after);
        });
        byName.put("createSymlink", this::createSymlink);
        byName.put("getUmask", c -> {
            int mask = NativeUtils.getUmask();
            check(masksInForce.contains(mask), () -> "getUmask() = 0" + Integer.toOctalString(mask));
        });
        byName.put("setUmask", c -> {
            // Set and put back. Pairs on other threads interleave, so the mask in
            // force is always one of the set ones, but not always this one.
            int mask = SETTABLE_MASKS[c.random.nextInt(SETTABLE_MASKS.length)];
            int previous = NativeUtils.setUmask(mask);
            int back = NativeUtils.setUmask(previous);
            countCall("setUmask");
            check(masksInForce.contains(previous) && masksInForce.contains(back),
                () -> "setUmask(0" + Integer.toOctalString(mask) + ") = 0" + Integer.toOctalString(previous)
                    + ", setUmask(back) = 0" + Integer.toOctalString(back));
        });
        byName.put("getFileGroup", c -> {
            StressFixture.Case k = pick(c);
            String group = NativeUtils.getFileGroup(k.path());
            check(Objects.equals(group, k.group()), () -> "getFileGroup(" + k.path() + ") = " + group);
        });
        // The other methods without parameters answer facts that stay as they were.
        for (Map.Entry<String, Object> fact : fixture.processAnswers.entrySet()) {
            byName.putIfAbsent(fact.getKey(), processFactCall(fact.getKey(), fact.getValue()));
        }
        return byName;
    }

    /** A call of a native method without parameters that must answer the fact it was given. */
    private Call processFactCall(String name, Object expected) {
        Method method;
        try {
            method = NativeUtils.class.getDeclaredMethod(name);
        } catch (NoSuchMethodException e) {
            throw new IllegalStateException("ProcessFacts answers for " + name + ", which NativeUtils does not declare");
        }
        return c -> {
            Object answer = method.invoke(null);
            check(expected.equals(answer), () -> name + "() = " + answer + ", the process's record says " + expected);
        };
    }

    /** Fails naming each native method of NativeUtils the workload does not call, and each it calls that is none. */
    private static void checkCoversTheNativeMethods(Set<String> called) {
        Set<String> declared = new TreeSet<>();
        for (Method method : NativeUtils.class.getDeclaredMethods()) {
            if (Modifier.isNative(method.getModifiers())) {
                declared.add(method.getName());
            }
        }
        Set<String> uncalled = new TreeSet<>(declared);
        uncalled.removeAll(called);
        Set<String> unknown = new TreeSet<>(called);
        unknown.removeAll(declared);
        if (!uncalled.isEmpty() || !unknown.isEmpty()) {
            throw new IllegalStateException("the workload has no call for " + uncalled
                + " (a call in Workload.callsByName, its answers taken once in StressFixture; for a method without"
                + " parameters, its answer in ProcessFacts, tests/support/java/nativecalls/EveryNativeMethod.java)"
                + " and calls no native method named " + unknown);
        }
    }

    private void countCall(String method) {
        calls[methods.indexOf(method)].increment();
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
            countCall("createSymlink");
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
        for (int i = 0; i < methods.size(); i++) {
            System.out.printf("  %-20s %,12d%n", methods.get(i), calls[i].sum());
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
