#pragma once

#include <cstddef>
#include <string_view>

#include "text.hpp"

namespace vexilo {

// `text` with each character replaced by its Unicode default full upper-case mapping (no language
// or context rules), in one block of at most `limit` bytes; a longer copy is the "capacity
// overflow" fault. Characters are split as char_length splits them; one that is not well-formed
// UTF-8 (a stray byte, a truncated or overlong sequence, a surrogate) passes unchanged.
Text upper_case(std::string_view text, std::size_t limit);

// Writes the ASCII text `text` upper-cased to `out`, which has room for as many bytes.
void upper_ascii(std::string_view text, char* out) noexcept;

}  // namespace vexilo
