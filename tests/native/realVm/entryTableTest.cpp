// The table of entries is the library's face: its rows are exactly the JNI
// functions the built library exports and the native methods the Java
// class declares, with the same descriptors.
#include "jniTest.h"

#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

namespace {

std::set<std::string> tableSymbols() {
    std::set<std::string> symbols;
    for (const entries::Entry &entry : entries::table()) {
        symbols.insert(entries::symbolOf(entry));
    }
    return symbols;
}

// The JNI functions the library file defines and exports, read with nm.
std::set<std::string> exportedEntries() {
    std::set<std::string> found;
    std::string command = std::string("nm -D --defined-only '") + NATIVEUTILS_LIBRARY + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return found;
    }
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], type[8], name[900];
        if (sscanf(line, "%63s %7s %899s", address, type, name) == 3 && std::string(name).rfind("Java_", 0) == 0) {
            found.insert(name);
        }
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return found;
}

// What one side holds and the other lacks, one name a line, for a failure message.
std::string differences(const std::set<std::string> &table, const std::set<std::string> &other, const char *otherName) {
    std::string text;
    for (const std::string &name : table) {
        if (other.count(name) == 0) {
            text += "\n  in the table, not in " + std::string(otherName) + ": " + name;
        }
    }
    for (const std::string &name : other) {
        if (table.count(name) == 0) {
            text += "\n  in " + std::string(otherName) + ", not in the table: " + name;
        }
    }
    return text;
}

std::string descriptorOf(JNIEnv *env, jobject type) {
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
    jstring name = static_cast<jstring>(env->CallObjectMethod(type, getName));
    if (env->ExceptionCheck()) {
        return "?";
    }
    const char *chars = env->GetStringUTFChars(name, nullptr);
    std::string text = chars;
    env->ReleaseStringUTFChars(name, chars);
    if (text == "int") return "I";
    if (text == "long") return "J";
    if (text == "boolean") return "Z";
    if (text == "void") return "V";
    std::string slashed = text;
    for (char &c : slashed) {
        c = c == '.' ? '/' : c;
    }
    return "L" + slashed + ";";
}

// name + descriptor of every native method NativeUtils declares, by reflection.
std::set<std::string> declaredNatives(JNIEnv *env, jclass nativeUtils) {
    std::set<std::string> found;
    jclass classClass = env->FindClass("java/lang/Class");
    jclass methodClass = env->FindClass("java/lang/reflect/Method");
    jmethodID declared = env->GetMethodID(classClass, "getDeclaredMethods", "()[Ljava/lang/reflect/Method;");
    jmethodID modifiers = env->GetMethodID(methodClass, "getModifiers", "()I");
    jmethodID getName = env->GetMethodID(methodClass, "getName", "()Ljava/lang/String;");
    jmethodID parameters = env->GetMethodID(methodClass, "getParameterTypes", "()[Ljava/lang/Class;");
    jmethodID returns = env->GetMethodID(methodClass, "getReturnType", "()Ljava/lang/Class;");
    jobjectArray methods = static_cast<jobjectArray>(env->CallObjectMethod(nativeUtils, declared));
    if (env->ExceptionCheck()) {
        ADD_FAILURE() << "getDeclaredMethods threw";
        return found;
    }
    const jint kNative = 0x100;  // java.lang.reflect.Modifier.NATIVE
    for (jsize i = 0; i < env->GetArrayLength(methods); ++i) {
        env->PushLocalFrame(32);
        jobject method = env->GetObjectArrayElement(methods, i);
        jint flags = env->CallIntMethod(method, modifiers);
        if (env->ExceptionCheck() || (flags & kNative) == 0) {
            env->PopLocalFrame(nullptr);
            continue;
        }
        jstring name = static_cast<jstring>(env->CallObjectMethod(method, getName));
        bool failed = env->ExceptionCheck();
        jobjectArray types = failed ? nullptr : static_cast<jobjectArray>(env->CallObjectMethod(method, parameters));
        failed = failed || env->ExceptionCheck();
        jobject result = failed ? nullptr : env->CallObjectMethod(method, returns);
        if (failed || env->ExceptionCheck()) {
            ADD_FAILURE() << "reflection on a native method threw";
            env->PopLocalFrame(nullptr);
            continue;
        }
        const char *chars = env->GetStringUTFChars(name, nullptr);
        std::string signature = std::string(chars) + " (";
        env->ReleaseStringUTFChars(name, chars);
        for (jsize k = 0; k < env->GetArrayLength(types); ++k) {
            signature += descriptorOf(env, env->GetObjectArrayElement(types, k));
        }
        signature += ")" + descriptorOf(env, result);
        found.insert(signature);
        env->PopLocalFrame(nullptr);
    }
    return found;
}

using EntryTable = JniTest;

TEST_F(EntryTable, IsWhatTheLibraryExportsAndTheJavaClassDeclares) {
    EXPECT_EQ(differences(tableSymbols(), exportedEntries(), "the library's JNI exports"), "");

    std::set<std::string> fromTable;
    for (const entries::Entry &entry : entries::table()) {
        fromTable.insert(std::string(entry.name) + " " + entry.descriptor);
        int strings = 0;
        for (const char *at = entry.descriptor; *at != ')'; ++at) {
            strings += strncmp(at, "Ljava/lang/String;", 18) == 0 ? 1 : 0;
        }
        EXPECT_EQ(strings, entry.strings) << entry.name << ": String parameters";
        bool returnsString = strstr(entry.descriptor, ")Ljava/lang/String;") != nullptr;
        EXPECT_EQ(entry.failure.isReference, returnsString) << entry.name << ": the failure result's type";
    }
    vm.enterNative(64);
    EXPECT_EQ(differences(fromTable, declaredNatives(vm.jni(), vm.nativeUtilsClass()), "NativeUtils' native methods"), "");
    EXPECT_EQ(vm.takeException(), "");
    vm.leaveNative(nullptr);
}

}  // namespace
