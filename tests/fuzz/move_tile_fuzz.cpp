// move_tile on random boards with any text: the result, the board and the log against the
// reference after every call.
#include "reference.hpp"

using namespace vexilo;
using namespace vexilo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    Game game(input);
    while (!input.empty()) {
        // Half the calls are single letters, so that boards wander far from their scramble.
        const std::string text = input.byte() % 2 == 0
                                     ? std::string(1, "UDLRudlr"[input.byte() % 8])
                                     : utf8(input.text());
        const bool moved = game.move(text);
        const std::string_view result = game.puzzle.move_tile(text);
        FUZZ_CHECK(result == (moved ? std::string_view(text) : std::string_view()));
        game.check();
    }
    return 0;
}
