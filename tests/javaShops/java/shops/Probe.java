package shops;

import com.qel.yoz.common.core.utils.NativeUtils;

import nativecalls.EveryNativeMethod;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;
import java.util.List;

/**
 * Run in a child JVM by the scripts, as an application that takes the jar would (also on
 * Java 8, and under a security manager that grants this class none of the library's
 * permissions). It prints what NativeUtils.Library says, never throwing; given "use DIR", as
 * its arguments or as a line of standard input, it then calls every native method on
 * fixtures it makes in DIR (see EveryNativeMethod). Standard input serves Java 8, whose
 * launcher makes an unchecked JNI call for each argument of main, which -Xcheck:jni reports
 * as a warning.
 */
public final class Probe {

    private Probe() {
    }

    public static void main(String[] args) throws IOException {
        String[] request = args.length > 0 ? args : requestFromInput();
        System.out.println("available: " + NativeUtils.Library.isAvailable());
        System.out.println("platform: " + NativeUtils.Library.platform());
        System.out.println("loaded from: " + NativeUtils.Library.loadedFrom());
        UnsatisfiedLinkError error = NativeUtils.Library.loadError();
        if (error != null) {
            System.out.println("message: " + error.getMessage());
        }
        if (request.length == 2 && request[0].equals("use")) {
            List<String> wrong = EveryNativeMethod.callOn(Paths.get(request[1]));
            if (!wrong.isEmpty()) {
                System.out.println("wrong answers: " + wrong);
            }
        }
    }

    /**
     * The first line of standard input as a request: its first word and the rest of the line
     * (a folder's path may hold a space); none at its end.
     */
    private static String[] requestFromInput() throws IOException {
        String line = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8)).readLine();
        return line == null || line.isEmpty() ? new String[0] : line.split(" ", 2);
    }
}
