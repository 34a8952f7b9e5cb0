// The string bridge, link classification and link targets measured from native code, in a JVM
// embedded in this process, beside the bare system calls. Every benchmark
// also counts the heap blocks taken per call on the calling thread: this
// binary interposes malloc, calloc and realloc for the whole process.
//
// JVM options come from NATIVEUTILS_BENCH_JVM_OPTIONS (space-separated).

#include "nativeUtils.h"

#include <benchmark/benchmark.h>
#include <jni.h>

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

// glibc's own names for its allocator. The replacements below forward to them, as calling malloc
// from inside malloc would recurse.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *block, size_t size);

namespace {
// Counted per thread, so blocks taken by the VM's other threads stay out of the figures and no
// lock is needed. A plain integer starts at 0 without a constructor, so malloc can use it from a
// thread's first call.
thread_local uint64_t allocations;
}

// A definition in the executable is found before the one in libc, so calls from shared libraries
// are counted too. free is not replaced: the blocks are glibc's, and its free takes them.
extern "C" void *malloc(size_t size) {
    ++allocations;
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size) {
    ++allocations;
    return __libc_calloc(count, size);
}

// Counts one per call, also when the block grows in place or the call fails.
extern "C" void *realloc(void *block, size_t size) {
    ++allocations;
    return __libc_realloc(block, size);
}

namespace {

// createJvm and createFixture fill these before the benchmarks run. env is valid on main's thread
// alone, so a benchmark that uses it cannot be given further threads.
JNIEnv *env;
std::string root;
std::string directory;
std::string directoryParent;
std::string link;

// Blocks per iteration since `before`.
void countAllocations(benchmark::State &state, uint64_t before) {
    // The library divides the growth by the iterations: a count going from 500 to 2500 over 1000
    // iterations gives 2.
    state.counters["allocs/call"] =
        benchmark::Counter(double(allocations - before), benchmark::Counter::kAvgIterations);
}

// Index 26 is 'a' again. All characters are ASCII, so the number of bytes equals the number of
// Java chars, which the length checks rely on.
std::string textOf(size_t length) {
    std::string text(length, 'a');
    for (size_t i = 0; i < length; ++i) {
        text[i] = char('a' + i % 26);
    }
    return text;
}

// The local frame that a native method call would give; every JNI benchmark pays it.
void BM_LocalFrame(benchmark::State &state) {
    uint64_t before = allocations;
    for (auto _ : state) {
        env->PushLocalFrame(4);
        env->PopLocalFrame(nullptr);
    }
    countAllocations(state, before);
}
BENCHMARK(BM_LocalFrame);

void BM_getNativeChars(benchmark::State &state) {
    size_t length = size_t(state.range(0));
    env->PushLocalFrame(4);
    // The local reference goes with its frame; the global one holds the string until
    // DeleteGlobalRef.
    jstring string = static_cast<jstring>(env->NewGlobalRef(env->NewStringUTF(textOf(length).c_str())));
    env->PopLocalFrame(nullptr);
    char *check = getNativeChars(env, string);
    if (check == nullptr || strlen(check) != length) {
        // Marks the benchmark as failed, and its loop then runs no iterations.
        state.SkipWithError("getNativeChars gave a wrong string");
    }
    free(check);
    uint64_t before = allocations;
    for (auto _ : state) {
        env->PushLocalFrame(4);
        char *chars = getNativeChars(env, string);
        benchmark::DoNotOptimize(chars);
        free(chars);
        env->PopLocalFrame(nullptr);
    }
    countAllocations(state, before);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
    env->DeleteGlobalRef(string);
}
BENCHMARK(BM_getNativeChars)->Arg(8)->Arg(64)->Arg(256)->Arg(4096);

void BM_getJstring(benchmark::State &state) {
    size_t length = size_t(state.range(0));
    std::string text = textOf(length);
    env->PushLocalFrame(4);
    jstring check = getJstring(env, text.c_str());
    if (check == nullptr || size_t(env->GetStringLength(check)) != length) {
        state.SkipWithError("getJstring gave a wrong string");
    }
    env->PopLocalFrame(nullptr);
    uint64_t before = allocations;
    for (auto _ : state) {
        // Popping the frame releases the new string's local reference; otherwise one more would be
        // held after each iteration.
        env->PushLocalFrame(4);
        jstring string = getJstring(env, text.c_str());
        benchmark::DoNotOptimize(string);
        env->PopLocalFrame(nullptr);
    }
    countAllocations(state, before);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_getJstring)->Arg(8)->Arg(64)->Arg(256)->Arg(4096);

void BM_GetLinkType_directory(benchmark::State &state) {
    if (GetLinkType(directory.c_str()) != NATIVEUTILS_NOT_A_LINK) {
        state.SkipWithError("the directory is not classified 0");
    }
    uint64_t before = allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetLinkType(directory.c_str()));
    }
    countAllocations(state, before);
}
BENCHMARK(BM_GetLinkType_directory);

void BM_bare_lstat_directory_and_parent(benchmark::State &state) {
    uint64_t before = allocations;
    for (auto _ : state) {
        struct stat self, parent;
        benchmark::DoNotOptimize(lstat(directory.c_str(), &self));
        benchmark::DoNotOptimize(lstat(directoryParent.c_str(), &parent));
        // Compares as for a directory that is neither a mount point (other device) nor the root
        // (same inode as its parent).
        benchmark::DoNotOptimize(self.st_dev == parent.st_dev && self.st_ino != parent.st_ino);
    }
    countAllocations(state, before);
}
BENCHMARK(BM_bare_lstat_directory_and_parent);

void BM_GetLinkType_link(benchmark::State &state) {
    if (GetLinkType(link.c_str()) != NATIVEUTILS_SYMBOLIC_LINK) {
        state.SkipWithError("the link is not classified 1");
    }
    uint64_t before = allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetLinkType(link.c_str()));
    }
    countAllocations(state, before);
}
BENCHMARK(BM_GetLinkType_link);

void BM_bare_lstat_link(benchmark::State &state) {
    uint64_t before = allocations;
    for (auto _ : state) {
        struct stat status;
        benchmark::DoNotOptimize(lstat(link.c_str(), &status));
        benchmark::DoNotOptimize(S_ISLNK(status.st_mode));
    }
    countAllocations(state, before);
}
BENCHMARK(BM_bare_lstat_link);

void BM_GetLinkTarget(benchmark::State &state) {
    char *check = GetLinkTarget(link.c_str());
    if (check == nullptr || strcmp(check, "some/relative/target") != 0) {
        state.SkipWithError("GetLinkTarget gave a wrong target");
    }
    free(check);
    uint64_t before = allocations;
    for (auto _ : state) {
        char *target = GetLinkTarget(link.c_str());
        // Keeps the compiler from dropping the result. The free is timed too, since the caller
        // owns the block.
        benchmark::DoNotOptimize(target);
        free(target);
    }
    countAllocations(state, before);
}
BENCHMARK(BM_GetLinkTarget);

void BM_bare_lstat_readlink(benchmark::State &state) {
    uint64_t before = allocations;
    for (auto _ : state) {
        struct stat status;
        char target[PATH_MAX];
        benchmark::DoNotOptimize(lstat(link.c_str(), &status));
        benchmark::DoNotOptimize(readlink(link.c_str(), target, sizeof target));
        benchmark::ClobberMemory();
    }
    countAllocations(state, before);
}
BENCHMARK(BM_bare_lstat_readlink);

bool createJvm() {
    std::vector<std::string> words;
    if (const char *extra = getenv("NATIVEUTILS_BENCH_JVM_OPTIONS")) {
        std::string all(extra);
        size_t at = 0;
        // Splits at spaces, with no quoting. In "-Xmx64m  -Xint", with two spaces, the first word
        // ends at 7, the second space gives end == at == 8 and no word, and -Xint starts at 9.
        while (at < all.size()) {
            size_t end = all.find(' ', at);
            if (end == std::string::npos) {
                end = all.size();
            }
            if (end > at) {
                words.push_back(all.substr(at, end - at));
            }
            at = end + 1;
        }
    }
    // The options point into the strings of words, so words must stay alive and unchanged until
    // JNI_CreateJavaVM returns.
    std::vector<JavaVMOption> options(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        options[i].optionString = const_cast<char *>(words[i].c_str());
        options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_8;
    args.nOptions = jint(options.size());
    args.options = options.data();
    // An option the VM does not know makes the start fail instead of being passed over.
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM *vm = nullptr;
    // Success also sets env for the calling thread. The VM is not destroyed here and lives until
    // the process ends.
    return JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&env), &args) == JNI_OK;
}

bool createFixture() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the six
    // X.
    char pattern[] = "/tmp/nativeutils-native-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return false;
    }
    root = pattern;
    directory = root + "/dir";
    directoryParent = directory + "/..";
    link = root + "/link";
    // The target is left dangling on purpose of no call here: lstat and readlink look at the link
    // itself.
    return mkdir(directory.c_str(), 0755) == 0 && symlink("some/relative/target", link.c_str()) == 0;
}

// The link and the inner directory go first, since rmdir refuses a directory that is not empty.
void removeFixture() {
    unlink(link.c_str());
    rmdir(directory.c_str());
    rmdir(root.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    // Has to come first: it removes the library's flags from argv, and what remains is reported as
    // unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    if (!createJvm()) {
        fprintf(stderr, "cannot create the JVM\n");
        return 1;
    }
    if (!createFixture()) {
        perror("fixture");
        removeFixture();
        return 1;
    }
    size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeFixture();
    // ran is the number of benchmarks the filter matched; none gives exit status 1.
    return ran > 0 ? 0 : 1;
}
