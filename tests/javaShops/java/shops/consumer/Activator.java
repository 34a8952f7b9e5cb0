package shops.consumer;

import com.qel.yoz.common.core.utils.NativeUtils;

import org.osgi.framework.Bundle;
import org.osgi.framework.BundleActivator;
import org.osgi.framework.BundleContext;
import org.osgi.framework.BundleException;
import org.osgi.framework.FrameworkUtil;

import nativecalls.EveryNativeMethod;

import java.io.IOException;
import java.nio.file.Paths;
import java.util.List;

/**
 * A bundle that imports the library's package: started, it calls every native method on the
 * fixtures the framework property shops.fixtures names, and fails to start on a wrong answer.
 */
public final class Activator implements BundleActivator {

    @Override
    public void start(BundleContext context) throws BundleException {
        Bundle provider = FrameworkUtil.getBundle(NativeUtils.class);
        System.out.println("NativeUtils from bundle: " + (provider == null ? null : provider.getSymbolicName()));
        System.out.println("available: " + NativeUtils.Library.isAvailable());
        UnsatisfiedLinkError error = NativeUtils.Library.loadError();
        if (error != null) {
            throw new BundleException("the library did not load", error);
        }
        List<String> wrong;
        try {
            wrong = EveryNativeMethod.callOn(Paths.get(context.getProperty("shops.fixtures")));
        } catch (IOException e) {
            throw new BundleException("cannot make the fixtures", e);
        }
        if (!wrong.isEmpty()) {
            throw new BundleException("wrong answers: " + wrong);
        }
    }

    @Override
    public void stop(BundleContext context) {
    }
}
