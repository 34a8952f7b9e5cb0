package com.qel.yoz.common.core.utils.bench;

import java.io.IOException;

import jnr.posix.FileStat;
import jnr.posix.POSIX;
import jnr.posix.POSIXFactory;

import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.annotations.TearDown;

/**
 * jnr-posix, making the library's system calls through its native binding
 * where it has them (it has no statvfs and no reading of the umask but umask
 * twice). A benchmark named as a native method makes exactly that method's
 * system calls, and the report holds the library to it; getUmaskTwoCalls
 * makes other calls and is named otherwise.
 */
@State(Scope.Thread)
public class JnrPosixCalls {
    private POSIX posix;
    private Fixture fixture;
    private String dirParent;
    private String made;
    private FileStat self;
    private FileStat parent;
    private int mask;

    @Setup
    public void setUp() throws IOException {
        posix = POSIXFactory.getNativePOSIX();
        Expect.that(posix.isNative(), "jnr-posix has its native binding");
        fixture = Fixture.create();
        dirParent = fixture.dir + "/..";
        made = fixture.made + "/jnr-link";
        self = posix.allocateStat();
        parent = posix.allocateStat();
        mask = posix.umask(0);
        posix.umask(mask);
        Expect.that(nativeGetLinkType() == 0, "dir/ is not a link");
        Expect.that(Fixture.TARGET.equals(nativeGetLinkTarget()), "link's target is read");
    }

    @TearDown
    public void tearDown() throws IOException {
        posix.umask(mask);
        fixture.delete();
    }

    /** lstat, and for a directory lstat of "path/.." and the comparison. */
    @Benchmark
    public int nativeGetLinkType() {
        if (posix.lstat(fixture.dir, self) != 0) {
            return 0;
        }
        if (self.isSymlink()) {
            return 1;
        }
        if (!self.isDirectory() || posix.lstat(dirParent, parent) != 0) {
            return 0;
        }
        return self.dev() != parent.dev() || self.ino() == parent.ino() ? 2 : 0;
    }

    @Benchmark
    public String nativeGetLinkTarget() throws IOException {
        return posix.lstat(fixture.link, self) == 0 && self.isSymlink() ? posix.readlink(fixture.link) : null;
    }

    @Benchmark
    public boolean isAdministrator() {
        return posix.geteuid() == 0;
    }

    @Benchmark
    public void createSymlink() {
        Expect.that(posix.symlink(Fixture.TARGET, made) == 0 & posix.unlink(made) == 0, "link made and removed");
    }

    /** The reading that leaves the mask at 0 for a moment, which getUmask avoids. */
    @Benchmark
    public int getUmaskTwoCalls() {
        int old = posix.umask(0);
        posix.umask(old);
        return old;
    }

    @Benchmark
    public int setUmask() {
        return posix.umask(mask);
    }

    @Benchmark
    public String getFileGroup() {
        posix.lstat(fixture.file, self);
        return posix.getgrgid(self.gid()).getName();
    }

    @Benchmark
    public String getEffectiveGroup() {
        return posix.getgrgid(posix.getgid()).getName();
    }
}
