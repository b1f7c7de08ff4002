#pragma once

// Memory for the large tables: mapped directly, so that the kernel may back it with huge pages.
// A lookup in a table of hundreds of megabytes misses the caches anyway; with pages of 4 KiB it
// would miss the TLB as well, and the page walk would cost a second trip to memory.

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <span>
#include <utility>

namespace vexilo::solver {

// `count` values, zeroed, unmapped when the block goes.
template <class Value>
class Mapped {
public:
    Mapped() = default;
    explicit Mapped(std::size_t count) : count_(count) {
        if (count == 0) return;
        void* start =
            ::mmap(nullptr, bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (start == MAP_FAILED) throw std::bad_alloc();
        // Only a hint: without huge pages the tables work the same, slower.
        ::madvise(start, bytes(), MADV_HUGEPAGE);
        values_ = static_cast<Value*>(start);
    }
    Mapped(Mapped&& other) noexcept
        : values_(std::exchange(other.values_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    Mapped& operator=(Mapped&& other) noexcept {
        Mapped gone(std::move(*this));
        values_ = std::exchange(other.values_, nullptr);
        count_ = std::exchange(other.count_, 0);
        return *this;
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    ~Mapped() {
        if (values_ != nullptr) ::munmap(values_, bytes());
    }

    Value* data() noexcept { return values_; }
    const Value* data() const noexcept { return values_; }
    std::size_t size() const noexcept { return count_; }
    Value& operator[](std::size_t i) noexcept { return values_[i]; }
    const Value& operator[](std::size_t i) const noexcept { return values_[i]; }
    std::span<Value> span() noexcept { return {values_, count_}; }
    std::span<const Value> span() const noexcept { return {values_, count_}; }

private:
    std::size_t bytes() const noexcept { return count_ * sizeof(Value); }

    Value* values_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace vexilo::solver
