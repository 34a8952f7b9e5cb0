package com.qel.yoz.common.core.utils;

import java.io.File;
import java.nio.file.Path;

import static com.qel.yoz.common.core.utils.Names.COPY_FILE;

/**
 * Loads the library from the first of the absolute folders of {@code java.library.path} that
 * holds it, where the bundled copy failed: a load that works never reads this class.
 */
final class LibraryFiles {

    private LibraryFiles() {
    }

    /**
     * What System.loadLibrary would find, without what can be steered: only the absolute
     * entries of java.library.path, in order (the JDK makes an empty entry the working
     * directory, and resolves a relative one against it), a file only where no other user
     * could replace it or steer the way to it, loaded by its full path. Null where none
     * served; failure then says why.
     */
    static String load(TrustedPath rule, LoadFailure failure) {
        String searched = System.getProperty("java.library.path", "");
        for (String entry : searched.split(File.pathSeparator, -1)) {
            File candidate = new File(entry, COPY_FILE);
            try {
                if (!entry.startsWith("/") || !candidate.isFile()) {
                    continue;
                }
                Path real = rule.realPath(candidate.toPath());
                if (real == null) {
                    throw LoadFailure.libraryPathFileRefused(candidate, rule);
                }
                System.load(real.toString());
                return "file " + candidate + " (java.library.path)";
            } catch (LinkageError | Exception e) {
                failure.add(LoadFailure.isReason(e) ? e : LoadFailure.libraryPathFileFailed(candidate, e));
                if (failure.nativeAccessRefused()) {
                    return null;
                }
            }
        }
        failure.notOnLibraryPath(searched);
        return null;
    }
}
