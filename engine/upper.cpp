#include "upper.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "utf8.hpp"

namespace vexilo {

namespace {

// How one code point upper-cases: by adding `offset`, or, when full[0] is not 0, into the code
// points of `full` (unused places are 0).
struct UpperMapping {
    std::int32_t offset;
    char32_t full[3];
};

#include "upper_table.inc"

const UpperMapping& upper_mapping(char32_t c) noexcept {
    if (c >= UPPER_END) return UPPER_MAPPINGS[0];
    const std::size_t block = UPPER_STAGE1[c >> UPPER_SHIFT];
    return UPPER_MAPPINGS[UPPER_BLOCKS[block << UPPER_SHIFT | (c & ((1u << UPPER_SHIFT) - 1))]];
}

// The most bytes one character of the copy can take: three code points of up to four bytes.
constexpr std::size_t MAX_UPPER_BYTES = 3 * 4;

// Writes the upper case of the non-ASCII character `ch` to `out`; returns the number of bytes.
std::size_t upper_char(std::string_view ch, char* out) noexcept {
    const char32_t c = decode(ch);
    if (c == NOT_UTF8) {
        std::memcpy(out, ch.data(), ch.size());
        return ch.size();
    }
    const UpperMapping& mapping = upper_mapping(c);
    if (mapping.full[0] == 0) return encode(static_cast<char32_t>(c + mapping.offset), out);
    std::size_t n = 0;
    for (const char32_t part : mapping.full) {
        if (part != 0) n += encode(part, out + n);
    }
    return n;
}

}  // namespace

Text upper_case(std::string_view text, std::size_t limit) {
    // The copy is gathered in a stack chunk and appended a chunk at a time, not per character.
    constexpr std::size_t CHUNK = 4096;
    char chunk[CHUNK + MAX_UPPER_BYTES];
    std::size_t used = 0;
    // The copy of most texts is exactly as long: one block of fresh memory for it at once, not a
    // chain of them.
    Text copy;
    copy.reserve(std::min(text.size(), limit), limit);
    for (std::size_t i = 0; i < text.size();) {
        for (std::uint64_t word; i + 8 <= text.size() && used + 8 <= CHUNK; i += 8, used += 8) {
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080'8080'8080'8080) break;
            word = upper_ascii_word(word);
            std::memcpy(chunk + used, &word, 8);
        }
        if (i == text.size()) break;
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            chunk[used++] = static_cast<char>(upper_ascii_word(byte));
            ++i;
        } else {
            const std::string_view ch = text.substr(i, char_length(text.substr(i)));
            used += upper_char(ch, chunk + used);
            i += ch.size();
        }
        if (used >= CHUNK) {
            copy.append({chunk, used}, limit);
            used = 0;
        }
    }
    copy.append({chunk, used}, limit);
    return copy;
}

}  // namespace vexilo
