// move_sequence on random boards with any text: the upper-cased copy, the result, the board and the
// log against the reference after every call, and the block limit of the copy.
#include <string>

#include "engine/fault.hpp"
#include "engine/text.hpp"
#include "engine/upper.hpp"
#include "reference.hpp"

using namespace vexilo;
using namespace vexilo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    Game game(input);
    while (!input.empty()) {
        const std::u32string text = input.text();
        const std::string bytes = utf8(text);
        const std::u32string upper_text = upper(text);
        FUZZ_CHECK(upper_case(bytes, MAX_BLOCK).view() == utf8(upper_text));
        switch (input.byte() % 4) {
            case 0: {
                // A single move, which can unsolve a board that a sequence has just solved.
                const std::string letter(1, "UDLR"[input.byte() % 4]);
                game.move(letter);
                game.puzzle.move_tile(letter);
                break;
            }
            case 1: {
                // A block limit that the copy may not fit in: then nothing at all changes.
                const std::size_t limit = input.byte() % 32;
                if (utf8(upper_text).size() <= limit) {
                    FUZZ_CHECK(game.puzzle.move_sequence(bytes, limit) ==
                               game.sequence(upper_text));
                    break;
                }
                bool refused = false;
                try {
                    game.puzzle.move_sequence(bytes, limit);
                } catch (const Fault& fault) {
                    refused = std::string_view(fault.what()) == "capacity overflow";
                }
                FUZZ_CHECK(refused);
                break;
            }
            default:
                FUZZ_CHECK(game.puzzle.move_sequence(bytes) == game.sequence(upper_text));
        }
        game.check();
    }
    return 0;
}
