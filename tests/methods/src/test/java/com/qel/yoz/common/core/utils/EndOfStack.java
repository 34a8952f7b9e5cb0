package com.qel.yoz.common.core.utils;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The child side of {@link EndOfStackTest}: one method called at every depth
 * of a deep recursion on the way back up, the deepest calls near the end of
 * the thread's stack. A call answers what it answers at a shallow depth, or
 * its caller receives a StackOverflowError; anything else is wrong.
 *
 * <p>Nothing between a call and the store of its answer calls a method: a
 * call of the test's own could overflow after the library answered and hide
 * a wrong answer.
 */
final class EndOfStack {

    private static final int TYPE = 0;
    private static final int TARGET = 1;
    private static final int FREE = 2;
    private static final int GROUP = 3;
    private static final int SYMLINK = 4;
    private static final List<String> OPS = List.of("type", "target", "free", "group", "symlink");
    private static final Object NO_ANSWER = new Object();

    private final int op;  // -1: only measure how deep the stack goes
    private final String path;
    private final int depths;
    private final String[] links;  // createSymlink: a new link for every depth
    private final long[] numbers;
    private final Object[] texts;
    private final Throwable[] thrown;
    private int deepest;

    private EndOfStack(int op, String path, String linkPrefix, int depths) {
        this.op = op;
        this.path = path;
        this.depths = depths;
        int answers = op >= 0 ? depths : 0;
        links = new String[op == SYMLINK ? answers : 0];
        for (int depth = 0; depth < links.length; depth++) {
            links[depth] = linkPrefix + depth;
        }
        numbers = new long[answers];
        texts = new Object[answers];
        thrown = new Throwable[answers];
    }

    /** "op:path"; for symlink the directory where the links are made, each pointing to "file". */
    static String run(String operand) {
        int split = operand.indexOf(':');
        int op = OPS.indexOf(operand.substring(0, split));
        String path = operand.substring(split + 1);
        // The first conversion at the end of the stack could fail a JDK
        // class's initialiser for good: one call first, at a shallow depth.
        EndOfStack warmUp = new EndOfStack(op, path, path + "/warm-", 1);
        warmUp.callAt(0);
        if (warmUp.thrown[0] != null || warmUp.isFailure(0)) {
            return "warm-up failed: " + warmUp.describe(0);
        }
        // How deep this thread's stack goes, with room to spare for frames
        // that the compiler makes smaller later on.
        EndOfStack probe = new EndOfStack(-1, path, "", 1 << 24);
        probe.descend(0);
        EndOfStack test = new EndOfStack(op, path, path + "/deep-", probe.deepest * 4);
        test.descend(0);
        return test.summary(warmUp);
    }

    private void descend(int depth) {
        if (depth + 1 < depths) {
            try {
                descend(depth + 1);
            } catch (StackOverflowError e) {
                deepest = Math.max(deepest, depth);
            }
        } else {
            deepest = depth;
        }
        if (op >= 0) {
            try {
                callAt(depth);
            } catch (Error e) {
                thrown[depth] = e;
            }
        }
    }

    private void callAt(int depth) {
        texts[depth] = NO_ANSWER;
        numbers[depth] = Long.MIN_VALUE;
        switch (op) {
            case TYPE:
                numbers[depth] = NativeUtils.nativeGetLinkType(path);
                break;
            case TARGET:
                texts[depth] = NativeUtils.nativeGetLinkTarget(path);
                break;
            case FREE:
                numbers[depth] = NativeUtils.nativeGetFreeSpace(path);
                break;
            case GROUP:
                texts[depth] = NativeUtils.getFileGroup(path);
                break;
            default:
                numbers[depth] = NativeUtils.createSymlink("file", links[depth]);
                break;
        }
    }

    private boolean isFailure(int depth) {
        switch (op) {
            case TYPE:
                return numbers[depth] == NativeUtils.NOT_A_LINK;
            case TARGET:
            case GROUP:
                return texts[depth] == null;
            default:
                return numbers[depth] == -1;
        }
    }

    private boolean sameAnswer(int depth, EndOfStack shallow) {
        switch (op) {
            case TARGET:
            case GROUP:
                return shallow.texts[0].equals(texts[depth]);
            case FREE:
                return numbers[depth] >= 0;  // free space drifts
            default:
                return numbers[depth] == shallow.numbers[0];
        }
    }

    private String describe(int depth) {
        if (thrown[depth] != null) {
            return thrown[depth].toString();
        }
        return op == TARGET || op == GROUP ? String.valueOf(texts[depth]) : Long.toString(numbers[depth]);
    }

    private String summary(EndOfStack shallow) {
        int right = 0;
        int overflowed = 0;
        int failedSilently = 0;
        List<String> wrong = new ArrayList<>();
        for (int depth = 0; depth <= deepest; depth++) {
            boolean linkMade = links.length > 0 && Files.isSymbolicLink(Path.of(links[depth]));
            if (thrown[depth] instanceof StackOverflowError) {
                overflowed++;
                if (linkMade) {
                    wrong.add(depth + ": a link was made, and StackOverflowError thrown");
                }
            } else if (thrown[depth] == null && sameAnswer(depth, shallow) && (links.length == 0 || linkMade)) {
                right++;
            } else {
                failedSilently += thrown[depth] == null && isFailure(depth) ? 1 : 0;
                wrong.add(depth + ": " + describe(depth));
            }
        }
        return "deep " + OPS.get(op) + ": calls=" + (deepest + 1) + " right=" + right + " overflowed=" + overflowed
                + " wrong=" + wrong.size() + " failedSilently=" + failedSilently
                + (wrong.isEmpty() ? "" : " first wrong: " + wrong.subList(0, Math.min(5, wrong.size())));
    }
}
