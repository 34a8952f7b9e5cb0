/**
 * File and process facts that the Java platform does not answer, served by
 * the native library {@code nativeutils}.
 */
module com.qel.yoz.common.core.utils {
    exports com.qel.yoz.common.core.utils;
}
