#include "values.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "error.hpp"

namespace vexilo::py {

namespace {

// Ints below this bound are made once and shared: enough for every cell of a 256 x 256 board.
constexpr std::size_t SHARED_INTS = 1 << 16;

// The shared ints, made on first need. The table is static data with no destructor, so the ints
// stay reachable through it until the process ends, like every reference the module keeps.
struct SharedInts {
    std::array<Forever, SHARED_INTS> slots;
    // The slots below it hold their int.
    std::size_t count = 0;
};

SharedInts shared_ints;

// Makes the shared ints below `count` (at most SHARED_INTS) that do not exist yet.
void share_ints_below(std::size_t count) {
    count = std::min(count, SHARED_INTS);
    for (; shared_ints.count < count; ++shared_ints.count) {
        shared_ints.slots[shared_ints.count].keep(made(PyLong_FromSize_t(shared_ints.count)));
    }
}

bool is_ascii(std::string_view text) noexcept {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// A new list of the `n` cells from `cells` as ints.
Ref row_list(const std::int32_t* cells, std::size_t n) {
    Ref row = made(PyList_New(static_cast<Py_ssize_t>(n)));
    for (std::size_t c = 0; c < n; ++c) {
        const auto shared = static_cast<std::size_t>(cells[c]);
        Ref cell = cells[c] >= 0 && shared < shared_ints.count ? shared_ints.slots[shared].share()
                                                               : made(PyLong_FromLong(cells[c]));
        PyList_SET_ITEM(row.get(), static_cast<Py_ssize_t>(c), cell.release());
    }
    return row;
}

}  // namespace

Ref move_result(std::string_view moved) {
    // "" first, then the letters in the order of DIRECTIONS.
    static std::array<Forever, 1 + DIRECTIONS.size()> results;
    std::size_t i = 0;
    if (!moved.empty()) {
        while (DIRECTIONS[i].key[0] != moved[0]) ++i;
        ++i;
    }
    if (!results[i]) results[i].keep(text_value(moved));
    return results[i].share();
}

Ref text_value(std::string_view text) {
    const auto size = static_cast<Py_ssize_t>(text.size());
    if (!is_ascii(text)) return made(PyUnicode_FromStringAndSize(text.data(), size));
    // An ASCII str filled in place is made without decoding, about twice as fast on PyPy.
    Ref value = made(PyUnicode_New(size, 127));
    // An empty view may have no data at all, and memcpy from null is undefined even for 0 bytes.
    if (!text.empty()) std::memcpy(PyUnicode_1BYTE_DATA(value.get()), text.data(), text.size());
    return value;
}

Ref int_value(std::uint64_t value) {
    if (value < SHARED_INTS) {
        share_ints_below(value + 1);
        return shared_ints.slots[value].share();
    }
    return made(PyLong_FromUnsignedLongLong(value));
}

Ref BoardLists::copy(const Grid& board, std::size_t n) {
    if (shown_.empty()) {
        rows_.resize(n);
        shown_ = board;
    }
    share_ints_below(n * n);
    Ref rows = made(PyList_New(static_cast<Py_ssize_t>(n)));
    for (std::size_t r = 0; r < n; ++r) {
        const auto cells = board.begin() + static_cast<std::ptrdiff_t>(r * n);
        const auto shown = shown_.begin() + static_cast<std::ptrdiff_t>(r * n);
        if (!rows_[r] || !std::equal(cells, cells + static_cast<std::ptrdiff_t>(n), shown)) {
            rows_[r] = row_list(&*cells, n);
            std::copy_n(cells, n, shown);
        }
        PyList_SET_ITEM(
            rows.get(), static_cast<Py_ssize_t>(r),
            made(PyList_GetSlice(rows_[r].get(), 0, static_cast<Py_ssize_t>(n))).release());
    }
    return rows;
}

}  // namespace vexilo::py
