#pragma once

// Upper-casing of UTF-8 text: the full Unicode mapping, and ASCII eight bytes at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text.hpp"

namespace vexilo {

// `text` with each character replaced by its Unicode default full upper-case mapping (no language
// or context rules), in one block of at most `limit` bytes; a longer copy is the "capacity
// overflow" fault. Characters are split as char_length splits them; one that is not well-formed
// UTF-8 (a stray byte, a truncated or overlong sequence, a surrogate) passes unchanged.
Text upper_case(std::string_view text, std::size_t limit);

// Upper-cases the ASCII bytes held in a word, eight at a time: a byte from 'a' to 'z' loses bit 5.
// No byte carries into the next, since each is below 0x80 and the sums stay below 0x100.
inline std::uint64_t upper_ascii_word(std::uint64_t word) noexcept {
    constexpr std::uint64_t EACH = 0x0101'0101'0101'0101;
    const std::uint64_t from_a = word + (0x80 - 'a') * EACH;
    const std::uint64_t past_z = word + (0x80 - 'z' - 1) * EACH;
    return word ^ ((from_a ^ past_z) & 0x80 * EACH) >> 2;
}

// Writes the ASCII text `text` upper-cased to `out`, which has room for as many bytes.
inline void upper_ascii(std::string_view text, char* out) noexcept {
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        word = upper_ascii_word(word);
        std::memcpy(out + i, &word, 8);
    }
    for (; i < text.size(); ++i)
        out[i] = static_cast<char>(upper_ascii_word(static_cast<unsigned char>(text[i])));
}

}  // namespace vexilo
