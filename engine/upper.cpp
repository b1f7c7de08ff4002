#include "upper.hpp"

namespace vexilo {

std::size_t char_length(std::string_view text) noexcept {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    return n < text.size() ? n : text.size();
}

Text upper_case(std::string_view text, std::size_t limit) {
    Text out;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t n = char_length(rest);
        if (n == 1 && rest[0] >= 'a' && rest[0] <= 'z') {
            const char c = static_cast<char>(rest[0] - 'a' + 'A');
            out.append({&c, 1}, limit);
        } else {
            out.append(rest.substr(0, n), limit);
        }
        rest.remove_prefix(n);
    }
    return out;
}

}  // namespace vexilo
