#pragma once

#include <Python.h>

#include <cstdint>
#include <string_view>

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

// A fresh list of the board's rows, each a fresh list of its cells.
Ref board_value(const Puzzle& puzzle);

}  // namespace vexilo::py
