// The record's operations: construction and the scramble, moves, the solved test and move
// sequences, the elapsed time.
#include "puzzle.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <span>
#include <string>
#include <utility>

#include "boards.hpp"
#include "fault.hpp"
#include "upper.hpp"
#include "utf8.hpp"

namespace vexilo {

namespace {

using boards::on_board;

constexpr std::uint8_t NO_DIRECTION = DIRECTIONS.size();

// For each byte, the index in DIRECTIONS of the key it is, or NO_DIRECTION. With `folded` the
// lower-case forms of the keys count as well, for text played before it is upper-cased.
constexpr std::array<std::uint8_t, 256> direction_of_byte(bool folded) {
    std::array<std::uint8_t, 256> table{};
    table.fill(NO_DIRECTION);
    for (std::uint8_t d = 0; d < DIRECTIONS.size(); ++d) {
        const auto key = static_cast<unsigned char>(DIRECTIONS[d].key[0]);
        table[key] = d;
        if (folded && key >= 'A' && key <= 'Z') table[key - 'A' + 'a'] = d;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> KEY_OF_BYTE = direction_of_byte(false);
constexpr std::array<std::uint8_t, 256> PLAYED_OF_BYTE = direction_of_byte(true);

// Counts the cells where `a` and `b` differ. A count of 32 bits holds the cells of any board, and
// vectorises without widening.
std::uint32_t differing(const Cell* a, const Cell* b, std::uint32_t count) noexcept {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < count; ++i) n += a[i] != b[i];
    return n;
}

// check()'s answer carried through the moves of one call with little work per move. A board whose
// blank lies where the goal holds a tile is not solved: one load settles most moves. Otherwise the
// grids are compared, and when they agree over their first cells, where a difference would have
// been quick to find, the cells that differ are counted, so that each later move of the call
// settles the answer by updating the count. Nothing of this outlives the call.
class SolvedTest {
public:
    SolvedTest(const Cell* board, const Cell* goal, std::uint32_t cells) noexcept
        : board_(board), goal_(goal), cells_(cells) {}

    // The answer for the board as it stands, whose first blank is `blank`.
    bool now(std::uint32_t blank) noexcept {
        if (misplaced_ != UNCOUNTED) return misplaced_ == 0;
        if (goal_[blank] != 0) return false;
        return compare();
    }

    // The answer once the blank has moved from `from` to `to` and `tile` lies in `from`.
    bool after_move(std::uint32_t from, std::uint32_t to, Cell tile) noexcept {
        if (misplaced_ != UNCOUNTED) {
            misplaced_ +=
                (tile != goal_[from]) - (goal_[from] != 0) + (goal_[to] != 0) - (tile != goal_[to]);
            return misplaced_ == 0;
        }
        return goal_[to] == 0 && compare();
    }

private:
    // How far in a difference counts as quick to find: a page of cells.
    static constexpr std::uint32_t HEAD = 1024;
    static constexpr std::int64_t UNCOUNTED = -1;

    bool compare() noexcept {
        const std::uint32_t head = std::min(cells_, HEAD);
        if (!std::equal(board_, board_ + head, goal_)) return false;
        misplaced_ = differing(board_ + head, goal_ + head, cells_ - head);
        return misplaced_ == 0;
    }

    const Cell* board_;
    const Cell* goal_;
    std::uint32_t cells_;
    std::int64_t misplaced_ = UNCOUNTED;
};

// How much of a text move_sequence took, and whether the board ended solved.
struct Played {
    std::size_t length;
    bool solved;
};

// The first byte of `text` from `i` on that plays a direction, or the end. Out of line, so that the
// loop of the moves keeps its registers.
[[gnu::noinline]] std::size_t next_played(std::string_view text, std::size_t i) noexcept {
    const auto played = [&](std::size_t at) {
        return PLAYED_OF_BYTE[static_cast<unsigned char>(text[at])];
    };
    // Four bytes a step: a loop of one byte a step ran a quarter slower or faster with where the
    // link happened to place it. A direction has the bit of NO_DIRECTION clear, so the four
    // entries keep it in common only if none plays.
    static_assert(NO_DIRECTION == 4 && DIRECTIONS.size() == 4);
    while (i + 4 <= text.size() &&
           (played(i) & played(i + 1) & played(i + 2) & played(i + 3)) == NO_DIRECTION) {
        i += 4;
    }
    while (i < text.size() && played(i) == NO_DIRECTION) ++i;
    return i;
}

// The moves of a played text on a grid: each finds the blank and tells, through a SolvedTest,
// whether the board is solved after it.
template <class Board>
class GridMoves {
public:
    GridMoves(Board& geometry, const Cell* board, const Cell* goal) noexcept
        : geometry_(geometry), solved_(board, goal, geometry.cells()) {}

    // Moves the blank in direction `d` unless the border blocks it; whether the board is solved.
    bool move(unsigned d) noexcept {
        const std::uint32_t at = geometry_.first_blank();
        const std::uint32_t to = geometry_.target(at, d);
        return solved_.after_move(at, to, geometry_.move_blank(at, to));
    }

    bool solved() noexcept { return solved_.now(geometry_.first_blank()); }

private:
    Board& geometry_;
    SolvedTest solved_;
};

// The moves of a played text on a packed board, where the solved test is one comparison of words.
class PackedMoves {
public:
    PackedMoves(boards::PackedBoard& packed, const Cell* goal, std::uint32_t size) noexcept
        : packed_(packed), goal_(boards::PackedBoard::packed(goal, size)) {}

    bool move(unsigned d) noexcept {
        packed_.move(d);
        return solved();
    }

    bool solved() const noexcept { return packed_.word() == goal_; }

private:
    boards::PackedBoard& packed_;
    std::uint64_t goal_;
};

// Plays `text` character by character through `moves` until the board is solved, as
// move_sequence plays its upper-cased copy; the table of played bytes takes lower-case keys too,
// so that ASCII text plays alike before it is upper-cased.
template <bool ASCII, class Moves>
Played play(Moves& moves, std::string_view text) {
    // Whether the board as it stands is solved: -1 until needed, which is only when no character
    // has moved the blank yet.
    int answer = -1;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = ASCII ? 1 : char_length(text.substr(i));
        const unsigned d =
            n == 1 ? PLAYED_OF_BYTE[static_cast<unsigned char>(text[i])] : NO_DIRECTION;
        i += n;
        if (d != NO_DIRECTION) {
            answer = moves.move(d);
            if (answer != 0) return {i, true};
            continue;
        }
        if (answer < 0) answer = moves.solved();
        if (answer != 0) return {i, true};
        // The board is not solved, and a character that moves nothing leaves it so: the ones that
        // follow are passed over in a loop of their own.
        if constexpr (ASCII) i = next_played(text, i);
    }
    return {text.size(), false};
}

// Plays `text` on `board` towards `goal`, both of side `size`: on a packed board up to
// PACKED_SIDE, whose moves wait for each other about half as long as a grid's, else on the grid.
template <bool ASCII>
Played play_on(std::uint32_t size, Cell* board, const Cell* goal, std::string_view text) {
    if (size <= boards::PACKED_SIDE) {
        boards::PackedBoard packed(board, size);
        PackedMoves moves(packed, goal, size);
        const Played played = play<ASCII>(moves, text);
        packed.store();
        return played;
    }
    return on_board(size, board, [&](auto& geometry) {
        GridMoves moves(geometry, board, goal);
        return play<ASCII>(moves, text);
    });
}

// The letter of each pick.
constexpr std::array<char, SCRAMBLE_DIRECTIONS.size()> PICK_LETTERS = [] {
    std::array<char, SCRAMBLE_DIRECTIONS.size()> letters{};
    for (std::size_t i = 0; i < letters.size(); ++i) letters[i] = SCRAMBLE_DIRECTIONS[i][0];
    return letters;
}();

// The picks drawn before the first move.
constexpr int LEAD = 64;
static_assert(LEAD < SCRAMBLE_MOVES);

// shuffle's loop, with `draw` giving one draw at a time; returns `draw` as the loop left it. The
// draws are exactly those that one pick at a time would take: none once the picks are all there.
template <class Draw>
Draw scramble(std::uint32_t size, Cell* board, Text& cmds, Draw draw) {
    // The picks, indices of SCRAMBLE_DIRECTIONS and DIRECTIONS.
    std::array<std::uint8_t, SCRAMBLE_MOVES> picks;
    std::size_t drawn = 0;
    const auto draw_one = [&] {
        const std::uint32_t v = draw();
        picks[drawn] = static_cast<std::uint8_t>(v >> 30);
        drawn += (v & 0x2000'0000u) == 0;
    };
    // Plays the picks through `move`, a direction at a time.
    const auto play_picks = [&](auto&& move) {
        // Two draws beside each move, a move's worth of picks on average: the processor draws
        // while the move waits for the one before. A lead drawn first keeps the picks ahead of
        // the moves.
        for (int i = 0; i < LEAD; ++i) draw_one();
        for (std::size_t played = 0; played < SCRAMBLE_MOVES; ++played) {
            while (drawn == played) [[unlikely]] draw_one();
            move(picks[played]);
            // Two draws while neither can be one too many, then one at a time.
            if (drawn + 2 <= SCRAMBLE_MOVES) [[likely]] {
                draw_one();
                draw_one();
            } else if (drawn < SCRAMBLE_MOVES) {
                draw_one();
            }
        }
    };
    if (size <= boards::PACKED_SIDE) {
        boards::PackedBoard packed(board, size);
        play_picks([&](unsigned d) { packed.move(d); });
        packed.store();
    } else {
        on_board(size, board, [&](auto& geometry) {
            play_picks([&](unsigned d) { boards::move_in(geometry, d); });
        });
    }
    // `cmds` takes the letters in one piece.
    const std::span<char> letters = cmds.extend(picks.size());
    for (std::size_t i = 0; i < picks.size(); ++i) letters[i] = PICK_LETTERS[picks[i]];
    return draw;
}

}  // namespace

Puzzle Puzzle::solved(std::uint32_t size, Clock clock) {
    // A row of cells is the unit the block limit bounds; the grid is one block of rows.
    if (size > MAX_BLOCK / sizeof(Cell)) capacity_overflow();
    if (size > LARGEST_SIZE) {
        // Callers match this text word for word, with the side's own figures.
        const std::uint64_t cells = std::uint64_t{size} * size;
        throw Fault("side " + std::to_string(size) + " is too large: its tiles up to " +
                    std::to_string(cells - 1) + " do not fit in a signed 32-bit cell");
    }
    const std::size_t cells = std::size_t{size} * size;
    Puzzle puzzle;
    puzzle.board.resize(cells);
    std::iota(puzzle.board.begin(), puzzle.board.end(), 1);
    // The blank goes in the bottom-right cell, which a board with no rows does not have. Callers
    // match this text word for word: the index is what size - 1 comes to in 32 bits.
    if (size == 0) throw Fault("index out of bounds: the len is 0 but the index is 4294967295");
    puzzle.board[cells - 1] = 0;
    puzzle.goal = puzzle.board;
    puzzle.start_ms = now_millis(clock);
    puzzle.size = size;
    return puzzle;
}

Puzzle Puzzle::laid_out(std::uint32_t size, Grid board, Clock clock) {
    Puzzle puzzle = solved(size, clock);
    const std::size_t cells = puzzle.goal.size();
    const std::string side = "a board of side " + std::to_string(size);
    if (board.size() != cells) {
        throw Fault(side + " has " + std::to_string(cells) + " cells, not " +
                    std::to_string(board.size()));
    }
    std::vector<bool> seen(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const auto value = static_cast<std::size_t>(board[i]);
        if (board[i] < 0 || value >= cells || seen[value]) {
            throw Fault(side + " holds each of 0 to " + std::to_string(cells - 1) +
                        " once, but cell " + std::to_string(i) + " holds " +
                        std::to_string(board[i]));
        }
        seen[value] = true;
    }
    puzzle.board = std::move(board);
    return puzzle;
}

void Puzzle::shuffle_drawing(DrawOne draw_one, void* source) {
    scramble(size, board.data(), cmds, [=] { return draw_one(source); });
}

void Puzzle::shuffle_from(Generator& generator) {
    // The loop draws from a copy of its own, whose state stays in registers: the stores of the
    // picks could change the thread's generator as far as the compiler knows.
    generator = scramble(size, board.data(), cmds, generator);
}

// Flattened: with the kernel inlined, what a 4x4 board keeps in registers for the next move of a
// loop is dropped, as no next move follows here.
[[gnu::flatten]] std::string_view Puzzle::move_tile(std::string_view direction) {
    cmds.append(direction);
    if (direction.size() != 1) return {};
    const unsigned d = KEY_OF_BYTE[static_cast<unsigned char>(direction[0])];
    if (d == NO_DIRECTION) return {};
    const bool moved =
        on_board(size, board.data(), [&](auto& geometry) { return boards::move_in(geometry, d); });
    return moved ? direction : std::string_view();
}

bool Puzzle::check() const noexcept {
    // shuffle leaves the first rows of a large board in place, and a board being solved has most
    // of its cells in place: the first difference is often far in, where a block compare is many
    // times faster than a loop over cells.
    const std::size_t cells = std::size_t{size} * size;
    return std::equal(board.begin(), board.begin() + static_cast<std::ptrdiff_t>(cells),
                      goal.begin());
}

bool Puzzle::move_sequence(std::string_view sequence, std::size_t limit) {
    if (is_ascii(sequence)) {
        // The upper-cased copy would be as long and differ only in the case of letters, which the
        // play reads either way: the text is played as it is, from a block of `cmds` sized for all
        // of it, and what was played is logged upper-cased.
        if (sequence.size() > limit) capacity_overflow();
        cmds.renew(sequence.size());
        const Played played = play_on<true>(size, board.data(), goal.data(), sequence);
        upper_ascii(sequence.substr(0, played.length), cmds.extend(played.length).data());
        cmds.shrink();
        return played.solved;
    }
    Text copy = upper_case(sequence, limit);
    const Played played = play_on<false>(size, board.data(), goal.data(), copy.view());
    copy.truncate(played.length);
    cmds = std::move(copy);
    cmds.shrink();
    return played.solved;
}

ElapsedText Puzzle::duration(Clock clock) const {
    const MillisStamp now = now_millis(clock);
    // A clock set back below the creation stamp reads as no time elapsed, never as a wrapped count.
    return elapsed_text(now > start_ms ? now - start_ms : 0);
}

}  // namespace vexilo
