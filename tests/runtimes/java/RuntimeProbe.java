import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import nativecalls.EveryNativeMethod;

/**
 * A user's program, compiled for Java 8 against the jar alone, run by
 * runtimeTest.sh on each JVM. It prints what NativeUtils.Library answers;
 * with -Druntime.probe.fixtures=DIR it then calls every native method of
 * NativeUtils on fixtures under DIR (EveryNativeMethod; exit 1 on a wrong
 * answer or on a native method without a call). It takes no arguments: JDK 8's
 * launcher trips -Xcheck:jni once for each program argument it converts.
 */
public final class RuntimeProbe {

    private static final List<String> failures = new ArrayList<>();

    public static void main(String[] args) throws Exception {
        status();
        String fixtures = System.getProperty("runtime.probe.fixtures");
        if (fixtures != null) {
            failures.addAll(EveryNativeMethod.callOn(Paths.get(fixtures)));
        }
        if (!failures.isEmpty()) {
            System.out.println("FAILED: " + failures);
            System.exit(1);
        }
    }

    private static void status() throws IOException {
        System.out.println("java: " + System.getProperty("java.version") + " on " + System.getProperty("os.arch"));
        System.out.println("C library: " + cLibrary());
        System.out.println("platform: " + NativeUtils.Library.platform());
        System.out.println("available: " + NativeUtils.Library.isAvailable());
        System.out.println("loaded from: " + NativeUtils.Library.loadedFrom());
        UnsatisfiedLinkError error = NativeUtils.Library.loadError();
        if (error == null) {
            return;
        }
        System.out.println("message: " + error.getMessage());
        // The attempts before the last ride along: each says why it failed.
        for (Throwable earlier : error.getSuppressed()) {
            System.out.println("earlier attempt: " + earlier);
        }
    }

    /** The C library this process runs on: its release, as the mapped file states it, and the file. */
    private static String cLibrary() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/maps"), StandardCharsets.UTF_8)) {
            int slash = line.indexOf('/');
            if (slash < 0) {
                continue;
            }
            Path file = Paths.get(line.substring(slash));
            String name = file.getFileName().toString();
            if (name.equals("libc.so.6") || name.matches("libc-[0-9.]+\\.so")) {
                String text = new String(Files.readAllBytes(file), StandardCharsets.ISO_8859_1);
                Matcher release = Pattern.compile("GNU C Library [^\\n]* release version ([0-9]+\\.[0-9]+)").matcher(text);
                return (release.find() ? "glibc " + release.group(1) : "unknown") + " (" + file + ")";
            }
        }
        return "none mapped";
    }
}
