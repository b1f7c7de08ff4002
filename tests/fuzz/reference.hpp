// What the fuzz targets compare the engine with: plain, slow implementations of the board and of
// upper-casing, a reader that turns fuzz input into boards and texts, and the invariants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/puzzle.hpp"
#include "engine/random.hpp"

namespace vexilo::fuzz {

// Stops the run with a report when `condition` is false; libFuzzer takes the abort as a crash.
#define FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::vexilo::fuzz::fail(#condition, __FILE__, __LINE__))
[[noreturn]] void fail(const char* condition, const char* file, int line);

// Reads fuzz input front to back; once it runs dry every read gives 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    bool empty() const noexcept { return size_ == 0; }
    std::uint8_t byte() noexcept;
    std::uint32_t word() noexcept;

    // Up to eight characters, drawn so that direction letters, characters with an upper-case form
    // and characters whose upper-case form is longer all come up often.
    std::u32string text();

private:
    char32_t character();

    const std::uint8_t* data_;
    std::size_t size_;
};

std::string utf8(std::u32string_view text);

// The Unicode default full upper-case mapping, looked up character by character in a table read
// from the Unicode Character Database.
std::u32string upper(std::u32string_view text);

// A board kept as a plain row-major array, moved the obvious way.
class Board {
public:
    explicit Board(std::uint32_t size);

    // Plays one direction text; true when a tile moved.
    bool move(std::string_view direction);
    bool solved() const { return cells_ == goal_; }

    std::uint32_t size() const noexcept { return size_; }
    const std::vector<std::int32_t>& cells() const noexcept { return cells_; }

private:
    std::uint32_t size_;
    std::vector<std::int32_t> cells_;
    std::vector<std::int32_t> goal_;
};

// A puzzle of side `size` scrambled with draws from `generator`, with the reference board and log
// that must match it.
struct Game {
    Game(std::uint32_t size, Generator generator);
    // A side length from 1 to 7 and a generator seeded by the input.
    explicit Game(Input& input);

    // Plays `text` on the reference board and log, as the engine's move_tile must.
    bool move(std::string_view text);

    // What the engine's move_sequence must do with the upper-cased text: restart the log, then
    // play each character until the board is solved. Each letter that moved a tile is appended to
    // `moved`, if given.
    bool sequence(std::u32string_view upper_text, std::string* moved = nullptr);

    // Every invariant of a finished puzzle, and agreement with the reference board and log.
    void check() const;

    Board board;
    std::string log;
    // Made once the reference board and log are: the scramble plays on them too.
    Puzzle puzzle;

private:
    // A puzzle scrambled with draws from `generator`, each draw played on the reference as well.
    Puzzle scrambled(Generator generator);
};

}  // namespace vexilo::fuzz
