package com.qel.yoz.common.core.utils;

import java.util.Locale;

/** Names the jar folder that holds the library for the running system. */
final class Platform {

    private Platform() {
    }

    /** The folder named by {@value NativeUtils#PLATFORM_PROPERTY}, else the one this system needs. */
    static String folder() {
        String chosen = System.getProperty(NativeUtils.PLATFORM_PROPERTY);
        if (chosen != null && !chosen.isEmpty()) {
            return chosen;
        }
        return folderFor(System.getProperty("os.name", ""), System.getProperty("os.arch", ""), "glibc");
    }

    /**
     * The folder for a system, from the JVM's {@code os.name} and {@code os.arch} and the C
     * library; a system the jar cannot serve gets a name that says what it is.
     */
    static String folderFor(String osName, String osArch, String libc) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        if (os.startsWith("linux")) {
            for (String[] platform : PlatformTable.PLATFORMS) {
                if (platform[2].equals(libc) && isListed(arch, platform[1])) {
                    return platform[0];
                }
            }
            os = "linux";
        }
        return lettersAndDigits(os) + "-" + lettersAndDigits(arch);
    }

    /** The folders this jar carries. */
    static String[] bundled() {
        return PlatformTable.BUNDLED.clone();
    }

    private static boolean isListed(String name, String commaSeparated) {
        for (String listed : commaSeparated.split(",")) {
            if (listed.equals(name)) {
                return true;
            }
        }
        return false;
    }

    private static String lettersAndDigits(String text) {
        StringBuilder kept = new StringBuilder(text.length());
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
                kept.append(c);
            }
        }
        return kept.toString();
    }
}
