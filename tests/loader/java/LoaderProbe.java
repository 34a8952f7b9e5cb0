import com.qel.yoz.common.core.utils.NativeUtils;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.net.URLConnection;
import java.net.URLStreamHandler;
import java.security.CodeSource;
import java.security.ProtectionDomain;
import java.security.cert.Certificate;
import java.util.HashMap;
import java.util.Map;
import java.util.jar.JarInputStream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import nativecalls.EveryNativeMethod;

/**
 * Run in a child JVM by loaderTest.sh. Modes:
 *   status      print what NativeUtils.Library says, without using NativeUtils
 *   use DIR     call every native method on fixtures under DIR (EveryNativeMethod; exit 1 on a wrong
 *               answer or one not called)
 *   first-use   call a method without asking first, then again; print the errors they throw
 *   siblings JAR  load NativeUtils from JAR in two sibling class loaders and use both
 *   sibling-status JAR  load NativeUtils from JAR in two sibling class loaders; print what the second says
 *   short-of-memory KB  fill the heap, give KB back, then ask NativeUtils.Library; print what it said
 *               or threw, and what the loader left in the work directory
 *   namesake-folder NAMESAKE CLASSES  NativeUtils from the folder CLASSES, behind the folder NAMESAKE on
 *               one class path; print what it says
 *   namesake-nested NAMESAKE OUTER INNER  NativeUtils from the jar INNER inside the jar OUTER, as fat-jar
 *               launchers load it, with the jar NAMESAKE in the parent loader; print what it says
 *   available   print whether the library loaded, and end at once: a short-lived JVM
 *   gone-jar JAR  NativeUtils's classes read from JAR, which is then moved away (to JAR.moved), as an
 *               upgrade does, before the library is loaded; print what it says
 */
public final class LoaderProbe {

    private static final List<String> failures = new ArrayList<>();

    private static void check(boolean ok, String what) {
        if (!ok) {
            failures.add(what);
        }
    }

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "status":
                status();
                break;
            case "use":
                use(Paths.get(args[1]));
                break;
            case "first-use":
                try {
                    NativeUtils.getUmask();
                    System.out.println("first use: no error");
                } catch (UnsatisfiedLinkError e) {
                    System.out.println("first use threw UnsatisfiedLinkError, same as loadError: "
                            + (e == NativeUtils.Library.loadError()));
                    System.out.println("message: " + e.getMessage());
                }
                try {
                    NativeUtils.getUmask();
                    System.out.println("second use: no error");
                } catch (LinkageError e) {
                    System.out.println("second use threw " + e.getClass().getSimpleName());
                }
                break;
            case "sibling-status":
                siblingStatus(args[1]);
                break;
            case "siblings":
                siblings(args[1]);
                break;
            case "short-of-memory":
                shortOfMemory(Integer.parseInt(args[1]));
                break;
            case "available":
                System.out.println("available: " + NativeUtils.Library.isAvailable());
                break;
            case "gone-jar":
                goneJar(Paths.get(args[1]));
                break;
            case "namesake-folder":
                statusThrough(new URLClassLoader(new URL[] {Paths.get(args[1]).toUri().toURL(),
                    Paths.get(args[2]).toUri().toURL()}, ClassLoader.getPlatformClassLoader()));
                break;
            case "namesake-nested":
                ClassLoader parent = new URLClassLoader(new URL[] {Paths.get(args[1]).toUri().toURL()},
                    ClassLoader.getPlatformClassLoader());
                statusThrough(new NestedJarLoader(parent, Paths.get(args[2]), args[3]));
                break;
            default:
                throw new IllegalArgumentException(args[0]);
        }
        if (!failures.isEmpty()) {
            System.out.println("FAILED: " + failures);
            System.exit(1);
        }
    }

    private static void status() {
        System.out.println("available: " + NativeUtils.Library.isAvailable());
        System.out.println("loaded from: " + NativeUtils.Library.loadedFrom());
        UnsatisfiedLinkError error = NativeUtils.Library.loadError();
        if (error != null) {
            System.out.println("suppressed: " + error.getSuppressed().length);
            System.out.println("message: " + error.getMessage());
        }
        workDirLeftovers();
    }

    /**
     * Lists what the loader left in the work directory while this JVM still runs, once the
     * loader's thread that removes what killed JVMs left has ended.
     */
    private static void workDirLeftovers() {
        for (Thread thread : Thread.getAllStackTraces().keySet()) {
            if (thread.getName().equals("nativeutils-leftovers")) {
                try {
                    thread.join();
                } catch (InterruptedException e) {
                    throw new IllegalStateException(e);
                }
            }
        }
        String work = System.getProperty(NativeUtils.WORK_DIR_PROPERTY, System.getProperty("java.io.tmpdir"));
        try (Stream<Path> entries = Files.list(Paths.get(work))) {
            entries.filter(p -> p.getFileName().toString().startsWith("nativeutils"))
                    .forEach(p -> System.out.println("left in work directory: " + p));
        } catch (java.io.IOException e) {
            System.out.println("work directory unreadable: " + e);
        }
    }

    private static void use(Path dir) throws Exception {
        status();
        failures.addAll(EveryNativeMethod.callOn(dir));
    }

    private static void siblings(String jar) throws Exception {
        URL[] urls = {Paths.get(jar).toUri().toURL()};
        ClassLoader platform = ClassLoader.getPlatformClassLoader();
        try (URLClassLoader first = new URLClassLoader(urls, platform);
                URLClassLoader second = new URLClassLoader(urls, platform)) {
            String a = useThrough(first);
            String b = useThrough(second);
            System.out.println("first: " + a);
            System.out.println("second: " + b);
            check(a != null && b != null && !a.equals(b), "each loader has its own copy");
        }
    }

    private static void siblingStatus(String jar) throws Exception {
        URL[] urls = {Paths.get(jar).toUri().toURL()};
        ClassLoader platform = ClassLoader.getPlatformClassLoader();
        try (URLClassLoader first = new URLClassLoader(urls, platform);
                URLClassLoader second = new URLClassLoader(urls, platform)) {
            System.out.println("first: " + useThrough(first));
            Class<?> library = Class.forName("com.qel.yoz.common.core.utils.NativeUtils$Library", true, second);
            System.out.println("second available: " + library.getMethod("isAvailable").invoke(null));
            Object error = library.getMethod("loadError").invoke(null);
            System.out.println("second message: " + (error == null ? null : ((Throwable) error).getMessage()));
        }
    }

    private static void shortOfMemory(int kilobytes) throws ClassNotFoundException {
        // The JVM's own loading of the classes, which may run short too, done beforehand.
        for (String name : new String[] {"NativeUtils", "NativeUtils$Library", "Loader", "LoadFailure", "Platform",
                "PlatformTable"}) {
            Class.forName("com.qel.yoz.common.core.utils." + name, false, LoaderProbe.class.getClassLoader());
        }
        List<byte[]> ballast = new ArrayList<>();
        try {
            while (true) {
                ballast.add(new byte[1024]);
            }
        } catch (OutOfMemoryError full) {
            // Full: give some back.
        }
        for (int i = 0; i < kilobytes && !ballast.isEmpty(); i++) {
            ballast.remove(ballast.size() - 1);
        }
        Boolean available = null;
        Throwable thrown = null;
        try {
            available = NativeUtils.Library.isAvailable();
        } catch (Throwable t) {
            thrown = t;
        }
        ballast = null;
        System.gc();
        // No string concatenation or lambda from here: running out of memory may have left the
        // JDK's classes behind invokedynamic unusable (JDK 25: java.lang.classfile.Opcode).
        System.out.print("available: ");
        System.out.println(available);
        System.out.print("threw: ");
        System.out.println(thrown);
        if (thrown == null) {
            UnsatisfiedLinkError error = NativeUtils.Library.loadError();
            System.out.print("message: ");
            System.out.println(error == null ? null : error.getMessage());
        }
        String[] left = new java.io.File(System.getProperty("java.io.tmpdir")).list();
        for (String name : left == null ? new String[0] : left) {
            if (name.startsWith("nativeutils")) {
                System.out.print("left in work directory: ");
                System.out.println(name);
            }
        }
    }

    private static void goneJar(Path jar) throws Exception {
        try (URLClassLoader loader = new URLClassLoader(new URL[] {jar.toUri().toURL()},
                ClassLoader.getPlatformClassLoader())) {
            for (String name : new String[] {"NativeUtils", "NativeUtils$Library", "Loader", "LoadFailure",
                    "LoadFailure$Reason", "LibraryFiles", "BundledCopy", "TrustedPath", "Leftovers", "Platform",
                    "OwnPermissions"}) {
                Class.forName("com.qel.yoz.common.core.utils." + name, false, loader);
            }
            Files.move(jar, Paths.get(jar + ".moved"));
            statusThrough(loader);
        }
    }

    private static void statusThrough(ClassLoader loader) throws Exception {
        Class<?> library = Class.forName("com.qel.yoz.common.core.utils.NativeUtils$Library", true, loader);
        System.out.println("available: " + library.getMethod("isAvailable").invoke(null));
        System.out.println("loaded from: " + library.getMethod("loadedFrom").invoke(null));
        Object error = library.getMethod("loadError").invoke(null);
        System.out.println("message: " + (error == null ? null : ((Throwable) error).getMessage()));
        if (error == null) {
            Method type = Class.forName("com.qel.yoz.common.core.utils.NativeUtils", true, loader)
                .getMethod("nativeGetLinkType", String.class);
            check((int) type.invoke(null, "/") == NativeUtils.MOUNT_POINT, "link type of / through the loader");
        }
    }

    /**
     * Classes and resources of a jar inside a jar, as fat-jar launchers serve them: the code
     * source is a jar: URL naming both, read through a URL handler of the loader's own. The
     * parent, asked first as usual, may hold a file of the same name.
     */
    private static final class NestedJarLoader extends ClassLoader {
        private final Map<String, byte[]> entries = new HashMap<>();
        private final URL base;
        private final ProtectionDomain domain;

        NestedJarLoader(ClassLoader parent, Path outer, String inner) throws IOException {
            super(parent);
            try (ZipFile zip = new ZipFile(outer.toFile());
                    JarInputStream jar = new JarInputStream(zip.getInputStream(zip.getEntry(inner)))) {
                for (ZipEntry e = jar.getNextEntry(); e != null; e = jar.getNextEntry()) {
                    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
                    jar.transferTo(bytes);
                    entries.put(e.getName(), bytes.toByteArray());
                }
            }
            URLStreamHandler handler = new URLStreamHandler() {
                @Override
                protected URLConnection openConnection(URL url) throws IOException {
                    String file = url.getFile();
                    byte[] bytes = entries.get(file.substring(file.lastIndexOf("!/") + 2));
                    if (bytes == null) {
                        throw new FileNotFoundException(url.toString());
                    }
                    return new URLConnection(url) {
                        @Override
                        public void connect() {
                        }

                        @Override
                        public InputStream getInputStream() {
                            return new ByteArrayInputStream(bytes);
                        }
                    };
                }
            };
            base = new URL("jar", "", -1, "nested:" + outer + "!/" + inner + "!/", handler);
            domain = new ProtectionDomain(new CodeSource(base, (Certificate[]) null), null, this, null);
        }

        @Override
        protected Class<?> findClass(String name) throws ClassNotFoundException {
            byte[] bytes = entries.get(name.replace('.', '/') + ".class");
            if (bytes == null) {
                throw new ClassNotFoundException(name);
            }
            return defineClass(name, bytes, 0, bytes.length, domain);
        }

        @Override
        protected URL findResource(String name) {
            try {
                return entries.containsKey(name) ? new URL(base, name) : null;
            } catch (IOException e) {
                return null;
            }
        }
    }

    private static String useThrough(ClassLoader loader) throws Exception {
        Class<?> utils = Class.forName("com.qel.yoz.common.core.utils.NativeUtils", true, loader);
        check(utils != NativeUtils.class, "a class of its own");
        Method type = utils.getMethod("nativeGetLinkType", String.class);
        check((int) type.invoke(null, "/") == NativeUtils.MOUNT_POINT, "link type of / through a sibling");
        Class<?> library = Class.forName("com.qel.yoz.common.core.utils.NativeUtils$Library", true, loader);
        return (String) library.getMethod("loadedFrom").invoke(null);
    }
}
