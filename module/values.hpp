#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/clock.hpp"
#include "engine/grid.hpp"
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

// The str of the time since creation last handed out. Its text changes once a second, and on PyPy
// handing out a str made before costs a fraction of making one: a call that finds the same text
// hands out the same str again.
class LastDuration {
public:
    Ref value(const ElapsedText& text);

private:
    ElapsedText text_;
    // Null until the first call.
    Ref value_;
};

// The board as Python lists. A board of at most 256 x 256 cells keeps its row lists: each call
// hands out fresh copies of them and rebuilds only the rows whose cells changed since. Copying a
// list is done inside the interpreter, which on PyPy is many times cheaper than filling a new list
// from C. A larger board gets lists made afresh and keeps nothing.
class BoardLists {
public:
    // Takes in the cells of `board` (side `size`). Makes no Python object, so that it can run
    // while the record is borrowed.
    void take(const Grid& board, std::size_t size);

    // A fresh list of the rows last taken in, each a fresh list of its cells.
    Ref copy();

private:
    std::size_t size_ = 0;
    // The cells last taken in, row-major.
    Grid shown_;
    // The rows of shown_ that the kept lists do not show yet.
    std::vector<bool> stale_;
    // A list of the kept row lists; null until the first copy.
    Ref rows_;
};

}  // namespace vexilo::py
