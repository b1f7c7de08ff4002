#pragma once

// Growable UTF-8 text in one block, within the engine's limit on blocks.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace vexilo {

// The largest block of storage the engine ever requests, in bytes.
inline constexpr std::size_t MAX_BLOCK = 0x7fff'ffff;

// The capacity a text block of `capacity` bytes, `length` of them used, grows to so that `extra`
// more bytes fit: at least double, but never beyond `limit`. Needing more than `limit` bytes is the
// "capacity overflow" fault.
std::size_t grown_capacity(std::size_t capacity, std::size_t length, std::size_t extra,
                           std::size_t limit);

// Growable UTF-8 text kept in one block of exactly its capacity, never larger than the block limit
// the caller names.
class Text {
public:
    // A block is given back when it is larger than this and more than twice what it must hold.
    static constexpr std::size_t SLACK = 4096;

    Text() = default;
    Text(Text&& other) noexcept { swap(other); }
    Text& operator=(Text&& other) noexcept {
        Text(std::move(other)).swap(*this);
        return *this;
    }

    void append(std::string_view s, std::size_t limit = MAX_BLOCK) {
        if (s.size() > capacity_ - size_) grow(s.size(), limit);
        // Most appends are a single letter; a store beats a call to memcpy.
        if (s.size() == 1) {
            bytes_[size_] = s[0];
        } else if (!s.empty()) {
            std::memcpy(bytes_.get() + size_, s.data(), s.size());
        }
        size_ += s.size();
    }

    // `n` more bytes at the end, for the caller to fill.
    std::span<char> extend(std::size_t n, std::size_t limit = MAX_BLOCK) {
        if (n > capacity_ - size_) grow(n, limit);
        const std::span<char> added(bytes_.get() + size_, n);
        size_ += n;
        return added;
    }

    // Room for `capacity` bytes in all, within `limit`; a block that must grow gets exactly that.
    void reserve(std::size_t capacity, std::size_t limit = MAX_BLOCK);

    // Empties the text and leaves it a block with room for `capacity` bytes (at most the block
    // limit) that is not far larger: the block kept if it is so, else a new one of that capacity.
    // When the new block cannot be had the text is left as it was.
    void renew(std::size_t capacity) {
        if (capacity > capacity_ || far_larger(capacity_, capacity)) replace_block(capacity);
        size_ = 0;
    }

    // Gives back a block far larger than the text, if memory for a smaller one can be had.
    void shrink() noexcept {
        if (far_larger(capacity_, size_)) shrink_block();
    }

    void clear() noexcept { size_ = 0; }
    // Keeps the first `size` bytes, no more than the text holds.
    void truncate(std::size_t size) noexcept { size_ = std::min(size, size_); }

    std::string_view view() const noexcept { return {bytes_.get(), size_}; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

private:
    void swap(Text& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    void grow(std::size_t extra, std::size_t limit);
    // Moves the text into a new block of `capacity` bytes, no fewer than it holds.
    void move_to_block(std::size_t capacity);
    // A new block of `capacity` bytes in place of the one held, whose text is dropped.
    void replace_block(std::size_t capacity);
    void shrink_block() noexcept;

    // Both sizes are within the block limit, so doubling cannot wrap.
    static bool far_larger(std::size_t capacity, std::size_t needed) noexcept {
        return capacity > SLACK && capacity > 2 * needed;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vexilo
