#pragma once

#include <cstddef>
#include <string_view>

#include "text.hpp"

namespace vexilo {

// Length in bytes of the UTF-8 character that starts `text` (which is not empty), never more than
// `text` holds. The length is read from the first byte alone; a byte that cannot start a character
// counts as a character of its own.
inline std::size_t char_length(std::string_view text) noexcept {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    const std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    return n < text.size() ? n : text.size();
}

// `text` with each character replaced by its Unicode default full upper-case mapping (no language
// or context rules), in one block of at most `limit` bytes; a longer copy is the "capacity
// overflow" fault. Characters are split as char_length splits them; one that is not well-formed
// UTF-8 (a stray byte, a truncated or overlong sequence, a surrogate) passes unchanged.
Text upper_case(std::string_view text, std::size_t limit);

}  // namespace vexilo
