/**
 * File and process facts that the Java platform does not answer, served by
 * the native library {@code nativeutils}: {@link com.qel.yoz.common.core.utils.NativeUtils}.
 *
 * <p>The loader behind {@link com.qel.yoz.common.core.utils.NativeUtils.Library} reads
 * only the classes the way that serves needs: the words of a failure are in a class
 * that only a failure reads. A first call that succeeds loads these classes of the
 * package (a test checks them against the JVM's class-load log):
 *
 * <table>
 * <caption>The classes each way that serves loads</caption>
 * <tr><th>the library from</th><th>classes</th></tr>
 * <tr><td>{@code -Dnativeutils.library.path}</td>
 *     <td id="classes-library-path">NativeUtils Loader TrustedPath</td></tr>
 * <tr><td>the jar (the bundled copy)</td>
 *     <td id="classes-bundled">NativeUtils Loader BundledCopy Platform TrustedPath</td></tr>
 * </table>
 *
 * <p>Before Java 18, where a security manager may be installed at any time, each also
 * reads OwnPermissions, the one class that names the security manager's API; from Java 18
 * to 23 only where {@code java.security.manager} allows one. Asking {@code NativeUtils.Library}
 * adds that class; a work folder that may hold leftovers of killed JVMs, Leftovers; a failed
 * load, LoadFailure and its Reason, and {@code java.library.path}, tried after the jar, LibraryFiles.
 */
package com.qel.yoz.common.core.utils;
