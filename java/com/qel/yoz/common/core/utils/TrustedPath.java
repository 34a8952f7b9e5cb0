package com.qel.yoz.common.core.utils;

import java.io.FileInputStream;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * Judges a path named to the loader (the work folder, a library file, an entry of
 * {@code java.library.path}) by whether another user could steer it: it is walked one entry
 * at a time, following no link blindly. A symbolic link on the way counts only where it is
 * owned by root or this process's user, or lies in a folder that no one else may write (the
 * kernel's protected-symlinks rule, made to cover group-writable folders too). Then the
 * real path and every folder above it must be owned by root or this user, and writable by
 * no one else unless a sticky folder, where only an entry's owner may rename or remove it.
 * After a refusal the fields say what was refused and why.
 */
final class TrustedPath {

    /** As the kernel's: more links than this on one path fail. */
    private static final int MOST_LINKS = 40;
    private static final int UNREAD = -2;

    /** This process's effective uid, read where an owner is not root; -1 where unknown. */
    private int uid;
    /** The entry refused: a folder or file of the real path, or a link on the way; null when none. */
    Path refused;
    int refusedOwner;
    int refusedMode;
    /** For a refused link: the folder that holds it, with its owner and mode. */
    Path linkFolder;
    int linkFolderOwner;
    int linkFolderMode;

    /** A rule for this process's user. */
    TrustedPath() {
        this(UNREAD);
    }

    /** A rule for the user given; -1: none, so that only root's entries pass. */
    TrustedPath(int uid) {
        this.uid = uid;
    }

    /** The real path, or null where a link on the way or an entry is refused; throws what the file system says. */
    Path realPath(Path absolute) throws Exception {
        refused = null;
        linkFolder = null;
        List<Path> chain = new ArrayList<>();
        List<int[]> attributes = new ArrayList<>();
        return followTrustedLinks(absolute, chain, attributes) && isRewritableByNoOneElse(chain, attributes)
                ? chain.get(chain.size() - 1) : null;
    }

    /** Whether a refused entry is a symbolic link on the way, not a folder of the real path. */
    boolean refusedLink() {
        return linkFolder != null;
    }

    /** Whether an owner is root or this process's user. */
    boolean isTrusted(int owner) {
        return owner == 0 || owner == uid();
    }

    /**
     * The effective uid from /proc/self/status, -1 where unreadable; not /proc/self's owner,
     * which is root for a process that is not dumpable (file capabilities, set-user-id).
     */
    int uid() {
        if (uid == UNREAD) {
            uid = -1;
            try (InputStream in = new FileInputStream("/proc/self/status")) {
                // "Uid:\treal\teffective\tsaved\tfilesystem"; uid_t's 32 bits in an int.
                String status = textOf(in, 4096);
                int line = status.indexOf("\nUid:\t");
                int start = status.indexOf('\t', line + 6) + 1;
                uid = line < 0 ? -1 : (int) Long.parseLong(status.substring(start, status.indexOf('\t', start)));
            } catch (Exception unreadable) {
                // Unknown: only root's entries pass.
            }
        }
        return uid;
    }

    /** Walks absolute, leaving its real path in chain, each entry's owner and mode beside; false on a refused link. */
    private boolean followTrustedLinks(Path absolute, List<Path> chain, List<int[]> attributes) throws Exception {
        Path root = absolute.getRoot();
        chain.add(root);
        attributes.add(ownerAndMode(root));
        String rest = absolute.toString();
        int links = 0;
        while (!rest.isEmpty()) {
            int start = 0;
            while (start < rest.length() && rest.charAt(start) == '/') {
                start++;
            }
            int end = rest.indexOf('/', start);
            String name = rest.substring(start, end < 0 ? rest.length() : end);
            rest = end < 0 ? "" : rest.substring(end);
            int last = chain.size() - 1;
            if (name.isEmpty() || name.equals(".") || name.equals("..")) {
                if (name.equals("..") && last > 0) {
                    chain.remove(last);
                    attributes.remove(last);
                }
                continue;
            }
            Path next = chain.get(last).resolve(name);
            int[] entry = ownerAndMode(next);
            if ((entry[1] & 0170000) != 0120000) {
                chain.add(next);
                attributes.add(entry);
                continue;
            }
            int[] folder = attributes.get(last);
            if (!isTrusted(entry[0]) && (!isTrusted(folder[0]) || (folder[1] & 0022) != 0)) {
                refuse(next, entry);
                linkFolder = chain.get(last);
                linkFolderOwner = folder[0];
                linkFolderMode = folder[1];
                return false;
            }
            if (++links > MOST_LINKS) {
                // The file system's own error for the path (ELOOP): it follows the same links.
                absolute.toRealPath();
                refuse(absolute, entry);
                return false;
            }
            String target = Files.readSymbolicLink(next).toString();
            rest = target + "/" + rest;
            if (target.startsWith("/")) {
                chain.subList(1, chain.size()).clear();
                attributes.subList(1, attributes.size()).clear();
            }
        }
        return true;
    }

    /** Each entry of the real path owned by root or this user, none rewritable by others; the lowest first. */
    private boolean isRewritableByNoOneElse(List<Path> chain, List<int[]> attributes) {
        for (int i = chain.size() - 1; i >= 0; i--) {
            int[] entry = attributes.get(i);
            boolean stickyFolder = (entry[1] & 0171000) == 0041000;
            if (!isTrusted(entry[0]) || ((entry[1] & 0022) != 0 && !stickyFolder)) {
                refuse(chain.get(i), entry);
                return false;
            }
        }
        return true;
    }

    private void refuse(Path entry, int[] ownerAndMode) {
        refused = entry;
        refusedOwner = ownerAndMode[0];
        refusedMode = ownerAndMode[1];
    }

    /** An entry's own owner and mode, a link not followed; uid_t's 32 bits in an int. */
    static int[] ownerAndMode(Path entry) throws Exception {
        Map<String, Object> attributes = Files.readAttributes(entry, "unix:uid,mode", LinkOption.NOFOLLOW_LINKS);
        return new int[] {(Integer) attributes.get("uid"), (Integer) attributes.get("mode")};
    }

    /** The start of a small file's text, at most most bytes, a char for each byte (no charset loaded). */
    static String textOf(InputStream in, int most) throws Exception {
        byte[] bytes = new byte[most];
        int length = 0;
        for (int n = 0; n >= 0 && length < most; n = in.read(bytes, length, most - length)) {
            length += n;
        }
        char[] text = new char[length];
        for (int i = 0; i < length; i++) {
            text[i] = (char) (bytes[i] & 0xff);
        }
        return new String(text);
    }
}
