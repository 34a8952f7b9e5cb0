module consumer {
    requires com.qel.yoz.common.core.utils;
}
