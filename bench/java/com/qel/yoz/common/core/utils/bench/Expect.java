package com.qel.yoz.common.core.utils.bench;

/** Stops a benchmark whose calls do not answer what they should: it would time failures. */
final class Expect {
    private Expect() {
    }

    static void that(boolean holds, String what) {
        if (!holds) {
            throw new IllegalStateException("expected: " + what);
        }
    }
}
