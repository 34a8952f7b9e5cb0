package com.qel.yoz.common.core.utils;

import java.io.File;
import java.nio.file.Path;

/**
 * Loads the library from the first of the absolute folders of {@code java.library.path} that
 * holds it, where the bundled copy failed. A class of its own, as {@link LoadFailure} is: a
 * load that works never reads it.
 */
final class LibraryFiles {

    private LibraryFiles() {
    }

    /**
     * What System.loadLibrary would find, without what can be steered: only the absolute
     * entries of java.library.path, in order (the JDK makes an empty entry the working
     * directory, and resolves a relative one against it), a file only where no other user
     * could replace it or steer the way to it, loaded by its full path.
     */
    static String loadFromLibraryPath() {
        String searched = System.getProperty("java.library.path", "");
        for (int start = 0; start <= searched.length();) {
            int end = searched.indexOf(File.pathSeparatorChar, start);
            if (end < 0) {
                end = searched.length();
            }
            String entry = searched.substring(start, end);
            start = end + 1;
            if (!entry.startsWith("/")) {
                continue;
            }
            File candidate = new File(entry, Loader.COPY_FILE);
            try {
                if (!candidate.isFile()) {
                    continue;
                }
                TrustedPath rule = new TrustedPath(Loader.processUid());
                Path real = rule.realPath(candidate.toPath());
                if (real == null) {
                    Loader.failure().libraryPathFileRefused(candidate, rule);
                    continue;
                }
                System.load(real.toString());
                return "file " + candidate + " (java.library.path)";
            } catch (LinkageError | Exception e) {
                Loader.failure().libraryPathFileFailed(candidate, e);
                if (Loader.failure().nativeAccessRefused()) {
                    return null;
                }
            }
        }
        Loader.failure().notOnLibraryPath(searched);
        return null;
    }
}
