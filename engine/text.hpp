#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "fault.hpp"

namespace vexilo {

// The capacity a text block of `capacity` bytes, `length` of them used, grows to so that `extra`
// more bytes fit: at least double, but never beyond `limit`. Needing more than `limit` bytes is the
// "capacity overflow" fault.
std::size_t grown_capacity(std::size_t capacity, std::size_t length, std::size_t extra,
                           std::size_t limit);

// Growable UTF-8 text kept in one block of exactly its capacity, never larger than the block limit
// the caller names.
class Text {
public:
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

    void clear() noexcept { size_ = 0; }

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

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vexilo
