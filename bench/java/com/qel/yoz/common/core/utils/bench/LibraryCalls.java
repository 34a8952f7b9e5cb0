package com.qel.yoz.common.core.utils.bench;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.File;
import java.io.IOException;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.TearDown;

/** One benchmark per native method of NativeUtils, named as the method. */
@State(Scope.Thread)
public class LibraryCalls {
    private Fixture fixture;
    private File made;
    private String madePath;
    private int mask;

    @Setup
    public void setUp() throws IOException {
        fixture = Fixture.create();
        made = new File(fixture.made, "library-link");
        madePath = made.getPath();
        mask = NativeUtils.getUmask();
        Expect.that(NativeUtils.nativeGetLinkType(fixture.dir) == NativeUtils.NOT_A_LINK, "dir/ is not a link");
        Expect.that(Fixture.TARGET.equals(NativeUtils.nativeGetLinkTarget(fixture.link)), "link's target is read");
        Expect.that(NativeUtils.nativeGetFreeSpace(fixture.dir) >= 0, "free space is known");
        Expect.that(NativeUtils.getFileGroup(fixture.file) != null, "file's group is named");
        Expect.that(NativeUtils.getEffectiveGroup() != null, "the process's group is named");
    }

    @TearDown
    public void tearDown() throws IOException {
        NativeUtils.setUmask(mask);
        fixture.delete();
    }

    @Benchmark
    public int nativeGetLinkType() {
        return NativeUtils.nativeGetLinkType(fixture.dir);
    }

    @Benchmark
    public String nativeGetLinkTarget() {
        return NativeUtils.nativeGetLinkTarget(fixture.link);
    }

    @Benchmark
    public long nativeGetFreeSpace() {
        return NativeUtils.nativeGetFreeSpace(fixture.dir);
    }

    @Benchmark
    public boolean isAdministrator() {
        return NativeUtils.isAdministrator();
    }

    /** The library has no unlink: File.delete removes the link (one unlink). */
    @Benchmark
    public void createSymlink() {
        Expect.that(NativeUtils.createSymlink(Fixture.TARGET, madePath) == 0 & made.delete(), "link made and removed");
    }

    @Benchmark
    public int getUmask() {
        return NativeUtils.getUmask();
    }

    @Benchmark
    public int setUmask() {
        return NativeUtils.setUmask(mask);
    }

    @Benchmark
    public String getFileGroup() {
        return NativeUtils.getFileGroup(fixture.file);
    }

    @Benchmark
    public String getEffectiveGroup() {
        return NativeUtils.getEffectiveGroup();
    }
}
