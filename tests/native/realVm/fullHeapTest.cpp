// A full heap: the Error the conversion meets reaches the Java caller.
#include "jniTest.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using entries::Entry;

// Fills the heap with byte arrays, each as large as still fits, down to the
// smallest; answers the global reference that holds them.
jobject fillHeap(JNIEnv *env) {
    constexpr jsize kSlots = 4096;
    jclass objectClass = env->FindClass("java/lang/Object");
    jobjectArray local = env->NewObjectArray(kSlots, objectClass, nullptr);
    jobject holder = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    env->DeleteLocalRef(objectClass);
    jsize slot = 0;
    for (jsize size = 1 << 20; size > 0 && slot < kSlots;) {
        jbyteArray block = env->NewByteArray(size);
        if (block == nullptr) {
            env->ExceptionClear();
            size /= 2;
            continue;
        }
        env->SetObjectArrayElement(static_cast<jobjectArray>(holder), slot++, block);
        env->DeleteLocalRef(block);
    }
    return holder;
}

class FullHeap : public JniTest, public ::testing::WithParamInterface<Entry> {
protected:
    // The entry called as Java code calls it, through the VM, which links
    // the native method on its first call; the answer as text ("pending"
    // when an exception came instead).
    std::string callThroughJava(const Entry &entry, const entries::Arguments &arguments) {
        JNIEnv *env = vm.jni();
        jclass type = vm.nativeUtilsClass();
        jmethodID method = env->GetStaticMethodID(type, entry.name, entry.descriptor);
        std::vector<jvalue> values;
        for (jstring string : {arguments.first, arguments.second}) {
            if (values.size() < size_t(entry.strings)) {
                jvalue value;
                value.l = string;
                values.push_back(value);
            }
        }
        const char returned = *(strchr(entry.descriptor, ')') + 1);
        std::string answer;
        switch (returned) {
            case 'I': answer = std::to_string(env->CallStaticIntMethodA(type, method, values.data())); break;
            case 'J': answer = std::to_string(env->CallStaticLongMethodA(type, method, values.data())); break;
            case 'Z': answer = std::to_string(int(env->CallStaticBooleanMethodA(type, method, values.data()))); break;
            default: {
                jobject result = env->CallStaticObjectMethodA(type, method, values.data());
                answer = env->ExceptionCheck() ? "" : text(entries::reference(result));
            }
        }
        return env->ExceptionCheck() ? "pending" : answer;
    }
};

// With the heap full, the conversion's getBytes (or the lookup after it)
// raises an Error: it reaches the Java caller, and nothing is done. Each
// entry is called once first, so that linking the native method does not
// meet the full heap; the getBytes calls show the library was reached.
TEST_P(FullHeap, TheErrorReachesTheJavaCaller) {
    const Entry &entry = GetParam();
    scratch::Tree tree;
    ASSERT_EQ(tree.problem(), "");
    entries::Arguments arguments = argumentsFor(entry, tree);
    const std::string expected = callThroughJava(entry, arguments);
    ASSERT_EQ(vm.takeException(), "");
    ASSERT_EQ(expected, expectedText(entry, tree));
    scratch::removeTree(tree / "new");

    jobject heap = fillHeap(vm.jni());
    vm.record();
    callThroughJava(entry, arguments);
    jthrowable thrown = vm.jni()->ExceptionOccurred();
    vm.jni()->ExceptionClear();
    vm.stopRecording();
    int getBytesCalls = faults::count(vm.calls(), faults::Fn::CallObjectMethod);
    vm.jni()->DeleteGlobalRef(heap);

    EXPECT_EQ(getBytesCalls, 1) << "the library's conversion was not reached";
    ASSERT_NE(thrown, nullptr) << "nothing reached the caller";
    jclass error = vm.jni()->FindClass("java/lang/Error");
    EXPECT_TRUE(vm.jni()->IsInstanceOf(thrown, error));
    vm.jni()->Throw(thrown);
    printf("%s with the heap full: %s\n", entry.name, vm.takeException().c_str());
    EXPECT_EQ(tree.additions(), std::vector<std::string>()) << "a link was created";

    EXPECT_EQ(callThroughJava(entry, arguments), expected) << "once the heap is free again";
    EXPECT_EQ(vm.takeException(), "");
}

std::vector<Entry> entriesWithStrings() {
    std::vector<Entry> rows;
    std::copy_if(entries::table().begin(), entries::table().end(), std::back_inserter(rows),
                 [](const Entry &entry) { return entry.strings > 0; });
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Entries, FullHeap, ::testing::ValuesIn(entriesWithStrings()),
                         [](const ::testing::TestParamInfo<Entry> &info) { return std::string(info.param.name); });

}  // namespace
