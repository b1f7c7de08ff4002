#include "text.hpp"

#include <algorithm>

namespace vexilo {

std::size_t grown_capacity(std::size_t capacity, std::size_t length, std::size_t extra,
                           std::size_t limit) {
    if (extra > limit || length > limit - extra) capacity_overflow();
    constexpr std::size_t SMALLEST = 8;
    const std::size_t doubled = capacity > limit / 2 ? limit : capacity * 2;
    return std::max({length + extra, doubled, std::min(SMALLEST, limit)});
}

void Text::grow(std::size_t extra, std::size_t limit) {
    const std::size_t capacity = grown_capacity(capacity_, size_, extra, limit);
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

}  // namespace vexilo
