package com.qel.yoz.common.core.utils.bench;

import java.util.ArrayList;
import java.util.List;

import jnr.posix.FileStat;
import jnr.posix.POSIX;
import jnr.posix.POSIXFactory;

/**
 * The jnr-posix peer: the same system calls as the library where jnr-posix
 * has them (it has no statvfs), made through its native binding.
 */
public final class JnrPeer {
    private JnrPeer() {
    }

    public static List<Op> ops(Fixture f, int mask) {
        POSIX posix = POSIXFactory.getNativePOSIX();
        if (!posix.isNative()) {
            throw new IllegalStateException("jnr-posix has no native binding here");
        }
        List<Op> ops = new ArrayList<>();
        ops.add(new LinkType(posix, f.dir));
        ops.add(new Op("nativeGetLinkTarget", "jnr-posix") {
            final FileStat status = posix.allocateStat();

            @Override
            public long run(int calls) throws Exception {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    posix.lstat(f.link, status);
                    r += status.isSymlink() ? fold(posix.readlink(f.link)) : -1;
                }
                return r;
            }
        });
        ops.add(new Op("isAdministrator", "jnr-posix") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += posix.geteuid() == 0 ? 1 : 0;
                }
                return r;
            }
        });
        ops.add(new Op("createSymlink", "jnr-posix") {
            final String link = f.made + "/jnr-link";

            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += posix.symlink(Fixture.TARGET, link);
                    r += posix.unlink(link);
                }
                if (r != 0) {
                    throw new IllegalStateException("jnr-posix symlink/unlink failed");
                }
                return r;
            }
        });
        ops.add(new Op("getUmask.twoCalls", "jnr-posix") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    int old = posix.umask(0);
                    posix.umask(old);
                    r += old;
                }
                return r;
            }
        });
        ops.add(new Op("setUmask", "jnr-posix") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += posix.umask(mask);
                }
                return r;
            }
        });
        ops.add(new FileGroup(posix, f.file));
        ops.add(new Op("getEffectiveGroup", "jnr-posix") {
            @Override
            public long run(int calls) {
                long r = 0;
                for (int i = 0; i < calls; i++) {
                    r += fold(posix.getgrgid(posix.getgid()).getName());
                }
                return r;
            }
        });
        return ops;
    }

    /** lstat, and for a directory lstat of "path/.." and the comparison. */
    static final class LinkType extends Op {
        private final POSIX posix;
        private final String path;
        private final FileStat self;
        private final FileStat parent;

        LinkType(POSIX posix, String path) {
            super("nativeGetLinkType", "jnr-posix");
            this.posix = posix;
            this.path = path;
            this.self = posix.allocateStat();
            this.parent = posix.allocateStat();
        }

        @Override
        public long run(int calls) {
            long r = 0;
            for (int i = 0; i < calls; i++) {
                if (posix.lstat(path, self) != 0) {
                    continue;
                }
                if (self.isSymlink()) {
                    r += 1;
                } else if (self.isDirectory() && posix.lstat(path + "/..", parent) == 0) {
                    r += self.dev() != parent.dev() || self.ino() == parent.ino() ? 2 : 0;
                }
            }
            return r;
        }
    }

    static final class FileGroup extends Op {
        private final POSIX posix;
        private final String path;
        private final FileStat status;

        FileGroup(POSIX posix, String path) {
            super("getFileGroup", "jnr-posix");
            this.posix = posix;
            this.path = path;
            this.status = posix.allocateStat();
        }

        @Override
        public long run(int calls) {
            long r = 0;
            for (int i = 0; i < calls; i++) {
                posix.lstat(path, status);
                r += fold(posix.getgrgid(status.gid()).getName());
            }
            return r;
        }
    }
}
