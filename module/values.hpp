#pragma once

#include <Python.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/puzzle.hpp"
#include "ref.hpp"

namespace vexilo::py {

// Results handed to Python. On PyPy every object made in C costs far more than handing back one
// made before, so the common results come from objects kept for the life of the process.

// The result of a move: "" or one of the direction letters.
Ref move_result(std::string_view moved);

// A new str holding `text`, which is UTF-8.
Ref text_value(std::string_view text);

// `value` as an int.
Ref int_value(std::uint64_t value);

// The board as Python lists, kept from one get_puzzle() to the next: each call hands out fresh
// copies of the kept row lists and rebuilds only the rows whose cells changed since. Copying a
// list is done inside the interpreter, which on PyPy is many times cheaper than filling a new
// list from C.
class BoardLists {
public:
    // A fresh list of the rows of `board` (side `size`), each a fresh list of its cells.
    Ref copy(const Grid& board, std::size_t size);

private:
    std::vector<Ref> rows_;
    // The cells the kept rows hold, row-major; empty until the first copy.
    Grid shown_;
};

}  // namespace vexilo::py
