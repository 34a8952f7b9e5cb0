package com.qel.yoz.common.core.utils.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * The files every peer works on, the same for all of them and for the floor
 * program: "dir/" (a plain directory), "link" (a symbolic link), "file",
 * "made/" (where links are made and removed), and "t<i>/" holding the same
 * for thread i, so that threads do not share a directory entry.
 */
final class Fixture {
    static final String TARGET = "some/relative/target";

    final Path root;
    final String dir;
    final String link;
    final String file;
    final String made;

    private Fixture(Path root) {
        this.root = root;
        this.dir = root.resolve("dir").toString();
        this.link = root.resolve("link").toString();
        this.file = root.resolve("file").toString();
        this.made = root.resolve("made").toString();
    }

    static Fixture create(Path root, int threads) throws IOException {
        Fixture shared = layOut(root);
        for (int i = 0; i < threads; i++) {
            layOut(root.resolve("t" + i));
        }
        return shared;
    }

    Fixture forThread(int i) {
        return new Fixture(root.resolve("t" + i));
    }

    private static Fixture layOut(Path root) throws IOException {
        Files.createDirectories(root);
        Fixture f = new Fixture(root);
        Files.createDirectory(Paths.get(f.dir));
        Files.createDirectory(Paths.get(f.made));
        Files.createFile(Paths.get(f.file));
        Files.createSymbolicLink(Paths.get(f.link), Paths.get(TARGET));
        return f;
    }

    void delete() throws IOException {
        try (Stream<Path> all = Files.walk(root)) {
            for (Path p : (Iterable<Path>) all.sorted(Comparator.reverseOrder())::iterator) {
                Files.delete(p);
            }
        }
    }
}
