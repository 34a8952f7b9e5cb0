import com.qel.yoz.common.core.utils.NativeUtils;

/** A program whose first call goes straight to a native method, as one that never asks does (Java 8). */
public final class FirstCall {
    private FirstCall() {
    }

    public static void main(String[] args) {
        System.out.println("administrator: " + NativeUtils.isAdministrator());
    }
}
