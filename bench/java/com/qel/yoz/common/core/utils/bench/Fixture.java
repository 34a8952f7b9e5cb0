package com.qel.yoz.common.core.utils.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * The files every peer works on, in a new temporary directory: "dir/" (a
 * plain directory), "link" (a symbolic link to {@link #TARGET}), "file", and
 * "made/", where links are made and removed.
 */
final class Fixture {
    static final String TARGET = "some/relative/target";

    final Path root;
    final String dir;
    final String link;
    final String file;
    final String made;

    private Fixture(Path root) throws IOException {
        this.root = root;
        this.dir = root.resolve("dir").toString();
        this.link = root.resolve("link").toString();
        this.file = root.resolve("file").toString();
        this.made = root.resolve("made").toString();
        Files.createDirectory(Paths.get(dir));
        Files.createDirectory(Paths.get(made));
        Files.createFile(Paths.get(file));
        Files.createSymbolicLink(Paths.get(link), Paths.get(TARGET));
    }

    static Fixture create() throws IOException {
        return new Fixture(Files.createTempDirectory("nativeutils-bench-"));
    }

    void delete() throws IOException {
        try (Stream<Path> all = Files.walk(root)) {
            for (Path p : (Iterable<Path>) all.sorted(Comparator.reverseOrder())::iterator) {
                Files.delete(p);
            }
        }
    }
}
