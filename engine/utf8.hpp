#pragma once

// The UTF-8 steps the engine shares: the ASCII test, the length of a character, decoding and
// encoding.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vexilo {

// Whether every byte of `text` is ASCII.
inline bool is_ascii(std::string_view text) noexcept {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        any |= word;
    }
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    return (any & 0x8080'8080'8080'8080) == 0;
}

// Length in bytes of the UTF-8 character that starts `text` (which is not empty), never more than
// `text` holds. The length is read from the first byte alone; a byte that cannot start a character
// counts as a character of its own.
inline std::size_t char_length(std::string_view text) noexcept {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    const std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    return n < text.size() ? n : text.size();
}

// What decode() gives for a character that is not well-formed UTF-8.
inline constexpr char32_t NOT_UTF8 = 0xFFFF'FFFF;

// The code point of a well-formed UTF-8 character `ch` of two to four bytes, or NOT_UTF8.
inline char32_t decode(std::string_view ch) noexcept {
    const auto lead = static_cast<unsigned char>(ch[0]);
    const std::size_t expected = lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (ch.size() != expected) return NOT_UTF8;
    char32_t c = lead & (0x7F >> expected);
    for (const char byte : ch.substr(1)) {
        if ((byte & 0xC0) != 0x80) return NOT_UTF8;
        c = c << 6 | (byte & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < SMALLEST[expected] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return NOT_UTF8;
    return c;
}

// Writes the UTF-8 form of code point `c` to `out`; returns the number of bytes, 1 to 4.
inline std::size_t encode(char32_t c, char* out) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | c >> 18);
    out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

}  // namespace vexilo
