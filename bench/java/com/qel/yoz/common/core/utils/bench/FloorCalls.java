package com.qel.yoz.common.core.utils.bench;

import java.io.IOException;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.TearDown;

/** The floor of every native method: its system calls alone, behind one JNI call (see {@link Floor}). */
@State(Scope.Thread)
public class FloorCalls {
    private static final int SHARED = 0;

    private Fixture fixture;
    private int slot;
    private int mask;

    @Setup
    public void setUp() throws IOException {
        fixture = Fixture.create();
        slot = SHARED;
        Floor.usePaths(slot, fixture);
        mask = Floor.umaskTwice();
        Expect.that(Floor.linkType(slot) == 0, "dir/ is not a link");
        Expect.that(Floor.linkTarget(slot) == Fixture.TARGET.length(), "link's target is read");
        Expect.that(Floor.fileGroup(slot) > 0, "file's group is named");
    }

    @TearDown
    public void tearDown() throws IOException {
        Floor.setUmask(mask);
        fixture.delete();
    }

    /** A JNI function that makes no system call: the share of every floor that is the transition. */
    @Benchmark
    public int emptyJniCall() {
        return Floor.nothing();
    }

    @Benchmark
    public int nativeGetLinkType() {
        return Floor.linkType(slot);
    }

    @Benchmark
    public int nativeGetLinkTarget() {
        return Floor.linkTarget(slot);
    }

    @Benchmark
    public long nativeGetFreeSpace() {
        return Floor.freeSpace(slot);
    }

    @Benchmark
    public boolean isAdministrator() {
        return Floor.administrator();
    }

    /** symlink and unlink: the calls of every peer's createSymlink benchmark. */
    @Benchmark
    public void createSymlink() {
        Expect.that(Floor.symlinkAndUnlink(slot) == 0, "link made and removed");
    }

    @Benchmark
    public int getUmask() {
        return Floor.umaskFromProc();
    }

    @Benchmark
    public int getUmaskTwoCalls() {
        return Floor.umaskTwice();
    }

    @Benchmark
    public int setUmask() {
        return Floor.setUmask(mask);
    }

    @Benchmark
    public int getFileGroup() {
        return Floor.fileGroup(slot);
    }

    @Benchmark
    public int getEffectiveGroup() {
        return Floor.effectiveGroup();
    }
}
