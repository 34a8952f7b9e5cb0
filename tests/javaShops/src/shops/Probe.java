package shops;

import com.qel.yoz.common.core.utils.NativeUtils;

/**
 * Run in a child JVM by the scripts, as an application that takes the jar would (also on
 * Java 8, and under a security manager that grants this class nothing). Modes:
 *   status                  what NativeUtils.Library says, never throwing
 *   use DIR GROUP ADMIN     status, then the nine methods (see NineCalls)
 */
public final class Probe {

    private Probe() {
    }

    public static void main(String[] args) {
        System.out.println("available: " + NativeUtils.Library.isAvailable());
        System.out.println("loaded from: " + NativeUtils.Library.loadedFrom());
        UnsatisfiedLinkError error = NativeUtils.Library.loadError();
        if (error != null) {
            System.out.println("message: " + error.getMessage());
        }
        if (args.length == 4 && args[0].equals("use")) {
            String report = NineCalls.report(NineCalls.wrongAnswers(args[1], args[2], Boolean.parseBoolean(args[3])));
            System.out.println(report);
        }
    }
}
