import com.qel.yoz.common.core.utils.NativeUtils;

/** Prints the link type of "/" from the library, wherever the loader finds it. */
public final class LibraryFirstCall {
    private LibraryFirstCall() {
    }

    public static void main(String[] args) {
        System.out.println(NativeUtils.nativeGetLinkType("/"));
    }
}
