/*
 * Gives the fuzz targets an independent model to hold the engine against. Input turns raw bytes
 * into texts, and a Game built from it scrambles an engine puzzle while playing the same draws on
 * a plain Board and log. After that a caller plays each text on both sides and calls check(),
 * which compares them and tests that the layout is reachable. Upper-casing goes through one case
 * table, loaded from the Unicode data files on first use and shared by upper() and the choice of
 * input characters.
 */
#include "reference.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "engine/clock.hpp"

namespace vexilo::fuzz {

namespace {

// A character absent from `upper` is its own upper-case form; a value may hold several characters.
struct CaseTable {
    std::unordered_map<char32_t, std::u32string> upper;
    // The keys of `upper`, so that inputs can pick a mapped character by number.
    std::vector<char32_t> mapped;
};

// Splits at semicolons after cutting the comment, and trims spaces. An empty line gives no fields,
// and nothing is added after a final semicolon, so callers test the size before indexing.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string field; std::getline(in, field, ';');) {
        const auto first = field.find_first_not_of(' ');
        const auto last = field.find_last_not_of(' ');
        out.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
    }
    return out;
}

// Reads space-separated hexadecimal numbers: "0053 0053" gives two characters, "SS".
std::u32string code_points(const std::string& hex) {
    std::u32string out;
    std::istringstream in(hex);
    for (std::string one; in >> one;) out += static_cast<char32_t>(std::stoul(one, nullptr, 16));
    return out;
}

std::ifstream open(const char* name) {
    std::ifstream in(std::string(VEXILO_UCD_DIR) + "/" + name);
    if (!in) {
        std::fprintf(stderr, "cannot read %s/%s\n", VEXILO_UCD_DIR, name);
        std::abort();
    }
    return in;
}

CaseTable load() {
    CaseTable table;
    std::ifstream data = open("UnicodeData.txt");
    for (std::string line; std::getline(data, line);) {
        const std::vector<std::string> f = fields(line);
        if (f.size() > 12 && !f[12].empty()) table.upper[code_points(f[0])[0]] = code_points(f[12]);
    }
    // The unconditional entries of the special casing replace the simple mapping; the ones with a
    // condition (language, context) have a fifth field and play no part.
    std::ifstream special = open("SpecialCasing.txt");
    for (std::string line; std::getline(special, line);) {
        const std::vector<std::string> f = fields(line);
        // A line ending in "; # name" leaves a blank fifth field once the comment is cut, so the
        // field's text must be tested as well as the count.
        if (f.size() < 4 || (f.size() > 4 && !f[4].empty())) continue;
        table.upper[code_points(f[0])[0]] = code_points(f[3]);
    }
    for (const auto& entry : table.upper) table.mapped.push_back(entry.first);
    // The hash map's iteration order is unspecified; sorting lets the same fuzz input pick the
    // same character under another standard library.
    std::sort(table.mapped.begin(), table.mapped.end());
    return table;
}

const CaseTable& case_table() {
    static const CaseTable table = load();
    return table;
}

ClockReading fixed_clock() {
    return {1'700'000'000, 0};
}

}  // namespace

void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

std::uint8_t Input::byte() noexcept {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
}

// The first byte read is the highest. If input runs out midway the low bytes are 0: a lone 05
// gives 0x05000000.
std::uint32_t Input::word() noexcept {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return value;
}

char32_t Input::character() {
    switch (byte() % 6) {
        case 0:
            return U"UDLRudlr"[byte() % 8];
        case 1:
            return byte() & 0x7f;
        case 2: {
            const std::vector<char32_t>& mapped = case_table().mapped;
            return mapped[word() % mapped.size()];
        }
        // The sum runs from 0x80 to 0x7FF.
        case 3:
            // Every character of two bytes in UTF-8.
            return 0x80 + word() % 0x780;
        case 4:
            // Characters whose upper-case form is longer, two of them ending in L.
            return U"\u00df\ufb02\ufb04\u0149\u0390\u1e96\ufb03\u0587"[byte() % 8];
        default: {
            // Any scalar value: the surrogates are skipped.
            const char32_t c = word() % (0x110000 - 0x800);
            // The gap is closed by shifting: 0xD7FF stays, 0xD800 becomes 0xE000, and the largest
            // draw, 0x10F7FF, becomes 0x10FFFF.
            return c < 0xD800 ? c : c + 0x800;
        }
    }
}

std::u32string Input::text() {
    std::u32string out;
    // Dry input gives length 0, hence an empty text.
    for (int length = byte() % 9; length > 0; --length) out += character();
    return out;
}

// Picks the length by range and puts six bits in each trailing byte: U+00DF becomes C3 9F, U+FB02
// becomes EF AC 82. Surrogates are not checked for, so callers must not pass them.
std::string utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The result can be longer than the text, and can gain direction letters: U+FB02 becomes "FL",
// whose L is then a move.
std::u32string upper(std::u32string_view text) {
    const auto& table = case_table().upper;
    std::u32string out;
    for (const char32_t c : text) {
        const auto found = table.find(c);
        if (found == table.end()) {
            out += c;
        } else {
            out += found->second;
        }
    }
    return out;
}

// Side 3 gives 1 to 8 and then 0, the blank. Side 1 is the blank alone, solved from the start.
Board::Board(std::uint32_t size) : size_(size), cells_(std::size_t{size} * size) {
    for (std::size_t i = 0; i + 1 < cells_.size(); ++i)
        cells_[i] = static_cast<std::int32_t>(i + 1);
    goal_ = cells_;
}

// The letter is the way the blank goes, and the match is exact: "u" or "UU" moves nothing. On side
// 3 with the blank at cell 8, "U" swaps cells 8 and 5.
bool Board::move(std::string_view direction) {
    std::int64_t dr = 0;
    std::int64_t dc = 0;
    if (direction == "U") {
        dr = -1;
    } else if (direction == "D") {
        dr = 1;
    } else if (direction == "L") {
        dc = -1;
    } else if (direction == "R") {
        dc = 1;
    } else {
        return false;
    }
    const std::int64_t n = size_;
    const std::int64_t blank = std::find(cells_.begin(), cells_.end(), 0) - cells_.begin();
    const std::int64_t r = blank / n + dr;
    const std::int64_t c = blank % n + dc;
    // Row and column are tested apart, and signed: on side 3, "L" from cell 3 gives column -1,
    // which as a bare index would be cell 2 in the row above.
    if (r < 0 || c < 0 || r >= n || c >= n) return false;
    std::swap(cells_[static_cast<std::size_t>(blank)], cells_[static_cast<std::size_t>(r * n + c)]);
    return true;
}

// The members are made in order: the side is read before the generator's seed.
Game::Game(Input& input)
    : board(1 + input.byte() % 7),
      // xoshiro's state must not be all zero.
      puzzle(scrambled(Generator({input.word() | 1, input.word(), input.word(), input.word()}))) {
    check();
}

Game::Game(std::uint32_t size, Generator generator) : board(size), puzzle(scrambled(generator)) {
    check();
}

// Records every draw the engine takes, then replays them on the reference, so `board` and `log`
// must already be constructed. The generator is a copy; the caller's does not advance.
Puzzle Game::scrambled(Generator generator) {
    std::vector<std::uint32_t> draws;
    Puzzle made = Puzzle::create(
        board.size(), [&] { return draws.emplace_back(generator()); }, fixed_clock);
    for (const std::uint32_t v : draws) {
        // A draw with bit 29 set is skipped; otherwise the top two bits choose the direction.
        // 0x40000000 plays entry 1, 0x60000000 plays nothing.
        if (v & 0x2000'0000u) continue;
        move(SCRAMBLE_DIRECTIONS[v >> 30]);
    }
    FUZZ_CHECK(log.size() == SCRAMBLE_MOVES);
    // Stamped by the fixed clock, which still reads the same.
    FUZZ_CHECK(made.duration(fixed_clock).view() == "0:0:0");
    return made;
}

// The text is logged even when the board refuses it.
bool Game::move(std::string_view text) {
    log += text;
    return board.move(text);
}

bool Game::sequence(std::u32string_view upper_text, std::string* moved) {
    log.clear();
    for (std::size_t i = 0; i < upper_text.size(); ++i) {
        const std::string character = utf8(upper_text.substr(i, 1));
        if (move(character) && moved != nullptr) *moved += character;
        // Tested after refused characters too: on a solved board "X" is logged and ends the
        // sequence with true, while an empty text returns false.
        if (board.solved()) return true;
    }
    return false;
}

void Game::check() const {
    const std::uint32_t n = board.size();
    const std::size_t cells = std::size_t{n} * n;
    FUZZ_CHECK(puzzle.side() == n);
    FUZZ_CHECK(puzzle.position() == board.cells());
    FUZZ_CHECK(puzzle.log().view() == log);
    FUZZ_CHECK(puzzle.check() == board.solved());

    // A permutation of 0 .. n*n - 1 that moves of the blank reach from the solved layout: each move
    // swaps two cells and moves the blank one step, so the permutation's parity is the parity of
    // the blank's distance from the bottom-right corner.
    std::vector<bool> seen(cells);
    std::size_t blank = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        const std::int32_t value = puzzle.position()[i];
        // The range must hold before the value indexes `seen`. With no repeats either, every value
        // occurs exactly once, so `blank` has been found.
        FUZZ_CHECK(value >= 0 && static_cast<std::size_t>(value) < cells);
        FUZZ_CHECK(!seen[static_cast<std::size_t>(value)]);
        seen[static_cast<std::size_t>(value)] = true;
        if (value == 0) blank = i;
    }
    // The cell each value belongs in: value - 1, the blank last.
    const auto home = [&](std::size_t i) {
        const std::int32_t value = puzzle.position()[i];
        return value == 0 ? cells - 1 : static_cast<std::size_t>(value) - 1;
    };
    std::vector<bool> visited(cells);
    std::size_t cycles = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        if (visited[i]) continue;
        ++cycles;
        // Following homes through a permutation leads back to the starting cell, so each pass
        // marks one whole cycle.
        for (std::size_t j = i; !visited[j]; j = home(j)) visited[j] = true;
    }
    const std::size_t distance = (n - 1 - blank / n) + (n - 1 - blank % n);
    // A permutation's parity is that of its cells minus its cycles. On side 2, "U" from the solved
    // layout gives 1 0 3 2: three cycles, 4 - 3 = 1, and the blank is one step from its corner.
    FUZZ_CHECK((cells - cycles) % 2 == distance % 2);
}

}  // namespace vexilo::fuzz
