#pragma once

#include <cstddef>
#include <string_view>

#include "text.hpp"

namespace vexilo {

// Length in bytes of the UTF-8 character that starts `text`, never more than `text` holds. A byte
// that cannot start a character counts as a character of its own.
std::size_t char_length(std::string_view text) noexcept;

// `text` with each character replaced by its Unicode default full upper-case mapping (no language
// or context rules), in a block of at most `limit` bytes. Bytes that are not UTF-8 pass unchanged.
Text upper_case(std::string_view text, std::size_t limit);

}  // namespace vexilo
