// The fuzzer's operations, as byte 0 of an input names them: the plain
// functions first, then the rows of the entry table in the table's order.
// A new row is appended to the table, so that it takes the next free value
// and every seed keeps the operation it was written for (fuzz_seed_names
// checks that each seed's file name starts with its operation's name).
#ifndef NATIVEUTILS_FUZZ_OPERATIONS_H
#define NATIVEUTILS_FUZZ_OPERATIONS_H

#include "entryTable.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace operations {

// The plain functions' operations; GetLinkTarget also asks GetLinkType.
enum Plain : uint8_t { LinkTarget, NativeChars, Jstring, PlainCount };
inline const char *plainName(uint8_t value) {
    static const char *const names[PlainCount] = {"GetLinkTarget", "getNativeChars", "getJstring"};
    return names[value];
}

// The table row that `value` names, or null for a plain operation or a value past the table.
inline const entries::Entry *rowOf(uint8_t value) {
    size_t row = size_t(value) - PlainCount;
    return value >= PlainCount && row < entries::table().size() ? &entries::table()[row] : nullptr;
}

// The name of the operation `value` selects; empty when it selects none.
inline std::string nameOf(uint8_t value) {
    if (value < PlainCount) {
        return plainName(value);
    }
    const entries::Entry *row = rowOf(value);
    return row != nullptr ? row->name : "";
}

}  // namespace operations

#endif
