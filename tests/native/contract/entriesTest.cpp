// The entries, called directly as the VM calls them, in whichever
// environment this binary provides: the frame every entry follows (null
// strings, the unread second argument, each failed conversion, each JNI
// call failing in turn), createSymlink's two conversions, zero bytes, the
// umask, and the entries on real paths.
#include "jniTest.h"

#include "nativeUtils.h"

#include <gmock/gmock.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using entries::Entry;
using faults::Fn;

// The kinds that fail a lookup whose answer the library caches.
bool needsColdCaches(const faults::Kind &kind) {
    return kind.fn == Fn::GetMethodID || kind.fn == Fn::NewGlobalRef ||
           (kind.fn == Fn::FindClass && std::string(kind.lookup) == "java/lang/String");
}

std::string entryName(const ::testing::TestParamInfo<Entry> &info) { return info.param.name; }

std::vector<Entry> entriesWhere(bool (*keep)(const Entry &)) {
    std::vector<Entry> rows;
    std::copy_if(entries::table().begin(), entries::table().end(), std::back_inserter(rows), keep);
    return rows;
}

// Each String parameter of each entry, taken from the table: a case that
// every path conversion must get right.
struct StringParameter {
    const Entry *entry;
    int string;  // which String, in Java order
};

void PrintTo(const StringParameter &row, std::ostream *out) { *out << row.entry->name << " String " << row.string + 1; }

std::vector<StringParameter> stringParameters() {
    std::vector<StringParameter> rows;
    for (const Entry &entry : entries::table()) {
        for (int string = 0; string < entry.strings; string++) {
            rows.push_back({&entry, string});
        }
    }
    return rows;
}

std::string stringParameterName(const ::testing::TestParamInfo<StringParameter> &info) {
    const StringParameter &row = info.param;
    return std::string(row.entry->name) + (row.entry->strings > 1 ? "_String" + std::to_string(row.string + 1) : "");
}

using Entries = JniTest;

// --- a failed conversion in each entry --------------------------------------------

struct EntryFault {
    Entry entry;
    const char *part;  // the conversion that fails: Path, LinkPath, Target or Result
    faults::Kind kind;
    int skip;    // matching calls to let through first
    int string;  // the string whose conversion fails (its copy must be released)
};

void PrintTo(const EntryFault &row, std::ostream *out) {
    *out << row.entry.name << " " << row.part << " " << row.kind.name;
}

std::string faultCaseName(const ::testing::TestParamInfo<EntryFault> &info) {
    return std::string(info.param.entry.name) + "_" + info.param.part + "_" + info.param.kind.name;
}

class EntryFailure : public JniTest, public ::testing::WithParamInterface<EntryFault> {};

// The entry answers its failure result, the VM's exception is still pending
// (a throwing getBytes: described and cleared), no native string is left,
// nothing is created, and the same call without the fault succeeds.
TEST_P(EntryFailure, GivesTheFailureResultAndKeepsTheVmException) {
    const EntryFault &row = GetParam();
    if (needsColdCaches(row.kind)) {
        REQUIRE_COLD_CACHES();
    }
    vm.isolated([&] {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        vm.enterNative();
        entries::Arguments arguments = argumentsFor(row.entry, tree);
        // Both strings are long enough that no other malloc on this thread shares their size.
        size_t copyLength = row.entry.paths[row.string] != nullptr ? (tree / row.entry.paths[row.string]).size() : 0;
        allocRecord::startRecording();
        vm.arm(named(row.kind, row.skip));
        entries::Value value = row.entry.call(vm.jni(), vm.nativeUtilsClass(), arguments);
        vm.stopRecording();
        allocRecord::stopRecording();
        std::string pending = vm.takeException();
        std::string printed = vm.described();
        EXPECT_TRUE(vm.trigger().hit(row.kind)) << "the fault was never reached";
        EXPECT_TRUE(entries::isFailure(row.entry, value)) << text(value);
        EXPECT_EQ(pending, row.kind.raises);
        if (row.kind.how == faults::How::Throw) {
            EXPECT_THAT(printed, ::testing::HasSubstr(Environment::kThrownByGetBytes));
        } else {
            EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("Exception"))) << "an error was described";
        }
        if (copyLength > 0) {
            EXPECT_EQ(allocRecord::liveOfSize(copyLength + 1), 0) << "a native string was not released";
        }
        EXPECT_EQ(tree.additions(), std::vector<std::string>()) << "a link was created";
        vm.leaveNative(nullptr);

        vm.enterNative();
        EXPECT_EQ(callFramed(row.entry, vm.nativeUtilsClass(), argumentsFor(row.entry, tree)),
                  expectedText(row.entry, tree))
            << "the call fails even without the fault";
        EXPECT_EQ(vm.takeException(), "");
        vm.leaveNative(nullptr);
    });
}

std::vector<EntryFault> entryFaults() {
    std::vector<EntryFault> rows;
    for (const Entry &entry : entries::table()) {
        // The path conversions; createSymlink converts its link path (the
        // second string) first, then the target, whose getBytes ID is
        // cached by then.
        if (entry.strings > 0) {
            int first = entry.strings == 2 ? 1 : 0;
            for (const faults::Kind &kind : faults::kinds()) {
                if (kind.inNativeChars) {
                    rows.push_back({entry, entry.strings == 2 ? "LinkPath" : "Path", kind, 0, first});
                    if (entry.strings == 2 && kind.fn != Fn::GetMethodID && kind.with == nullptr) {
                        rows.push_back({entry, "Target", kind, 1, 0});
                    }
                }
            }
        }
        // The result's conversion, after the path's.
        if (entry.failure.isReference) {
            for (const faults::Kind &kind : faults::kinds()) {
                if (!kind.inNativeChars || kind.fn == Fn::EnsureLocalCapacity) {
                    faults::Kind asResult = kind;
                    asResult.inNativeChars = false;
                    rows.push_back({entry, "Result", asResult, kind.fn == Fn::EnsureLocalCapacity ? entry.strings : 0, 0});
                }
            }
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryFailure, ::testing::ValuesIn(entryFaults()), faultCaseName);

// --- each JNI call failing in turn ------------------------------------------

struct InTurnCase {
    Entry entry;
    bool warm;  // the caches filled by a first call
};

void PrintTo(const InTurnCase &row, std::ostream *out) { *out << row.entry.name << (row.warm ? " warm" : " cold"); }

// Exit statuses of one attempt, besides 0 (the call failed and all held).
constexpr int kNoSuchCall = 3;
constexpr int kNotFailable = 4;

class EachCallFails : public JniTest, public ::testing::WithParamInterface<InTurnCase> {
protected:
    // One call of the row on a fresh tree, with the call numbered `index`
    // failing with its function's kind of failure.
    int failCall(const InTurnCase &row, const scratch::Tree &tree, size_t index) {
        return vm.isolatedStatus([&] {
            if (row.warm) {
                EXPECT_EQ(callFramed(row.entry, nullptr, argumentsFor(row.entry, tree)), expectedText(row.entry, tree));
                scratch::removeTree(tree / "new");
            }
            vm.enterNative();
            entries::Arguments arguments = argumentsFor(row.entry, tree);
            allocRecord::startRecording();
            vm.arm(callNumber(index));
            entries::Value value = row.entry.call(vm.jni(), nullptr, arguments);
            vm.stopRecording();
            allocRecord::stopRecording();
            const bool reached = vm.calls().size() > index;
            const faults::Kind *kind = vm.trigger().struckKind();
            std::string pending = vm.takeException();
            std::string printed = vm.described();
            std::string answer = text(value);
            vm.leaveNative(value.isReference ? value.reference : nullptr);
            if (!reached) {
                return kNoSuchCall;
            }
            if (kind == nullptr) {
                EXPECT_EQ(answer, expectedText(row.entry, tree)) << "call " << index << " cannot fail";
                return kNotFailable;
            }
            SCOPED_TRACE(std::string(row.entry.name) + (row.warm ? " (warm)" : " (cold)") + ", call " +
                         std::to_string(index) + ": " + faults::nameOf(vm.trigger().struckAt()) + " fails");
            EXPECT_TRUE(entries::isFailure(row.entry, value)) << answer;
            EXPECT_EQ(pending, kind->raises);
            EXPECT_EQ(printed.find(Environment::kThrownByGetBytes) != std::string::npos,
                      kind->how == faults::How::Throw)
                << printed;
            for (int i = 0; i < row.entry.strings; ++i) {
                EXPECT_EQ(allocRecord::liveOfSize((tree / row.entry.paths[i]).size() + 1), 0) << "a copy was left";
            }
            if (Environment::kSeesOnlyTheLibrarysBlocks) {
                EXPECT_EQ(allocRecord::live(), 0) << "a block was not released";
            }
            EXPECT_EQ(tree.additions(), std::vector<std::string>());
            // The exception reaches Java; the next call repeats whatever lookup failed.
            EXPECT_EQ(callFramed(row.entry, nullptr, argumentsFor(row.entry, tree)), expectedText(row.entry, tree));
            EXPECT_EQ(vm.takeException(), "");
            return 0;
        });
    }
};

// Fails the first call, the second, ... until the entry makes no more.
TEST_P(EachCallFails, FailureResultNothingLeftAndTheNextCallWorks) {
    const InTurnCase &row = GetParam();
    scratch::Tree tree;
    ASSERT_EQ(tree.problem(), "");
    int struck = 0;
    int calls = 0;
    for (size_t k = 0; k < 64; ++k) {
        int status = failCall(row, tree, k);
        scratch::removeTree(tree / "new");
        if (status == kNoSuchCall) {
            break;
        }
        EXPECT_TRUE(status == 0 || status == kNotFailable) << row.entry.name << " call " << k << ": status " << status;
        struck += status == 0 ? 1 : 0;
        ++calls;
    }
    printf("%s (%s): %d JNI calls, %d of them failed in turn\n", row.entry.name, row.warm ? "warm" : "cold", calls,
           struck);
    if (row.entry.hasFailure) {
        EXPECT_GT(struck, 0) << row.entry.name << " made no call that can fail";
    } else {
        EXPECT_EQ(struck, 0) << row.entry.name << " calls into the virtual machine";
    }
}

std::vector<InTurnCase> inTurnCases() {
    std::vector<InTurnCase> rows;
    for (const Entry &entry : entries::table()) {
        // A cold library for every call needs a process for every call.
        if (Environment::kFreshLibraryEachBody) {
            rows.push_back({entry, false});
        }
        rows.push_back({entry, true});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(AllEntries, EachCallFails, ::testing::ValuesIn(inTurnCases()),
                         [](const ::testing::TestParamInfo<InTurnCase> &info) {
                             return std::string(info.param.entry.name) + (info.param.warm ? "_warm" : "_cold");
                         });

// --- null strings ----------------------------------------------------------------

class NullArgument : public JniTest, public ::testing::WithParamInterface<Entry> {};

// A null string fails before the VM is asked anything; createSymlink only
// asks whether its first, null, conversion left an exception.
TEST_P(NullArgument, GivesTheFailureResultWithoutAnyJniCall) {
    const Entry &entry = GetParam();
    vm.isolated([&] {
        vm.enterNative();
        vm.record();
        entries::Value value = entry.call(vm.jni(), vm.nativeUtilsClass(), entries::Arguments());
        vm.stopRecording();
        EXPECT_TRUE(entries::isFailure(entry, value)) << text(value);
        if (entry.strings == 2) {
            EXPECT_EQ(faults::functionsOf(vm.calls()), std::vector<Fn>{Fn::ExceptionCheck});
        } else {
            EXPECT_EQ(vm.calls().size(), 0u);
        }
        EXPECT_EQ(vm.takeException(), "");
        vm.leaveNative(nullptr);
    });
}

INSTANTIATE_TEST_SUITE_P(Entries, NullArgument,
                         ::testing::ValuesIn(entriesWhere([](const Entry &e) { return e.strings > 0; })), entryName);

// --- the class argument -------------------------------------------------------------

TEST_F(Entries, SecondArgumentIsNeverRead) {
    vm.isolated([&] {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        jclass type = vm.nativeUtilsClass();
        for (const Entry &entry : entries::table()) {
            std::string name = entry.name;
            if (name == "createSymlink" || name == "setUmask") {
                continue;
            }
            vm.enterNative();
            std::string withClass = callFramed(entry, type, argumentsFor(entry, tree));
            std::string withNull = callFramed(entry, nullptr, argumentsFor(entry, tree));
            EXPECT_EQ(withClass, withNull) << entry.name;
            EXPECT_EQ(withNull, expectedText(entry, tree)) << entry.name;
            EXPECT_EQ(vm.takeException(), "");
            vm.leaveNative(nullptr);
        }
        const Entry &symlink = entries::named("createSymlink");
        vm.enterNative();
        entries::Arguments arguments = argumentsFor(symlink, tree);
        EXPECT_EQ(callFramed(symlink, nullptr, arguments), "0");
        arguments.second = vm.string(tree / "other");
        EXPECT_EQ(callFramed(symlink, type, arguments), "0");
        vm.leaveNative(nullptr);

        const Entry &setUmask = entries::named("setUmask");
        const Entry &getUmask = entries::named("getUmask");
        mode_t saved = umask(022);
        entries::Arguments mask;
        mask.mask = 027;
        EXPECT_EQ(callFramed(getUmask, nullptr, mask), "18");  // 022
        EXPECT_EQ(callFramed(setUmask, nullptr, mask), "18");
        EXPECT_EQ(callFramed(getUmask, type, mask), "23");  // 027
        mask.mask = 022;
        EXPECT_EQ(callFramed(setUmask, type, mask), "23");
        umask(saved);
    });
}

// --- createSymlink's two conversions -------------------------------------------------

struct HalfNull {
    const char *name;
    bool nullTarget;
    bool nullLink;
};

void PrintTo(const HalfNull &row, std::ostream *out) { *out << row.name; }

class SymlinkWithNull : public JniTest, public ::testing::WithParamInterface<HalfNull> {};

// The other string is still converted, and released.
TEST_P(SymlinkWithNull, ConvertsAndReleasesTheOtherString) {
    const HalfNull &row = GetParam();
    vm.isolated([&] {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        vm.enterNative();
        std::string target = tree / "a-target-of-its-own-length";
        entries::Arguments arguments;
        arguments.first = row.nullTarget ? nullptr : vm.string(target);
        arguments.second = row.nullLink ? nullptr : vm.string(tree / "new");
        int conversions = (row.nullTarget ? 0 : 1) + (row.nullLink ? 0 : 1);
        size_t converted = (row.nullTarget ? tree / "new" : target).size() + 1;

        allocRecord::startRecording();
        vm.record();
        entries::Value value = entries::named("createSymlink").call(vm.jni(), vm.nativeUtilsClass(), arguments);
        vm.stopRecording();
        allocRecord::stopRecording();

        EXPECT_EQ(text(value), "-1");
        EXPECT_EQ(vm.takeException(), "");
        EXPECT_EQ(faults::count(vm.calls(), Fn::CallObjectMethod), conversions);
        EXPECT_EQ(allocRecord::allocatedOfSize(converted), conversions) << "the other string was not converted";
        EXPECT_EQ(allocRecord::liveOfSize(converted), 0) << "the other string was not released";
        EXPECT_FALSE(tree.exists("new"));
        vm.leaveNative(nullptr);
    });
}

INSTANTIATE_TEST_SUITE_P(Entries, SymlinkWithNull,
                         ::testing::Values(HalfNull{"NullTarget", true, false}, HalfNull{"NullLink", false, true},
                                           HalfNull{"BothNull", true, true}),
                         [](const ::testing::TestParamInfo<HalfNull> &info) { return std::string(info.param.name); });

class SymlinkFirstConversion : public JniTest, public ::testing::WithParamInterface<const char *> {};

// The link path is converted first. An exception it leaves pending ends
// the call; a getBytes exception, already cleared, does not.
TEST_P(SymlinkFirstConversion, PendingExceptionStopsTheSecond) {
    const faults::Kind &kind = faults::kind(GetParam());
    if (needsColdCaches(kind)) {
        REQUIRE_COLD_CACHES();
    }
    vm.isolated([&] {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        const Entry &symlink = entries::named("createSymlink");
        vm.enterNative();
        entries::Arguments arguments = argumentsFor(symlink, tree);
        vm.arm(named(kind));
        entries::Value value = symlink.call(vm.jni(), vm.nativeUtilsClass(), arguments);
        vm.stopRecording();
        std::string pending = vm.takeException();
        vm.described();

        EXPECT_TRUE(vm.trigger().hit(kind));
        EXPECT_EQ(text(value), "-1");
        EXPECT_EQ(pending, kind.raises);
        if (kind.raises[0] != '\0') {
            // Where getBytes ran, so did Java code whose natives use the same
            // functions: there only getBytes calls tell the library's apart.
            const bool getBytesRan = kind.fn == Fn::CallObjectMethod || kind.with != nullptr;
            if (!getBytesRan) {
                EXPECT_EQ(faults::count(vm.calls(), Fn::EnsureLocalCapacity), 1) << "a second conversion was attempted";
            }
            EXPECT_EQ(faults::count(vm.calls(), Fn::CallObjectMethod), getBytesRan ? 1 : 0)
                << "a second conversion was attempted";
            ASSERT_FALSE(vm.calls().empty());
            EXPECT_EQ(vm.calls().back().fn, Fn::ExceptionCheck) << "the pending exception was not asked for last";
        } else {
            // Describing ran Java code whose natives may use the same
            // functions: only getBytes calls tell the library's conversions apart.
            EXPECT_EQ(faults::count(vm.calls(), Fn::CallObjectMethod), 2) << "the target was not converted";
        }
        EXPECT_FALSE(tree.exists("new"));
        vm.leaveNative(nullptr);
    });
}

INSTANTIATE_TEST_SUITE_P(Entries, SymlinkFirstConversion,
                         ::testing::Values("EnsureLocalCapacity", "GetBytesLookup", "GetBytesThrows",
                                           "GetBytesThrowsError", "ErrorClassLookup"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The target converted after the link path's succeeded fails with an
// exception pending: the link's string is released, nothing created.
TEST_F(Entries, SymlinkTargetConversionFailsAfterTheLinksWorked) {
    vm.isolated([&] {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        const Entry &symlink = entries::named("createSymlink");
        vm.enterNative();
        entries::Arguments arguments = argumentsFor(symlink, tree);
        allocRecord::startRecording();
        vm.arm(named(faults::kind("EnsureLocalCapacity"), 1));
        entries::Value value = symlink.call(vm.jni(), vm.nativeUtilsClass(), arguments);
        vm.stopRecording();
        allocRecord::stopRecording();
        EXPECT_EQ(text(value), "-1");
        EXPECT_EQ(vm.takeException(), "java.lang.OutOfMemoryError");
        EXPECT_EQ(faults::count(vm.calls(), Fn::GetObjectClass), 1);
        EXPECT_EQ(allocRecord::liveOfSize((tree / "new").size() + 1), 0);
        EXPECT_FALSE(tree.exists("new"));
        vm.leaveNative(nullptr);
    });
}

TEST_F(Entries, CreateSymlinkTakesTargetThenLinkPath) {
    vm.isolated([&] {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        const Entry &symlink = entries::named("createSymlink");
        vm.enterNative();
        std::string relative = "../somewhere/else";
        entries::Arguments arguments;
        arguments.first = vm.string(relative);
        arguments.second = vm.string(tree / "new");
        vm.record();
        ASSERT_EQ(text(symlink.call(vm.jni(), vm.nativeUtilsClass(), arguments)), "0");
        vm.stopRecording();
        std::vector<const void *> receivers;
        for (const faults::Call &call : vm.calls()) {
            if (call.fn == Fn::CallObjectMethod) {
                receivers.push_back(call.receiver);
            }
        }
        ASSERT_EQ(receivers.size(), 2u);
        EXPECT_EQ(receivers[0], arguments.second) << "the link path is converted first";
        EXPECT_EQ(receivers[1], arguments.first);
        char stored[256] = {};
        ASSERT_GT(readlink((tree / "new").c_str(), stored, sizeof stored - 1), 0);
        EXPECT_STREQ(stored, relative.c_str());
        EXPECT_EQ(text(symlink.call(vm.jni(), vm.nativeUtilsClass(), arguments)), "-1")
            << "an existing link path, even with the same target";
        EXPECT_EQ(vm.takeException(), "");
        vm.leaveNative(nullptr);
    });
}

// --- paths holding a zero byte ----------------------------------------------------------

class ZeroByte : public JniTest, public ::testing::WithParamInterface<StringParameter> {
protected:
    std::string run(const scratch::Tree &tree, bool withZero, size_t *copySize) {
        const StringParameter &row = GetParam();
        const Entry &entry = *row.entry;
        vm.enterNative();
        entries::Arguments arguments = argumentsFor(entry, tree);
        if (withZero) {
            std::string path = (tree / entry.paths[row.string]) + std::string("\0tail", 5);
            *copySize = path.size() + 1;
            (row.string == 0 ? arguments.first : arguments.second) = vm.string(path);
        }
        allocRecord::startRecording();
        vm.enterNative();
        std::string answer = callFramed(entry, vm.nativeUtilsClass(), arguments);
        vm.leaveNative(nullptr);
        allocRecord::stopRecording();
        EXPECT_EQ(vm.takeException(), "");
        vm.leaveNative(nullptr);
        return answer;
    }
};

// The system would see the text before the zero byte, an existing path:
// the entry refuses instead, releases the copy and changes nothing.
TEST_P(ZeroByte, IsRefusedWithTheFailureResult) {
    const Entry &entry = *GetParam().entry;
    vm.isolated([&] {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        size_t copySize = 0;
        EXPECT_EQ(run(tree, true, &copySize), failureText(entry));
        EXPECT_EQ(allocRecord::allocatedOfSize(copySize), 1) << "the string was not converted";
        EXPECT_EQ(allocRecord::liveOfSize(copySize), 0) << "the refused copy was not released";
        EXPECT_EQ(tree.additions(), std::vector<std::string>()) << "a link was created";
        EXPECT_EQ(run(tree, false, &copySize), expectedText(entry, tree)) << "the text before the zero byte fails by itself";
    });
}

INSTANTIATE_TEST_SUITE_P(Entries, ZeroByte, ::testing::ValuesIn(stringParameters()), stringParameterName);

// --- paths the charset cannot carry -----------------------------------------------------

// An unpaired surrogate: neither environment's charset carries it (UTF-8 and
// the fake's plain bytes), and both put '?' in its place.
constexpr char16_t kUncarried = u'\xD800';

// The name in the tree the character is added to: the entry's own path
// where it lies in the tree, else a file of the tree.
std::string baseOf(const StringParameter &row) {
    const char *path = row.entry->paths[row.string];
    return path[0] == '/' ? "file" : path;
}

class ReplacedCharacter : public JniTest, public ::testing::WithParamInterface<StringParameter> {
protected:
    // The entry's usual call, its chosen string being the base name with
    // `last` added; the calls it made to read the string are recorded. The
    // name is relative, from the tree as working directory: its bytes are
    // ASCII, which widen to the same characters, where the tree's own path
    // (under the clone's folder) may hold any byte.
    std::string run(const scratch::Tree &tree, char16_t last) {
        const StringParameter &row = GetParam();
        const Entry &entry = *row.entry;
        vm.enterNative();
        entries::Arguments arguments = argumentsFor(entry, tree);
        std::string base = baseOf(row);
        std::u16string text(base.begin(), base.end());
        (row.string == 0 ? arguments.first : arguments.second) = vm.utf16String(text + last);
        int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(chdir(tree.path().c_str()), 0) << strerror(errno);
        vm.record();
        vm.enterNative();
        std::string answer = callFramed(entry, vm.nativeUtilsClass(), arguments);
        vm.leaveNative(nullptr);
        vm.stopRecording();
        EXPECT_EQ(fchdir(home), 0) << strerror(errno);
        close(home);
        EXPECT_EQ(vm.takeException(), "");
        vm.leaveNative(nullptr);
        return answer;
    }
    int charactersRead() { return faults::count(vm.calls(), Fn::GetStringRegion); }
};

// The bytes name another path, "base?", made to exist here so that acting on
// it would show: the entry refuses instead and creates nothing. A real '?'
// in the name is no replacement, and the entry acts on it.
TEST_P(ReplacedCharacter, IsRefusedWithTheFailureResult) {
    const StringParameter &row = GetParam();
    const Entry &entry = *row.entry;
    vm.isolated([&] {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        std::string other = baseOf(row) + "?";
        bool creates = std::string(entry.name) == "createSymlink";
        if (!creates) {
            ASSERT_EQ(symlink((tree / baseOf(row)).c_str(), (tree / other).c_str()), 0);
        }
        EXPECT_EQ(run(tree, kUncarried), failureText(entry)) << "acted on " << other;
        EXPECT_GT(charactersRead(), 0);
        if (creates) {
            EXPECT_FALSE(tree.exists(row.string == 1 ? other : entry.paths[1])) << "a link was created";
        }
        EXPECT_NE(run(tree, u'?'), failureText(entry)) << "a real '?' was refused";
    });
}

// A path without '?' among its bytes is passed on without its characters being read.
TEST_P(ReplacedCharacter, CostsNothingWithoutAQuestionMark) {
    vm.isolated([&] {
        scratch::Tree tree;
        ASSERT_EQ(tree.problem(), "");
        run(tree, u'x');
        EXPECT_EQ(charactersRead(), 0);
        EXPECT_EQ(faults::count(vm.calls(), Fn::GetStringLength), 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Entries, ReplacedCharacter, ::testing::ValuesIn(stringParameters()), stringParameterName);

// --- the umask -------------------------------------------------------------------------

// Saves the mask it finds and puts it back.
class Umask : public JniTest {
protected:
    void SetUp() override {
        JniTest::SetUp();
        saved = currentMask();
    }
    void TearDown() override {
        umask(saved);
        JniTest::TearDown();
    }
    jint get() {
        vm.enterNative();
        jint mask = jint(entries::named("getUmask").call(vm.jni(), vm.nativeUtilsClass(), entries::Arguments()).number);
        vm.leaveNative(nullptr);
        return mask;
    }
    jint set(jint mask) {
        entries::Arguments arguments;
        arguments.mask = mask;
        vm.enterNative();
        jint before = jint(entries::named("setUmask").call(vm.jni(), vm.nativeUtilsClass(), arguments).number);
        vm.leaveNative(nullptr);
        return before;
    }
    mode_t saved = 0;
};

TEST_F(Umask, GetGivesTheMaskInForceAndLeavesIt) {
    vm.isolated([&] {
        for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(0777), mode_t(0157)}) {
            umask(mask);
            EXPECT_EQ(get(), jint(mask));
            EXPECT_EQ(get(), jint(mask)) << "read twice";
            EXPECT_EQ(currentMask(), mask) << "changed by reading";
        }
    });
}

struct SetCase {
    jint given;
    jint inForce;
};

void PrintTo(const SetCase &row, std::ostream *out) { *out << row.given; }

class UmaskSet : public Umask, public ::testing::WithParamInterface<SetCase> {};

// Answers the mask before, keeps only the permission bits, and its answer
// restores the earlier mask.
TEST_P(UmaskSet, SetsThePermissionBits) {
    const SetCase &row = GetParam();
    vm.isolated([&] {
        umask(022);
        EXPECT_EQ(set(row.given), 022);
        EXPECT_EQ(get(), row.inForce);
        EXPECT_EQ(currentMask(), mode_t(row.inForce));
        EXPECT_EQ(set(022), row.inForce);
        EXPECT_EQ(currentMask(), mode_t(022));
    });
}

INSTANTIATE_TEST_SUITE_P(Masks, UmaskSet,
                         ::testing::Values(SetCase{077, 077}, SetCase{0, 0}, SetCase{-1, 0777},
                                           SetCase{02000 | 022, 022}, SetCase{07777, 0777}, SetCase{01000 | 07, 07}),
                         [](const ::testing::TestParamInfo<SetCase> &info) {
                             return "Given" + std::to_string(info.param.given < 0 ? 0 : info.param.given) +
                                    (info.param.given < 0 ? "Minus1" : "");
                         });

}  // namespace
