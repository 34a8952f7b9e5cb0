import org.osgi.framework.Bundle;
import org.osgi.framework.BundleContext;
import org.osgi.framework.BundleException;
import org.osgi.framework.Constants;
import org.osgi.framework.launch.Framework;
import org.osgi.framework.launch.FrameworkFactory;
import org.osgi.framework.wiring.BundleCapability;
import org.osgi.framework.wiring.BundleWiring;

import java.io.File;
import java.util.HashMap;
import java.util.Map;
import java.util.ServiceLoader;

/**
 * Starts the OSGi framework found on the class path with its cache in CACHE, installs the
 * library's jar and the consumer bundle, prints what the library's bundle is and exports,
 * starts the consumer (which calls every native method) and stops the framework:
 *   FelixLauncher CACHE LIBRARY_JAR CONSUMER_JAR FIXTURES GROUP ADMINISTRATOR
 * Exit status 1 when a bundle does not resolve or start.
 */
public final class FelixLauncher {

    public static void main(String[] args) throws Exception {
        Map<String, String> config = new HashMap<>();
        config.put(Constants.FRAMEWORK_STORAGE, args[0]);
        config.put(Constants.FRAMEWORK_STORAGE_CLEAN, Constants.FRAMEWORK_STORAGE_CLEAN_ONFIRSTINIT);
        config.put("shops.fixtures", args[3]);
        FrameworkFactory factory = ServiceLoader.load(FrameworkFactory.class).iterator().next();
        Framework framework = factory.newFramework(config);
        framework.start();
        int status = 0;
        try {
            BundleContext context = framework.getBundleContext();
            Bundle library = context.installBundle(new File(args[1]).toURI().toString());
            Bundle consumer = context.installBundle(new File(args[2]).toURI().toString());
            System.out.println("library bundle: " + library.getSymbolicName() + " " + library.getVersion());
            try {
                consumer.start();
                System.out.println("consumer started");
            } catch (BundleException e) {
                System.out.println("consumer did not start: " + e);
                for (Throwable cause = e.getCause(); cause != null; cause = cause.getCause()) {
                    System.out.println("caused by: " + cause);
                }
                status = 1;
            }
            BundleWiring wiring = library.adapt(BundleWiring.class);
            if (wiring != null) {
                for (BundleCapability exported : wiring.getCapabilities("osgi.wiring.package")) {
                    System.out.println("exports: " + exported.getAttributes().get("osgi.wiring.package") + " "
                            + exported.getAttributes().get("version"));
                }
            }
        } finally {
            framework.stop();
            framework.waitForStop(30_000);
        }
        System.exit(status);
    }
}
