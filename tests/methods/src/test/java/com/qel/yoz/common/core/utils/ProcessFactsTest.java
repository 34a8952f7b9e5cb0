package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import nativecalls.EveryNativeMethod.ProcessFacts;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The native methods without parameters answer facts of the process, each
 * as the kernel's record of it says (ProcessFacts, the facts every harness
 * expects): in this JVM, and in children whose real and effective ids
 * differ each way, where a method that reads the other id of a pair
 * answers wrong. A method without parameters that ProcessFacts gives no
 * answer for fails here, naming it.
 */
class ProcessFactsTest {
    @Test
    void everyMethodWithoutParametersHasItsFact() throws IOException {
        assertEquals(Child.methodsWithoutParameters(), ProcessFacts.now().answers().keySet(),
                "the native methods without parameters, and the answers ProcessFacts gives");
    }

    @Test
    void inThisProcess() {
        assertEquals(Child.AS_THE_KERNEL_SAYS, Child.processFacts());
    }

    /**
     * setpriv options: in each child both pairs of ids differ, one child
     * each way round (a child per JVM start: under emulation each costs
     * seconds). Where both ids change, the bad-input table's unprivileged
     * child checks the same facts.
     */
    static Stream<List<String>> identities() {
        String nobody = Integer.toString(TestSupport.NOBODY);
        return Stream.of(
                List.of("--ruid=" + nobody, "--egid=" + nobody, "--clear-groups"),
                List.of("--euid=" + nobody, "--rgid=" + nobody, "--clear-groups"));
    }

    @ParameterizedTest(name = "[{index}] setpriv {0}")
    @MethodSource("identities")
    void inChildrenWhoseRealAndEffectiveIdsDiffer(List<String> setprivOptions) {
        TestSupport.requireSetpriv();
        List<String> prefix = new ArrayList<>(List.of("setpriv"));
        prefix.addAll(setprivOptions);
        Queries queries = new Queries().ask("facts", "-", Child.AS_THE_KERNEL_SAYS);
        queries.check(TestSupport.child(prefix, null, List.of(), queries.ops()));
    }
}
