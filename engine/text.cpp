/*
 * Changes the block a Text holds. Growing, reserving and shrinking all copy the text through
 * move_to_block, while replace_block drops it and leaves size_ for its caller, renew, to reset.
 */
#include "text.hpp"

#include <algorithm>
#include <new>

#include "fault.hpp"

namespace vexilo {

std::size_t grown_capacity(std::size_t capacity, std::size_t length, std::size_t extra,
                           std::size_t limit) {
    // Testing extra first keeps limit - extra from wrapping, and the sum below is then within
    // limit.
    if (extra > limit || length > limit - extra) capacity_overflow();
    constexpr std::size_t SMALLEST = 8;
    const std::size_t doubled = capacity > limit / 2 ? limit : capacity * 2;
    // With 8 of 8 bytes used, one more gives 16 and twenty more give 28.
    return std::max({length + extra, doubled, std::min(SMALLEST, limit)});
}

void Text::grow(std::size_t extra, std::size_t limit) {
    move_to_block(grown_capacity(capacity_, size_, extra, limit));
}

void Text::reserve(std::size_t capacity, std::size_t limit) {
    if (capacity > limit) capacity_overflow();
    if (capacity > capacity_) move_to_block(capacity);
}

void Text::replace_block(std::size_t capacity) {
    if (capacity > MAX_BLOCK) capacity_overflow();
    // The old block is freed only after the new one is allocated, so a throw leaves the text
    // intact.
    bytes_ = std::make_unique_for_overwrite<char[]>(capacity);
    capacity_ = capacity;
}

void Text::shrink_block() noexcept {
    try {
        move_to_block(size_);
    } catch (const std::bad_alloc&) {
        // The larger block serves as well; it is only kept longer.
    }
}

void Text::move_to_block(std::size_t capacity) {
    auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
    // An empty text may have no block, and memcpy must not get a null pointer.
    if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

}  // namespace vexilo
