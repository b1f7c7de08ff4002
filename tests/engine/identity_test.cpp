// Random programs of moves and sequences on every side from 1 to 100, played by the engine and by
// the plain reference of the fuzz targets side by side: every result, board and log must agree.
// The sides cover each way the engine plays a board (the side it plays with a search of its own,
// the sides it finds moves for in a table, the larger ones it computes moves for, and those on
// which the solved test counts misplaced cells), and the programs reach each way it reads a text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "engine/puzzle.hpp"
#include "engine/random.hpp"
#include "engine/text.hpp"
#include "tests/fuzz/reference.hpp"

namespace vexilo {
namespace {

using fuzz::Game;

// Characters a program writes, chosen so that each way of reading a text comes up: direction
// letters of either case, ASCII that names nothing, and text that must be upper-cased first, some
// of it into letters that move (the ligatures end in L).
constexpr char32_t LETTERS[] = U"udlrUDLR";
constexpr char32_t OTHERS[] = U"x ?\u00df\ufb02\ufb04\u00e9\u0390";

char opposite(char letter) {
    switch (letter) {
        case 'U':
            return 'D';
        case 'D':
            return 'U';
        case 'L':
            return 'R';
        default:
            return 'L';
    }
}

class Program {
public:
    Program(std::uint32_t size, std::uint32_t seed)
        : random_(seed),
          game_(size, Generator({seed | 1, seed * 3 + 1, seed * 5 + 2, seed * 7 + 3})) {
        // The scramble's path: the letters of its log that the border let through, found from
        // the blank's row and column alone.
        std::uint32_t row = size - 1, column = size - 1;
        for (const char letter : game_.log) {
            const bool open = letter == 'U'   ? row > 0
                              : letter == 'D' ? row + 1 < size
                              : letter == 'L' ? column > 0
                                              : column + 1 < size;
            if (!open) continue;
            row += letter == 'U' ? -1u : letter == 'D' ? 1u : 0u;
            column += letter == 'L' ? -1u : letter == 'R' ? 1u : 0u;
            note(std::string(1, letter));
        }
    }

    void run(int steps) {
        for (int step = 0; step < steps; ++step) {
            switch (pick(6)) {
                case 0:
                    move(fuzz::utf8(text(1, 0)));
                    break;
                case 1:
                    move(fuzz::utf8(text(pick(5), 2)));
                    break;
                case 2:
                    sequence(text(pick(40), 0));
                    break;
                case 3:
                    sequence(text(pick(40), 3));
                    break;
                default:
                    sequence(way_back() + text(pick(6), 2));
                    break;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }

private:
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    // `length` characters, about one in `other` of them (none for 0) not a direction letter.
    std::u32string text(std::size_t length, std::size_t other) {
        const std::u32string_view letters = LETTERS;
        const std::u32string_view others = OTHERS;
        std::u32string out;
        for (std::size_t i = 0; i < length; ++i) {
            out += other != 0 && pick(other) == 0 ? others[pick(others.size())]
                                                  : letters[pick(letters.size())];
        }
        return out;
    }

    // The moves that undo every move since the board was last solved, so that sequences solve
    // boards part way through; sometimes a non-ASCII character joins them, so that the text is
    // played from its upper-cased copy.
    std::u32string way_back() const {
        std::u32string back;
        for (auto letter = path_.rbegin(); letter != path_.rend(); ++letter) {
            back += static_cast<char32_t>(opposite(*letter));
        }
        return back;
    }

    void note(std::string_view moved) {
        for (const char letter : moved) {
            if (!path_.empty() && path_.back() == opposite(letter)) {
                path_.pop_back();
            } else {
                path_ += letter;
            }
        }
    }

    void move(const std::string& direction) {
        const bool moved = game_.move(direction);
        EXPECT_EQ(game_.puzzle.move_tile(direction), moved ? direction : "") << direction;
        if (moved) note(direction);
        compare("move_tile", direction);
    }

    void sequence(const std::u32string& text) {
        const std::string bytes = fuzz::utf8(text);
        std::string moved;
        const bool solved = game_.sequence(fuzz::upper(text), &moved);
        EXPECT_EQ(game_.puzzle.move_sequence(bytes), solved) << bytes;
        note(moved);
        if (solved) path_.clear();
        compare("move_sequence", bytes);
    }

    void compare(const char* call, const std::string& text) {
        const Puzzle& puzzle = game_.puzzle;
        ASSERT_EQ(puzzle.position(), game_.board.cells()) << call << " " << text;
        ASSERT_EQ(puzzle.log().view(), game_.log) << call << " " << text;
        EXPECT_EQ(puzzle.check(), game_.board.solved());
        // The log's block is never far larger than the log.
        EXPECT_LE(puzzle.log().capacity(), std::max(Text::SLACK, 2 * puzzle.log().size()));
    }

    std::mt19937 random_;
    Game game_;
    std::string path_;  // the moves since the board was last solved, as Game played them
};

TEST(Identity, EveryResultBoardAndLogAgreeWithThePlainReference) {
    for (std::uint32_t size = 1; size <= 100; ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        Program(size, size).run(size <= 16 ? 400 : 60);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace vexilo
