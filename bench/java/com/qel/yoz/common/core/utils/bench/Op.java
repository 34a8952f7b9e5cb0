package com.qel.yoz.common.core.utils.bench;

/**
 * One measured operation: {@code calls} calls of one method by one peer.
 * Each subclass has its own loop, so the JIT compiles each loop for the one
 * call inside it; the answer folds every result so none can be dropped.
 */
public abstract class Op {
    final String method;
    final String peer;
    /** Calls per timed batch, set by the warm-up. */
    int batch = 1;

    protected Op(String method, String peer) {
        this.method = method;
        this.peer = peer;
    }

    public abstract long run(int calls) throws Exception;

    static long fold(String s) {
        return s == null ? -1 : s.isEmpty() ? 0 : s.length() + s.charAt(0);
    }
}
