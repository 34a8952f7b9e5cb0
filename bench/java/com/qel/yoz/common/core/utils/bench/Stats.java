package com.qel.yoz.common.core.utils.bench;

import java.util.Arrays;

/** Medians and quartiles of samples. */
final class Stats {
    private Stats() {
    }

    static double median(double[] values) {
        return summary(values)[0];
    }

    /** {median, first quartile, third quartile}. */
    static double[] summary(double[] values) {
        double[] s = values.clone();
        Arrays.sort(s);
        return new double[] {quantile(s, 0.5), quantile(s, 0.25), quantile(s, 0.75)};
    }

    private static double quantile(double[] sorted, double q) {
        double at = q * (sorted.length - 1);
        int low = (int) Math.floor(at);
        int high = Math.min(low + 1, sorted.length - 1);
        return sorted[low] + (sorted[high] - sorted[low]) * (at - low);
    }
}
