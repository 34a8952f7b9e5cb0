package com.qel.yoz.common.core.utils;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * How the loader picks the jar folder. No musl JVM runs here, so the C library
 * is told from ELF files made by the test: the program interpreter they name
 * decides, in either ELF class and byte order.
 */
class PlatformTest {

    private static final int PT_LOAD = 1;
    private static final int PT_INTERP = 3;

    @TempDir
    static Path dir;

    @ParameterizedTest(name = "[{index}] {0}-bit {1}: {2} -> {3}")
    @CsvSource({
        "64, little, /lib/ld-musl-x86_64.so.1,    musl",
        "64, little, /lib/ld-musl-aarch64.so.1,   musl",
        "64, little, /lib64/ld-linux-x86-64.so.2, glibc",
        "64, little, /lib/ld-linux-aarch64.so.1,  glibc",
        "64, big,    /lib/ld-musl-s390x.so.1,     musl",
        "64, big,    /lib/ld64.so.1,              glibc",
        "32, little, /lib/ld-musl-armhf.so.1,     musl",
        "32, little, /lib/ld-linux-armhf.so.3,    glibc",
        "32, big,    /lib/ld-musl-mips.so.1,      musl",
        "32, big,    /lib/ld.so.1,                glibc",
    })
    void theProgramInterpreterTellsTheCLibrary(int bits, String order, String interpreter, String libc)
            throws IOException {
        File program = write(elf(bits, order.equals("big"), interpreter));
        assertEquals(interpreter, Platform.interpreterOf(program));
        assertEquals(libc, Platform.libcOf(Platform.interpreterOf(program)));
    }

    /** Whatever cannot be read as a dynamically linked ELF program counts as glibc. */
    @ParameterizedTest(name = "[{index}] {0}")
    @CsvSource({"static", "script", "truncated", "empty", "missing", "too long"})
    void anythingElseCountsAsGlibc(String kind) throws IOException {
        File program;
        switch (kind) {
            case "static":
                program = write(elf(64, false, null));
                break;
            case "script":
                program = write("#!/bin/sh\nexec /lib/ld-musl-x86_64.so.1\n".getBytes(StandardCharsets.US_ASCII));
                break;
            case "truncated": {
                byte[] whole = elf(64, false, "/lib/ld-musl-x86_64.so.1");
                byte[] head = new byte[80];
                System.arraycopy(whole, 0, head, 0, head.length);
                program = write(head);
                break;
            }
            case "empty":
                program = write(new byte[0]);
                break;
            case "missing":
                program = dir.resolve("missing").toFile();
                break;
            default:
                program = write(elf(64, false, "/lib/ld-musl-" + "x".repeat(5000) + ".so.1"));
        }
        assertNull(Platform.interpreterOf(program));
        assertEquals(Platform.GLIBC, Platform.libcOf(Platform.interpreterOf(program)));
        assertEquals("linux-x86_64", Platform.linuxFolderFor("amd64", program));
        assertEquals("linux-arm", Platform.linuxFolderFor("arm", program));
    }

    @ParameterizedTest(name = "[{index}] {0} {1} {2} -> {3}")
    @CsvSource({
        "Linux,    amd64,   glibc, linux-x86_64",
        "Linux,    x86_64,  glibc, linux-x86_64",
        "Linux,    aarch64, glibc, linux-aarch64",
        "Linux,    arm,     glibc, linux-arm",
        "Linux,    i386,    glibc, linux-x86",
        "Linux,    ppc64le, glibc, linux-ppc64le",
        "Linux,    s390x,   glibc, linux-s390x",
        "Linux,    amd64,   musl,  linux-musl-x86_64",
        "Linux,    aarch64, musl,  linux-musl-aarch64",
        "Linux,    s390x,   musl,  linux-musl-s390x",
        "Linux,    riscv64, glibc, linux-riscv64",
        "Linux,    loongarch64, glibc, linux-loongarch64",
        "Mac OS X, aarch64, glibc, macosx-aarch64",
    })
    void folderForTheSystem(String osName, String osArch, String libc, String folder) {
        assertEquals(folder, Platform.folderFor(osName, osArch, libc));
    }

    /**
     * A 32-bit ARM JVM says {@code arm} under either float ABI: the loader the running program
     * names picks the folder. Other processors keep their {@code os.arch} whatever it names.
     */
    @ParameterizedTest(name = "[{index}] {0} {1} {2} -> {3}")
    @CsvSource({
        "arm,     32, /lib/ld-linux-armhf.so.3,     linux-arm",
        "arm,     32, /lib/ld-linux.so.3,           linux-armel",
        "armv7l,  32, /lib/ld-linux.so.3,           linux-armel",
        "armv7l,  32, /lib/ld-linux-armhf.so.3,     linux-arm",
        "arm,     32, /lib/ld-musl-armhf.so.1,      linux-musl-arm",
        "arm,     32, /lib/ld-musl-arm.so.1,        linux-musl-armel",
        "arm,     32, /usr/lib/ld-linux.so.3.extra, linux-arm",
        "aarch64, 64, /lib/ld-linux.so.3,           linux-aarch64",
        "x86,     32, /lib/ld-linux.so.2,           linux-x86",
        "riscv64, 64, /lib/ld-linux-riscv64-lp64d.so.1, linux-riscv64",
        "mips64el, 64, /lib64/ld.so.1,              linux-mips64el",
    })
    void theDynamicLoaderTellsTheArmFloatAbi(String osArch, int bits, String interpreter, String folder)
            throws IOException {
        File program = write(elf(bits, false, interpreter));
        assertEquals(folder, Platform.linuxFolderFor(osArch, program));
    }

    /**
     * A JVM started through its loader ({@code ld.so java}) runs the loader as its program,
     * which names no interpreter: its own name, through links as /proc/self/exe is one, tells.
     */
    @ParameterizedTest(name = "[{index}] {0} {1} -> {2}")
    @CsvSource({
        "arm,     ld-linux.so.3,       linux-armel",
        "arm,     ld-linux-armhf.so.3, linux-arm",
        "armv7l,  ld-linux.so.3,       linux-armel",
        "aarch64, ld-linux.so.3,       linux-aarch64",
        "arm,     old-ld-linux.so.3,   linux-arm",
    })
    void aLoaderRunAsTheProgramIsItsOwnLoader(String osArch, String name, String folder) throws IOException {
        Path loader = Files.createDirectories(dir.resolve("loaders-" + osArch + "-" + name)).resolve(name);
        Files.write(loader, elf(32, false, null));
        Path exe = Files.createSymbolicLink(loader.resolveSibling("exe"), loader);
        assertEquals(folder, Platform.linuxFolderFor(osArch, exe.toFile()));
        assertEquals(Platform.GLIBC, Platform.libcOf(Platform.loaderOf(exe.toFile())));
    }

    /** The folder this JVM picks: the build names the one expected of each JVM it tests on. */
    @Test
    void thisJvmPicksItsOwnFolder() {
        String expected = System.getProperty("nativeutils.test.platform");
        assertEquals(expected, Platform.folder(), "os.arch " + System.getProperty("os.arch"));
        System.setProperty(NativeUtils.PLATFORM_PROPERTY, "chosen-by-hand");
        try {
            assertEquals("chosen-by-hand", Platform.folder());
        } finally {
            System.clearProperty(NativeUtils.PLATFORM_PROPERTY);
        }
    }

    private static File write(byte[] bytes) throws IOException {
        Path file = Files.createTempFile(dir, "program-", "");
        Files.write(file, bytes);
        return file.toFile();
    }

    /**
     * An ELF executable with a PT_LOAD and, unless interpreter is null, a
     * PT_INTERP naming it, laid out as a linker does: header, program
     * headers, then the interpreter's name with its terminating zero.
     */
    private static byte[] elf(int bits, boolean big, String interpreter) {
        boolean wide = bits == 64;
        int headerSize = wide ? 64 : 52;
        int entrySize = wide ? 56 : 32;
        int entries = interpreter == null ? 1 : 2;
        byte[] name = interpreter == null ? new byte[0]
                : (interpreter + "\0").getBytes(StandardCharsets.ISO_8859_1);
        int nameOffset = headerSize + entries * entrySize;
        ByteBuffer out = ByteBuffer.allocate(nameOffset + name.length)
                .order(big ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN);
        out.put(new byte[] {0x7f, 'E', 'L', 'F', (byte) (wide ? 2 : 1), (byte) (big ? 2 : 1), 1, 0});
        out.position(16);
        out.putShort((short) 2).putShort((short) 0x3e).putInt(1);
        if (wide) {
            out.putLong(0x401000).putLong(headerSize).putLong(0);
        } else {
            out.putInt(0x401000).putInt(headerSize).putInt(0);
        }
        out.putInt(0).putShort((short) headerSize).putShort((short) entrySize).putShort((short) entries);
        out.putShort((short) 0).putShort((short) 0).putShort((short) 0);
        out.position(headerSize);
        programHeader(out, wide, PT_LOAD, 0, nameOffset + name.length);
        if (interpreter != null) {
            programHeader(out, wide, PT_INTERP, nameOffset, name.length);
            out.put(name);
        }
        return out.array();
    }

    private static void programHeader(ByteBuffer out, boolean wide, int type, long offset, long size) {
        if (wide) {
            out.putInt(type).putInt(4).putLong(offset).putLong(offset).putLong(offset)
                    .putLong(size).putLong(size).putLong(1);
        } else {
            out.putInt(type).putInt((int) offset).putInt((int) offset).putInt((int) offset)
                    .putInt((int) size).putInt((int) size).putInt(4).putInt(1);
        }
    }
}
