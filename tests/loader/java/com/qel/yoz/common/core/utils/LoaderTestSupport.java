package com.qel.yoz.common.core.utils;

import java.nio.file.Files;
import java.nio.file.Path;

/** What the loader's own tests share. */
final class LoaderTestSupport {

    private LoaderTestSupport() {
    }

    /** Whether this process may give files to other users. */
    static boolean isRoot() throws Exception {
        return ((Integer) Files.getAttribute(Path.of("/proc/self"), "unix:uid")) == 0 && new TrustedPath().uid() == 0;
    }
}
