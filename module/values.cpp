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

std::vector<Forever>& shared_ints() {
    static std::vector<Forever> ints;
    return ints;
}

// Makes the shared ints below `count` (at most SHARED_INTS) that do not exist yet.
void share_ints_below(std::size_t count) {
    std::vector<Forever>& ints = shared_ints();
    count = std::min(count, SHARED_INTS);
    if (ints.size() >= count) return;
    ints.reserve(count);
    while (ints.size() < count) {
        // Made before the slot: emplace_back is sequenced before the argument, so reading
        // size() inside the call would number every int one too high.
        Ref value = made(PyLong_FromSize_t(ints.size()));
        ints.emplace_back().keep(std::move(value));
    }
}

bool is_ascii(std::string_view text) noexcept {
    unsigned char any = 0;
    for (const char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

}  // namespace

Ref move_result(std::string_view moved) {
    // "" first, then the letters in the order of DIRECTIONS.
    static std::array<Forever, 1 + DIRECTIONS.size()> results;
    std::size_t i = 0;
    if (!moved.empty()) {
        while (DIRECTIONS[i].key != moved) ++i;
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
    std::memcpy(PyUnicode_1BYTE_DATA(value.get()), text.data(), text.size());
    return value;
}

Ref int_value(std::uint64_t value) {
    if (value < SHARED_INTS) {
        share_ints_below(value + 1);
        return shared_ints()[value].share();
    }
    return made(PyLong_FromUnsignedLongLong(value));
}

Ref board_value(const Puzzle& puzzle) {
    const std::size_t n = puzzle.size;
    share_ints_below(n * n);
    const std::vector<Forever>& ints = shared_ints();
    Ref rows = made(PyList_New(0));
    for (std::size_t r = 0; r < n; ++r) {
        Ref row = made(PyList_New(0));
        for (std::size_t c = 0; c < n; ++c) {
            const std::int32_t cell = puzzle.board[r * n + c];
            const auto shared = static_cast<std::size_t>(cell);
            if (cell >= 0 && shared < ints.size()) {
                made(PyList_Append(row.get(), ints[shared].get()));
            } else {
                made(PyList_Append(row.get(), made(PyLong_FromLong(cell)).get()));
            }
        }
        made(PyList_Append(rows.get(), row.get()));
    }
    return rows;
}

}  // namespace vexilo::py
