import com.qel.yoz.common.core.utils.NativeUtils;

/** Prints the jar folder the loader would pick for this system, loading no library. */
public final class PlatformPick {
    private PlatformPick() {
    }

    public static void main(String[] args) {
        System.out.println(NativeUtils.Library.platform());
    }
}
