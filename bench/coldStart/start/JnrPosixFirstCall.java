import jnr.posix.FileStat;
import jnr.posix.POSIX;
import jnr.posix.POSIXFactory;

/** Prints the link type of "/" from two lstat calls through jnr-posix. */
public final class JnrPosixFirstCall {
    private JnrPosixFirstCall() {
    }

    public static void main(String[] args) {
        POSIX posix = POSIXFactory.getNativePOSIX();
        FileStat self = posix.lstat("/");
        int type = 0;
        if (self.isSymlink()) {
            type = 1;
        } else {
            FileStat parent = posix.lstat("/..");
            if (self.dev() != parent.dev() || self.ino() == parent.ino()) {
                type = 2;
            }
        }
        System.out.println(type);
    }
}
