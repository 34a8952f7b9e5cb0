package com.qel.yoz.common.core.utils.examiner;

import com.qel.yoz.common.core.utils.NativeUtils;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.List;
import java.util.Locale;
import java.util.Objects;

/**
 * Tells, for each path given, what kind of entry it is (symbolic link and its
 * target, mount point, or neither), the free bytes on its file system and
 * its group; then the process's umask, whether it runs as administrator, and
 * its group.
 *
 * <p>Exit status: 0 when every path was examined, 1 when one could not be
 * (or the native library cannot be loaded, or the answers cannot be
 * written), 2 for a usage error.
 */
public final class PathExaminer {

    static final int EXAMINED = 0;
    static final int NOT_EXAMINED = 1;
    static final int USAGE = 2;
    /** The widest a column grows; a longer cell runs over in its own row. */
    static final int WIDEST_COLUMN = 200;
    /** Why a path's facts are not given: they were read from more than one file. */
    static final String CHANGED = "it changed while it was examined";
    private static final String UTF8_LOCALE = " run under a UTF-8 locale (for instance LANG=C.UTF-8)";

    private static final String USAGE_TEXT = String.join("\n",
            "usage: java -jar nativeutils.jar [--json] [--] PATH...",
            "",
            "For each PATH: its kind (symbolic link and its target, mount point, or",
            "neither; a final link is not followed), the bytes an unprivileged process",
            "may still write on its file system, and the group that owns it. Then the",
            "process: its umask in octal, whether it runs as administrator, its group.",
            "",
            "  --json     one JSON object for a program instead of columns",
            "  -h, --help print this text",
            "  --         the arguments that follow are paths",
            "",
            "Exit status: 0 every path examined, 1 some path could not be (or the",
            "answers could not be written), 2 usage error.",
            "");

    private PathExaminer() {
    }

    /** What was found for one path; error is set when it could not be examined. */
    private static final class Entry {
        final String path;
        /** The path for a person: control characters and bytes the charset cannot decode escaped. */
        String shown;
        /** The bytes given for the path, where /proc tells them. */
        byte[] bytes;
        String error;
        int kind;
        String target;
        /** The bytes the link stores, where they can be told. */
        byte[] targetBytes;
        long freeBytes = -1;
        /** Whether the free bytes could not be read where there are some to read. */
        boolean freeBytesUnreadable;
        String group;
        /** The path's attributes at the first look (see lookAt). */
        BasicFileAttributes seen;

        Entry(String path) {
            this.path = path;
        }
    }

    /**
     * Examines the paths given and exits with the status described above.
     *
     * @param args options and paths; see {@code --help}
     */
    public static void main(String[] args) {
        // Unbuffered and unencoded, so that a failed write is seen with its reason.
        System.exit(run(args, new FileOutputStream(FileDescriptor.out), System.err));
    }

    static int run(String[] args, OutputStream out, PrintStream err) {
        boolean json = false;
        List<String> paths = new ArrayList<>();
        boolean options = true;
        List<Integer> pathIndexes = new ArrayList<>();
        for (int index = 0; index < args.length; index++) {
            String arg = args[index];
            if (options && arg.equals("--")) {
                options = false;
            } else if (options && (arg.equals("-h") || arg.equals("--help"))) {
                return wrote(out, USAGE_TEXT.getBytes(StandardCharsets.US_ASCII), err) ? EXAMINED : NOT_EXAMINED;
            } else if (options && arg.equals("--json")) {
                json = true;
            } else if (options && arg.startsWith("-") && !arg.equals("-")) {
                err.println("nativeutils: unknown option " + arg + " (see --help)");
                return USAGE;
            } else {
                paths.add(arg);
                pathIndexes.add(index);
            }
        }
        if (paths.isEmpty()) {
            err.println("nativeutils: no PATH given (see --help)");
            return USAGE;
        }
        if (!NativeUtils.Library.isAvailable()) {
            err.println("nativeutils: " + NativeUtils.Library.loadError().getMessage());
            return NOT_EXAMINED;
        }

        List<Entry> entries = new ArrayList<>();
        int status = EXAMINED;
        List<byte[]> given = argumentBytes(args);
        for (int i = 0; i < paths.size(); i++) {
            String path = paths.get(i);
            byte[] bytes = given != null ? given.get(pathIndexes.get(i)) : null;
            Entry entry = unrepresentable(path, bytes);
            if (entry == null) {
                entry = examine(path);
            }
            entry.bytes = bytes;
            entry.shown = shown(path, bytes);
            if (entry.error != null) {
                status = NOT_EXAMINED;
            }
            entries.add(entry);
        }
        int umask = NativeUtils.getUmask();
        boolean administrator = NativeUtils.isAdministrator();
        String group = NativeUtils.getEffectiveGroup();
        // JSON is UTF-8 whatever the locale; columns are in the locale's charset, whose
        // escapes leave nothing the charset cannot write.
        byte[] answers = json
                ? json(entries, umask, administrator, group).getBytes(StandardCharsets.UTF_8)
                : columns(entries, umask, administrator, group).getBytes(nameCharset());
        return wrote(out, answers, err) ? status : NOT_EXAMINED;
    }

    /** Writes the answers; false, having said why on err, when they could not all be written. */
    private static boolean wrote(OutputStream out, byte[] answers, PrintStream err) {
        try {
            out.write(answers);
            out.flush();
            return true;
        } catch (IOException e) {
            err.println("nativeutils: cannot write the answers: "
                    + (e.getMessage() != null ? e.getMessage() : e.toString()));
            return false;
        }
    }

    /**
     * The bytes of the last count arguments as the system passed them (Java decodes them
     * with the locale's charset, which may lose some); null where /proc cannot tell.
     */
    static List<byte[]> argumentBytes(int count) {
        byte[] all;
        try {
            all = Files.readAllBytes(Paths.get("/proc/self/cmdline"));
        } catch (IOException | RuntimeException e) {
            return null;
        }
        List<byte[]> arguments = new ArrayList<>();
        int start = 0;
        for (int i = 0; i < all.length; i++) {
            if (all[i] == 0) {
                arguments.add(Arrays.copyOfRange(all, start, i));
                start = i + 1;
            }
        }
        if (arguments.size() < count) {
            return null;
        }
        return arguments.subList(arguments.size() - count, arguments.size());
    }

    /** The bytes given for args, when /proc/self/cmdline ends with them (as for java -jar); else null. */
    static List<byte[]> argumentBytes(String[] args) {
        List<byte[]> bytes = argumentBytes(args.length);
        if (bytes == null) {
            return null;
        }
        for (int i = 0; i < args.length; i++) {
            if (!asciiOf(new String(bytes.get(i), StandardCharsets.ISO_8859_1)).equals(asciiOf(args[i]))) {
                return null;
            }
        }
        return bytes;
    }

    /** The ASCII letters of a text but '?', which a charset may put for what it cannot decode. */
    private static String asciiOf(String text) {
        StringBuilder ascii = new StringBuilder(text.length());
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c < 0x80 && c != '?') {
                ascii.append(c);
            }
        }
        return ascii.toString();
    }

    /** The charset in which the JVM decodes arguments and encodes file names. */
    private static Charset nameCharset() {
        try {
            return Charset.forName(System.getProperty("sun.jnu.encoding", Charset.defaultCharset().name()));
        } catch (RuntimeException e) {
            return Charset.defaultCharset();
        }
    }

    /** Why a path cannot reach the system unchanged, as an entry not examined; null when it can. */
    private static Entry unrepresentable(String path, byte[] bytes) {
        Charset charset = nameCharset();
        boolean decoded = bytes == null || decodes(bytes, charset);
        if (decoded && charset.newEncoder().canEncode(path)) {
            return sameBytesForTheLibrary(path, charset) ? null : differentBytesForTheLibrary(path, charset);
        }
        Entry entry = new Entry(path);
        if (!charset.name().equals("UTF-8")) {
            entry.error = "its name is not in " + charset.name() + ", the charset of this locale;"
                    + UTF8_LOCALE;
        } else {
            entry.error = "its name is not valid UTF-8, and Java cannot hand such a name on unchanged";
        }
        return entry;
    }

    /**
     * Whether the library, which takes paths in the default charset, is handed the bytes
     * that name the path: from JDK 18 on that charset is UTF-8 whatever the locale's.
     */
    private static boolean sameBytesForTheLibrary(String path, Charset charset) {
        Charset library = Charset.defaultCharset();
        return library.equals(charset) || Arrays.equals(path.getBytes(library), path.getBytes(charset));
    }

    private static Entry differentBytesForTheLibrary(String path, Charset charset) {
        Entry entry = new Entry(path);
        entry.error = "Java's default charset, " + Charset.defaultCharset().name() + ", gives its name other bytes"
                + " than " + charset.name() + ", the charset of this locale;" + UTF8_LOCALE;
        return entry;
    }

    private static boolean decodes(byte[] bytes, Charset charset) {
        try {
            charset.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
                    .onUnmappableCharacter(CodingErrorAction.REPORT).decode(ByteBuffer.wrap(bytes));
            return true;
        } catch (CharacterCodingException e) {
            return false;
        }
    }

    /**
     * The path for a column: from the bytes given where known, decoded as UTF-8 where they
     * are and each byte that is not as \xHH; control characters as \n, \t or \xHH, and a
     * backslash doubled.
     */
    static String shown(String path, byte[] bytes) {
        if (path.isEmpty()) {
            return "\"\"";
        }
        StringBuilder out = new StringBuilder(path.length());
        if (bytes != null) {
            CharsetDecoder utf8 = StandardCharsets.UTF_8.newDecoder()
                    .onMalformedInput(CodingErrorAction.REPORT).onUnmappableCharacter(CodingErrorAction.REPORT);
            ByteBuffer in = ByteBuffer.wrap(bytes);
            CharBuffer chars = CharBuffer.allocate(bytes.length);
            while (in.hasRemaining()) {
                CoderResult result = utf8.decode(in, chars, true);
                if (result.isError()) {
                    chars.flip();
                    escapeControls(chars.toString(), out);
                    chars.clear();
                    for (int i = 0; i < result.length(); i++) {
                        out.append(String.format(Locale.ROOT, "\\x%02x", in.get() & 0xff));
                    }
                } else {
                    break;
                }
            }
            chars.flip();
            escapeControls(chars.toString(), out);
            return out.toString();
        }
        escapeControls(path, out);
        return out.toString();
    }

    /**
     * Escapes control characters, a double quote (so that no name reads as the empty
     * path's ""), and characters the locale's charset cannot print, as their UTF-8 bytes;
     * a lone surrogate, which has none, as \\uHHHH.
     */
    private static void escapeControls(String text, StringBuilder out) {
        CharsetEncoder printable = nameCharset().newEncoder();
        for (int i = 0; i < text.length(); i += Character.charCount(text.codePointAt(i))) {
            int c = text.codePointAt(i);
            String character = text.substring(i, i + Character.charCount(c));
            if (c >= Character.MIN_SURROGATE && c <= Character.MAX_SURROGATE) {
                out.append(String.format(Locale.ROOT, "\\u%04x", c));
            } else if (c >= 0x80 && !printable.canEncode(character)) {
                for (byte b : character.getBytes(StandardCharsets.UTF_8)) {
                    out.append(String.format(Locale.ROOT, "\\x%02x", b & 0xff));
                }
            } else if (c == '\\' || c == '"') {
                out.append('\\').append((char) c);
            } else if (c == '\n') {
                out.append("\\n");
            } else if (c == '\t') {
                out.append("\\t");
            } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
                out.append(String.format(Locale.ROOT, "\\x%02x", c));
            } else {
                out.append(character);
            }
        }
    }

    private static Entry examine(String path) {
        Entry entry = new Entry(path);
        // The native answers cannot tell "neither" from "cannot be examined": ask lstat first.
        entry.error = whyUnexaminable(entry);
        if (entry.error != null) {
            return entry;
        }
        entry.kind = NativeUtils.nativeGetLinkType(path);
        if (entry.kind == NativeUtils.SYMBOLIC_LINK) {
            entry.target = NativeUtils.nativeGetLinkTarget(path);
            entry.targetBytes = targetBytes(path, entry.target);
        }
        entry.freeBytes = NativeUtils.nativeGetFreeSpace(path);
        entry.group = NativeUtils.getFileGroup(path);
        if (!answersAgreeWithFirstLook(entry)) {
            entry.error = CHANGED;
            return entry;
        }
        // A dangling link has no free space to tell; anything else that has none could not be read.
        entry.freeBytesUnreadable = entry.freeBytes < 0
                && (entry.kind != NativeUtils.SYMBOLIC_LINK || Files.exists(Paths.get(path)));
        return entry;
    }

    /**
     * Whether the answers are those of the file first looked at: each call looks the path
     * up again, and a path replaced or removed in between gives one file's kind with
     * another's group, or a failure value that reads as an answer. The group lookup fails
     * only where the path is gone; the kind must be the type first seen; and a last look
     * must find the same file.
     */
    private static boolean answersAgreeWithFirstLook(Entry entry) {
        BasicFileAttributes first = entry.seen;
        if (entry.group == null || (entry.kind == NativeUtils.SYMBOLIC_LINK) != first.isSymbolicLink()
                || entry.kind == NativeUtils.MOUNT_POINT && !first.isDirectory()) {
            return false;
        }
        try {
            BasicFileAttributes last = lookAt(entry.path);
            return Objects.equals(last.fileKey(), first.fileKey()) && last.isSymbolicLink() == first.isSymbolicLink()
                    && last.isDirectory() == first.isDirectory() && last.isRegularFile() == first.isRegularFile();
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }

    /**
     * The bytes a link stores. The native answer is the target decoded with the
     * default charset, which puts U+FFFD for each byte it cannot decode; the JDK's
     * own reading keeps the bytes of each name but not the run of slashes between
     * them (it drops repeated and trailing ones), and its file: URI escapes each
     * byte. The names from the one are put between the slashes of the other.
     * Null where they do not agree (the link changed in between) or cannot be read.
     */
    static byte[] targetBytes(String path, String target) {
        if (target == null) {
            return null;
        }
        boolean ascii = true;
        for (int i = 0; i < target.length() && ascii; i++) {
            ascii = target.charAt(i) < 0x80;
        }
        if (ascii) {
            return target.getBytes(StandardCharsets.US_ASCII);
        }
        List<byte[]> names;
        try {
            Path stored = Files.readSymbolicLink(Paths.get(path));
            Path absolute = stored.isAbsolute() ? stored : Paths.get("/").resolve(stored);
            names = names(percentDecoded(absolute.toUri().getRawPath()));
        } catch (IOException | RuntimeException e) {
            return null;
        }
        java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
        int name = 0;
        for (int i = 0; i < target.length();) {
            int end = i;
            boolean slashes = target.charAt(i) == '/';
            while (end < target.length() && (target.charAt(end) == '/') == slashes) {
                end++;
            }
            if (slashes) {
                for (int k = i; k < end; k++) {
                    bytes.write('/');
                }
            } else {
                if (name == names.size()) {
                    return null;
                }
                byte[] own = names.get(name++);
                bytes.write(own, 0, own.length);
            }
            i = end;
        }
        return name == names.size() ? bytes.toByteArray() : null;
    }

    private static byte[] percentDecoded(String raw) {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        for (int i = 0; i < raw.length(); i++) {
            char c = raw.charAt(i);
            if (c == '%' && i + 2 < raw.length()) {
                out.write(Integer.parseInt(raw.substring(i + 1, i + 3), 16));
                i += 2;
            } else {
                out.write(c);
            }
        }
        return out.toByteArray();
    }

    /** The names between slashes, empty ones left out. */
    private static List<byte[]> names(byte[] path) {
        List<byte[]> names = new ArrayList<>();
        int start = 0;
        for (int i = 0; i <= path.length; i++) {
            if (i == path.length || path[i] == '/') {
                if (i > start) {
                    names.add(Arrays.copyOfRange(path, start, i));
                }
                start = i + 1;
            }
        }
        return names;
    }

    /** Whether text, as UTF-8, is bytes: else JSON carries the bytes beside it. */
    private static boolean givesBack(String text, byte[] bytes) {
        return Arrays.equals(text.getBytes(StandardCharsets.UTF_8), bytes);
    }

    /** Why the entry's path cannot be examined, or null, having kept what lstat saw of it. */
    private static String whyUnexaminable(Entry entry) {
        String path = entry.path;
        if (path.isEmpty()) {
            return "empty path";
        }
        try {
            entry.seen = lookAt(path);
            if (path.endsWith("/") && !entry.seen.isDirectory()) {
                return "not a directory";
            }
            return null;
        } catch (NoSuchFileException e) {
            // JDK 25's java.nio reports "not a directory" (a file where the path needs a
            // directory) as no such file too: the system's answer is told by the path's parents.
            return belowNonDirectory(Paths.get(path)) ? "not a directory" : "no such file or directory";
        } catch (AccessDeniedException e) {
            return "permission denied";
        } catch (FileSystemException e) {
            return e.getReason() != null ? lowerFirst(e.getReason()) : e.toString();
        } catch (IOException | InvalidPathException | SecurityException e) {
            return e.getMessage() != null ? e.getMessage() : e.toString();
        }
    }

    /**
     * The attributes of the path as the system takes it: its final link not followed, but
     * where a "/" ends it (java.nio drops that "/", the system does not: "link/" is what
     * the link leads to, and "file/" is no path).
     */
    private static BasicFileAttributes lookAt(String path) throws IOException {
        LinkOption[] options = path.endsWith("/") ? new LinkOption[0] : new LinkOption[] {LinkOption.NOFOLLOW_LINKS};
        return Files.readAttributes(Paths.get(path), BasicFileAttributes.class, options);
    }

    /** Whether the nearest parent of the path that exists is no directory. */
    private static boolean belowNonDirectory(Path path) {
        for (Path parent = path.getParent(); parent != null; parent = parent.getParent()) {
            if (Files.exists(parent)) {
                return !Files.isDirectory(parent);
            }
        }
        return false;
    }

    private static String lowerFirst(String text) {
        return text.isEmpty() ? text : Character.toLowerCase(text.charAt(0)) + text.substring(1);
    }

    private static String kindName(int kind) {
        switch (kind) {
            case NativeUtils.SYMBOLIC_LINK:
                return "symbolic link";
            case NativeUtils.MOUNT_POINT:
                return "mount point";
            default:
                return "neither";
        }
    }

    static String human(long bytes) {
        if (bytes < 1024) {
            return bytes + " B";
        }
        String[] units = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
        double value = bytes;
        int unit = -1;
        while (value >= 1024 && unit < units.length - 1) {
            value /= 1024;
            unit++;
        }
        return String.format(Locale.ROOT, "%.1f %s", value, units[unit]);
    }

    private static String columns(List<Entry> entries, int umask, boolean administrator, String group) {
        String[] header = {"PATH", "KIND", "FREE", "FREE BYTES", "GROUP", "TARGET"};
        boolean[] right = {false, false, true, true, false, false};
        List<String[]> rows = new ArrayList<>();
        for (Entry e : entries) {
            String shown = e.shown;
            if (e.error != null) {
                rows.add(new String[] {shown, "cannot be examined: " + e.error});
                continue;
            }
            boolean free = e.freeBytes >= 0;
            String target = "";
            if (e.kind == NativeUtils.SYMBOLIC_LINK) {
                target = e.target != null ? "-> " + shown(e.target, e.targetBytes) : "(target unreadable)";
            }
            // A link's free space is its target's: a dangling link has none to show.
            String noFree = e.freeBytesUnreadable ? "unknown" : "-";
            rows.add(new String[] {
                shown,
                kindName(e.kind),
                free ? human(e.freeBytes) : noFree,
                free ? Long.toString(e.freeBytes) : noFree,
                e.group != null ? e.group : "unknown",
                target});
        }
        int[] width = new int[header.length];
        for (int c = 0; c < header.length; c++) {
            width[c] = header[c].length();
        }
        for (String[] row : rows) {
            // A "cannot be examined" line spans the columns after the path.
            int columns = row.length == header.length ? header.length : 1;
            for (int c = 0; c < columns; c++) {
                // A very long cell does not widen every row: its own runs over.
                if (row[c].length() <= WIDEST_COLUMN) {
                    width[c] = Math.max(width[c], row[c].length());
                }
            }
        }
        StringBuilder out = new StringBuilder();
        out.append(line(header, width, right)).append('\n');
        for (String[] row : rows) {
            out.append(line(row, width, right)).append('\n');
        }
        out.append('\n');
        out.append("process: umask ").append(octal(umask)).append(", administrator ")
                .append(administrator ? "yes" : "no").append(", group ").append(group != null ? group : "unknown")
                .append('\n');
        return out.toString();
    }

    private static String line(String[] cells, int[] width, boolean[] right) {
        StringBuilder b = new StringBuilder();
        for (int c = 0; c < cells.length; c++) {
            boolean last = c == cells.length - 1;
            String cell = cells[c];
            int pad = width[c] - cell.length();
            if (right[c] && pad > 0) {
                pad(b, pad);
            }
            b.append(cell);
            if (!last) {
                if (!right[c] && pad > 0) {
                    pad(b, pad);
                }
                b.append("  ");
            }
        }
        int end = b.length();
        while (end > 0 && b.charAt(end - 1) == ' ') {
            end--;
        }
        return b.substring(0, end);
    }

    private static void pad(StringBuilder b, int spaces) {
        for (int i = 0; i < spaces; i++) {
            b.append(' ');
        }
    }

    static String octal(int mask) {
        return String.format(Locale.ROOT, "%04o", mask);
    }

    private static String json(List<Entry> entries, int umask, boolean administrator, String group) {
        StringBuilder b = new StringBuilder("{\"paths\":[");
        for (int i = 0; i < entries.size(); i++) {
            Entry e = entries.get(i);
            if (i > 0) {
                b.append(',');
            }
            b.append("\n  {\"path\":").append(quote(e.path));
            if (e.bytes != null && !givesBack(e.path, e.bytes)) {
                b.append(",\"pathBase64\":").append(quote(Base64.getEncoder().encodeToString(e.bytes)));
            }
            if (e.error != null) {
                b.append(",\"examined\":false,\"error\":").append(quote(e.error)).append('}');
                continue;
            }
            b.append(",\"examined\":true,\"kind\":").append(quote(kindName(e.kind).replace(' ', '_')));
            b.append(",\"target\":").append(quote(e.target));
            if (e.target != null && e.targetBytes != null && !givesBack(e.target, e.targetBytes)) {
                b.append(",\"targetBase64\":").append(quote(Base64.getEncoder().encodeToString(e.targetBytes)));
            }
            if (e.kind == NativeUtils.SYMBOLIC_LINK && e.target == null) {
                b.append(",\"targetUnreadable\":true");
            }
            b.append(",\"freeBytes\":").append(e.freeBytes >= 0 ? Long.toString(e.freeBytes) : "null");
            if (e.freeBytesUnreadable) {
                b.append(",\"freeBytesUnreadable\":true");
            }
            b.append(",\"group\":").append(quote(e.group)).append('}');
        }
        b.append("],\n \"process\":{\"umask\":").append(quote(octal(umask)));
        b.append(",\"administrator\":").append(administrator);
        b.append(",\"group\":").append(quote(group)).append("}}\n");
        return b.toString();
    }

    static String quote(String text) {
        if (text == null) {
            return "null";
        }
        StringBuilder b = new StringBuilder(text.length() + 2).append('"');
        // Written as UTF-8, which carries every character but a lone surrogate.
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '"' || c == '\\') {
                b.append('\\').append(c);
            } else if (c == '\n') {
                b.append("\\n");
            } else if (c == '\t') {
                b.append("\\t");
            } else if (c < 0x20 || c == 0x7f || Character.isSurrogate(c) && !validSurrogate(text, i)) {
                b.append(String.format(Locale.ROOT, "\\u%04x", (int) c));
            } else {
                b.append(c);
            }
        }
        return b.append('"').toString();
    }

    private static boolean validSurrogate(String text, int i) {
        char c = text.charAt(i);
        if (Character.isHighSurrogate(c)) {
            return i + 1 < text.length() && Character.isLowSurrogate(text.charAt(i + 1));
        }
        return i > 0 && Character.isHighSurrogate(text.charAt(i - 1));
    }
}
