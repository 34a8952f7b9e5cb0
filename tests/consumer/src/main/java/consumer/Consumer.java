package consumer;

import com.qel.yoz.common.core.utils.NativeUtils;

import java.nio.file.Path;
import java.util.List;
import nativecalls.EveryNativeMethod;

/**
 * Says which module holds NativeUtils and where its library came from, then
 * calls every native method on fixtures made under the folder given
 * (EveryNativeMethod, which consumerTest.sh copies in beside this class).
 */
public final class Consumer {

    private Consumer() {
    }

    public static void main(String[] args) throws Exception {
        System.out.println("module: " + (NativeUtils.class.getModule().isNamed()
                ? NativeUtils.class.getModule().getName() : "unnamed"));
        if (!NativeUtils.Library.isAvailable()) {
            System.out.println("not available: " + NativeUtils.Library.loadError().getMessage());
            System.exit(1);
        }
        System.out.println("loaded from: " + NativeUtils.Library.loadedFrom());
        List<String> wrong = EveryNativeMethod.callOn(Path.of(args[0]));
        if (!wrong.isEmpty()) {
            System.out.println("FAILED: " + wrong);
            System.exit(1);
        }
    }
}
