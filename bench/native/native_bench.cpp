// The string bridge, link classification and link targets measured from
// native code, in a JVM embedded in this process, beside the bare system
// calls, and every entry of the tests' table of entries called as the VM
// calls it. Every benchmark also counts the heap blocks taken per call on the
// calling thread: this binary interposes malloc, calloc and realloc for the
// whole process (the tests' allocation record).
//
// JVM options come from NATIVEUTILS_BENCH_JVM_OPTIONS (space-separated).

#include "allocRecord.h"
#include "embeddedVm.h"
#include "entryTable.h"
#include "nativeUtils.h"
#include "scratchTree.h"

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

namespace {

// main fills these before the benchmarks run. A JNIEnv belongs to one thread, so a benchmark that
// uses it must stay on main's thread. The tree is a local of main, and this pointer is good while
// main runs.
JNIEnv *env;
scratch::Tree *tree;  // the tests' scratch tree, for the entries
std::string root;
std::string directory;
std::string directoryParent;
std::string link;

// Blocks per iteration since `before`.
void countAllocations(benchmark::State &state, uint64_t before) {
    // kAvgIterations divides by the iteration count: 3000 blocks over 1000 iterations report 3.
    // Callers read `before` after their set-up and trial call, which keeps those blocks out of the
    // figure.
    state.counters["allocs/call"] =
        benchmark::Counter(double(allocRecord::allocations() - before), benchmark::Counter::kAvgIterations);
}

// Runs through a to z over and over, so 28 gives the alphabet and then "ab". There is no zero and
// each character is one byte, so strlen and Java's string length both equal the length asked for.
std::string textOf(size_t length) {
    std::string text(length, 'a');
    for (size_t i = 0; i < length; ++i) {
        text[i] = char('a' + i % 26);
    }
    return text;
}

// The local frame that a native method call would give; every JNI benchmark pays it.
void BM_LocalFrame(benchmark::State &state) {
    uint64_t before = allocRecord::allocations();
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
    // The global reference outlives the frame popped below, so one string serves all iterations.
    jstring string = static_cast<jstring>(env->NewGlobalRef(env->NewStringUTF(textOf(length).c_str())));
    env->PopLocalFrame(nullptr);
    // One call is checked before the clock starts. After SkipWithError the loop below runs no
    // iterations, and free accepts the null of a failed call.
    char *check = getNativeChars(env, string);
    if (check == nullptr || strlen(check) != length) {
        state.SkipWithError("getNativeChars gave a wrong string");
    }
    free(check);
    uint64_t before = allocRecord::allocations();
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
    uint64_t before = allocRecord::allocations();
    for (auto _ : state) {
        // main never returns to Java, so without a frame per iteration the local references would
        // pile up.
        env->PushLocalFrame(4);
        jstring string = getJstring(env, text.c_str());
        benchmark::DoNotOptimize(string);
        env->PopLocalFrame(nullptr);
    }
    countAllocations(state, before);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(length));
}
BENCHMARK(BM_getJstring)->Arg(8)->Arg(64)->Arg(256)->Arg(4096);

// GetLinkType of a path and the type it must answer.
void BM_GetLinkType(benchmark::State &state, const std::string *path, int type) {
    if (GetLinkType(path->c_str()) != type) {
        state.SkipWithError("the path is classified wrongly");
    }
    uint64_t before = allocRecord::allocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetLinkType(path->c_str()));
    }
    countAllocations(state, before);
}
// The capture is made during static initialisation, before createFixture has set the paths, so the
// benchmark gets the addresses of the strings and reads them when it runs.
BENCHMARK_CAPTURE(BM_GetLinkType, directory, &directory, NATIVEUTILS_NOT_A_LINK);
BENCHMARK_CAPTURE(BM_GetLinkType, link, &link, NATIVEUTILS_SYMBOLIC_LINK);

void BM_bare_lstat_directory_and_parent(benchmark::State &state) {
    uint64_t before = allocRecord::allocations();
    for (auto _ : state) {
        struct stat self, parent;
        benchmark::DoNotOptimize(lstat(directory.c_str(), &self));
        benchmark::DoNotOptimize(lstat(directoryParent.c_str(), &parent));
        // True for an ordinary directory. A mount point differs from its parent in device, and the
        // root directory is its own parent, with the same inode.
        benchmark::DoNotOptimize(self.st_dev == parent.st_dev && self.st_ino != parent.st_ino);
    }
    countAllocations(state, before);
}
BENCHMARK(BM_bare_lstat_directory_and_parent);

void BM_bare_lstat_link(benchmark::State &state) {
    uint64_t before = allocRecord::allocations();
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
    uint64_t before = allocRecord::allocations();
    for (auto _ : state) {
        char *target = GetLinkTarget(link.c_str());
        benchmark::DoNotOptimize(target);
        free(target);
    }
    countAllocations(state, before);
}
BENCHMARK(BM_GetLinkTarget);

void BM_bare_lstat_readlink(benchmark::State &state) {
    uint64_t before = allocRecord::allocations();
    for (auto _ : state) {
        struct stat status;
        char target[PATH_MAX];
        benchmark::DoNotOptimize(lstat(link.c_str(), &status));
        benchmark::DoNotOptimize(readlink(link.c_str(), target, sizeof target));
        // Makes the compiler treat the buffer readlink wrote as used. readlink adds no closing
        // zero, so the target must not be read as a string.
        benchmark::ClobberMemory();
    }
    countAllocations(state, before);
}
BENCHMARK(BM_bare_lstat_readlink);

// One entry of the table, called as the VM calls it, on the scratch tree.
// createSymlink makes its link anew each time: the unlink is measured too.
void entryBenchmark(benchmark::State &state, const entries::Entry *entry) {
    // This outer frame keeps the argument strings for the whole benchmark; the one inside the loop
    // drops what a single call returns.
    env->PushLocalFrame(8);
    entries::Arguments arguments;
    arguments.first = entry->paths[0] != nullptr ? env->NewStringUTF((*tree / entry->paths[0]).c_str()) : nullptr;
    arguments.second = entry->paths[1] != nullptr ? env->NewStringUTF((*tree / entry->paths[1]).c_str()) : nullptr;
    // umask can be read only by setting it, so the mask is 0 for a moment and then put back.
    // Passing the present mask lets an entry that sets the mask leave it as it was.
    mode_t mask = umask(0);
    umask(mask);
    arguments.mask = jint(mask);
    const bool makesALink = entry->strings == 2;
    const std::string made = makesALink ? *tree / entry->paths[1] : "";
    if (entries::isFailure(*entry, entry->call(env, nullptr, arguments)) || env->ExceptionCheck()) {
        state.SkipWithError("the entry fails on the scratch tree");
    }
    // The trial call has already made the link. Left in place, it would make the first timed
    // symlink fail with EEXIST; the unlink in the loop does the same for the next iteration.
    unlink(made.c_str());
    uint64_t before = allocRecord::allocations();
    for (auto _ : state) {
        env->PushLocalFrame(4);
        benchmark::DoNotOptimize(entry->call(env, nullptr, arguments));
        env->PopLocalFrame(nullptr);
        if (makesALink) {
            unlink(made.c_str());
        }
    }
    countAllocations(state, before);
    env->PopLocalFrame(nullptr);
}

void registerEntryBenchmarks() {
    for (const entries::Entry &entry : entries::table()) {
        // Each benchmark keeps the address of its row, so the rows must stay in place until the
        // run is over. The row getUmask becomes BM_entry_getUmask.
        benchmark::RegisterBenchmark((std::string("BM_entry_") + entry.name).c_str(), entryBenchmark, &entry);
    }
}

// In TMPDIR, as the scratch tree is.
bool createFixture() {
    const char *base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in the buffer, so afterwards
    // pattern holds the real name.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/nativeutils-native-bench-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        return false;
    }
    root = pattern;
    directory = root + "/dir";
    directoryParent = directory + "/..";
    link = root + "/link";
    // The link's target does not exist, which is enough here, as lstat and readlink do not follow
    // the link.
    return mkdir(directory.c_str(), 0755) == 0 && symlink("some/relative/target", link.c_str()) == 0;
}

// rmdir takes only empty directories, so the contents go first. Results are ignored, which lets
// main call this on a half-built fixture.
void removeFixture() {
    unlink(link.c_str());
    rmdir(directory.c_str());
    rmdir(root.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    // Initialize takes the library's own flags out of argv; an argument left over ends the program
    // with 2 before a VM is started.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    embeddedVm::Options options;
    options.checkJni = false;
    options.extra = embeddedVm::words(getenv("NATIVEUTILS_BENCH_JVM_OPTIONS"));
    env = embeddedVm::start(options);
    if (!createFixture()) {
        perror("fixture");
        removeFixture();
        return 1;
    }
    scratch::Tree entriesTree;
    if (!entriesTree.problem().empty()) {
        fprintf(stderr, "scratch tree: %s\n", entriesTree.problem().c_str());
        return 1;
    }
    tree = &entriesTree;
    registerEntryBenchmarks();
    size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeFixture();
    // A filter that matches no benchmark makes the exit status 1.
    return ran > 0 ? 0 : 1;
}
