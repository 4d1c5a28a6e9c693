#pragma once
// Searches and comparisons that the converter's scans share.

#include "core/text.h"

#include <algorithm>
#include <cstddef>

namespace rtfhtml {

// Index of the first unit `c` at or after `from` for which `is(c)` holds;
// the text's size when there is none. `is` should compare `c` with a few
// characters joined by "|", not "||" (the first comparison cast to an
// integer: "|" on booleans draws a warning). Then the test of a whole
// block, a loop of a fixed count with nothing to stop it early, becomes a
// few vector instructions, and the blocks that hold none of the
// characters, most of them, are passed at that cost.
template <typename Is>
size_t FindFirst(core::StringView text, size_t from, Is is) {
    constexpr size_t kBlock = 16;
    const char16_t* const data = text.data();
    size_t k = from;
    for (; k + kBlock <= text.size(); k += kBlock) {
        char16_t hits = 0;
        for (size_t j = 0; j < kBlock; ++j) hits |= is(data[k + j]);
        if (hits) break;
    }
    while (k < text.size() && !is(data[k])) ++k;
    return k;
}

// Index of the first `c` at or after `from`, the text's size when there is
// none. (std::find compares several characters per step of its loop; the
// string's own find, one. Declared inline, as it then is: the empty-element
// pass searches twice for every tag.)
inline size_t Find(core::StringView text, size_t from, char16_t c) {
    from = std::min(from, text.size());
    return static_cast<size_t>(std::find(text.begin() + from, text.end(), c) - text.begin());
}

// Whether `text` holds `what` at `pos`. (std::equal compares through
// memcmp; the string's own compare goes a unit at a time, with a branch
// that mispredicts wherever the texts differ.)
inline bool HoldsAt(core::StringView text, size_t pos, core::StringView what) {
    return pos <= text.size() && text.size() - pos >= what.size() &&
           std::equal(what.begin(), what.end(), text.begin() + static_cast<std::ptrdiff_t>(pos));
}

} // namespace rtfhtml
