package com.qel.yoz.common.core.utils;

/**
 * The names the library and its loader go by. Constants only, which the compiler writes into
 * each class that uses them: no class loads this one.
 */
final class Names {

    static final String BASE_NAME = "nativeutils";
    static final String VERSION = "1.0.0";
    static final String LIBRARY_PATH_PROPERTY = BASE_NAME + ".library.path";
    static final String WORK_DIR_PROPERTY = BASE_NAME + ".work.dir";
    static final String PLATFORM_PROPERTY = BASE_NAME + ".platform";
    /** The library in a platform folder of the jar. */
    static final String LIBRARY_FILE = "lib" + BASE_NAME + ".so";
    /** The bundled copy, and the file looked for on {@code java.library.path}. */
    static final String COPY_FILE = "lib" + BASE_NAME + "-" + VERSION + ".so";
    /** Beside the platform folders: "FOLDER SIZE CRC32" for each library, as the build wrote them. */
    static final String RECORD_FILE = "bundled-libraries";
    /** The start of a private folder's name: then the process number, its start time and a clock reading. */
    static final String FOLDER_PREFIX = BASE_NAME + "-";

    private Names() {
    }
}
