/*
 * Checks upper_case and char_length on UTF-8 text. ICU serves as the reference for every code
 * point but the surrogates, first one at a time and then joined in a single text. Tables written
 * by hand cover expansions, shrinking, malformed bytes and the size limit, which applies to the
 * upper-cased copy and not to the input. The comparisons with ICU mean something only while both
 * sides follow the same Unicode version, so that is a test of its own.
 */
#include "engine/upper.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/uversion.h>

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>
#include <string_view>

#include "engine/text.hpp"
#include "engine/utf8.hpp"
#include "tests/engine/support.hpp"

namespace vexilo {
namespace {

using testing_support::fault_message;

// Copies the view into a string within the same expression, so that callers hold nothing that
// refers to upper_case's result.
std::string upper(std::string_view text, std::size_t limit = MAX_BLOCK) {
    return std::string(upper_case(text, limit).view());
}

// UTF-16 to UTF-8 by ICU, so that neither side of a comparison relies on the engine's encoder.
std::string utf8(const UChar* text, int32_t length) {
    // Large enough for the longest text icu_case passes: 16 UTF-16 units take at most 3 bytes
    // each, 48 in all.
    char out[64];
    int32_t written = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8(out, sizeof out, &written, text, length, &error);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    // Built from the written length, not up to a terminator, so that U+0000 gives a string of one
    // byte and not an empty one.
    return std::string(out, static_cast<std::size_t>(written));
}

// A code point as UTF-8, and its upper case by ICU's root locale.
struct IcuCase {
    std::string text;
    std::string upper;
};

IcuCase icu_case(UChar32 c) {
    UChar in[2];
    int32_t length = 0;
    // Writes one unit, or a surrogate pair above U+FFFF, and advances length to match: U+1E922
    // becomes D83A DD22 with length 2.
    U16_APPEND_UNSAFE(in, length, c);
    UChar out[16];
    UErrorCode error = U_ZERO_ERROR;
    // The empty locale name selects the root locale. A null pointer would select the machine's
    // default, and under a Turkish one, for instance, i would become a dotted capital I.
    const int32_t upper_length = u_strToUpper(out, 16, in, length, "", &error);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    return {utf8(in, length), utf8(out, upper_length)};
}

// Surrogates are code points without a UTF-8 form, so the loops over all code points must skip
// them: ICU reports an error when asked to convert a lone one.
bool is_surrogate(UChar32 c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Case mappings are added from one Unicode version to the next. With an ICU of another version the
// comparisons below could fail though the engine is right, and this test tells the two causes
// apart.
TEST(UpperCase, IcuSpeaksTheSameUnicodeVersion) {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    EXPECT_EQ(version[0], 15);
    EXPECT_EQ(version[1], 0);
}

TEST(UpperCase, AgreesWithIcuAtEveryCodePoint) {
    int mismatches = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (is_surrogate(c)) continue;
        const IcuCase expected = icu_case(c);
        const std::string got = upper(expected.text);
        // The count goes up only on a mismatch, since && stops at an equal pair. The first ten are
        // printed and the rest just counted.
        if (got != expected.upper && ++mismatches <= 10) {
            ADD_FAILURE() << "U+" << std::hex << std::uppercase << c << ": got '" << got
                          << "', ICU '" << expected.upper << "'";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// All code points in one text: the copy crosses its chunk boundaries inside multi-byte
// characters and inside expansions.
TEST(UpperCase, AllCodePointsInOneTextEqualTheirCasesInOrder) {
    std::string text;
    std::string expected;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (is_surrogate(c)) continue;
        const IcuCase one = icu_case(c);
        text += one.text;
        expected += one.upper;
    }
    // The text is over four million bytes long; EXPECT_TRUE keeps a failure from printing both
    // strings, as EXPECT_EQ would. The expected side is joined from single characters, so no
    // character's result may depend on its neighbours.
    EXPECT_TRUE(upper(text) == expected);
}

struct NamedCase {
    // GoogleTest makes this part of the test's name, so it must be unique in its table and hold
    // only letters, digits and underscores.
    const char* name;
    std::string_view text;
    std::string_view upper;
};

class Named : public ::testing::TestWithParam<NamedCase> {};

TEST_P(Named, UpperCases) {
    EXPECT_EQ(upper(GetParam().text), GetParam().upper);
}

// Literals are split after an escape such as \x80 because a hex escape takes every hex digit that
// follows, and the letter a is one. NulInside gives its length, as a view made from the bare
// literal would end at the NUL. In LeadFollowedByAscii the a stays lower case: C3 announces two
// bytes, so the a belongs to the malformed character.
INSTANTIATE_TEST_SUITE_P(
    Texts, Named,
    ::testing::Values(
        NamedCase{"Empty", "", ""}, NamedCase{"AsciiLetters", "udlr UDLR xyz!", "UDLR UDLR XYZ!"},
        NamedCase{"SharpS", "\u00df", "SS"}, NamedCase{"LigatureFl", "\ufb02", "FL"},
        NamedCase{"LigatureFfl", "\ufb04", "FFL"}, NamedCase{"EAcute", "\u00e9", "\u00c9"},
        // Iota with dialytika and tonos becomes three characters, six bytes from two.
        NamedCase{"ThreeFromOne", "\u0390", "\u0399\u0308\u0301"},
        NamedCase{"DotlessIShrinks", "\u0131", "I"},
        NamedCase{"GrowsToThreeBytes", "\u023f", "\u2c7e"},
        NamedCase{"FourBytes", "\U0001e922", "\U0001e900"},
        NamedCase{"NoUpperCase", "\u4e2d\U0001f600", "\u4e2d\U0001f600"},
        NamedCase{"Word", "Stra\u00dfe", "STRASSE"},
        NamedCase{"Mixed", "a\u00e9\u00df\ufb02z\u1f80", "A\u00c9SSFLZ\u1f08\u0399"},
        NamedCase{"NulInside", std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
        // Bytes that are not UTF-8 pass unchanged; the bytes char_length takes with them too.
        NamedCase{"StrayContinuation",
                  "\x80"
                  "a",
                  "\x80"
                  "A"},
        NamedCase{"ByteThatStartsNothing",
                  "\xff"
                  "a",
                  "\xff"
                  "A"},
        NamedCase{"LeadFollowedByAscii",
                  "\xc3"
                  "a",
                  "\xc3"
                  "a"},
        NamedCase{"TruncatedAtTheEnd", "a\xe2\x82", "A\xe2\x82"},
        NamedCase{"Overlong",
                  "\xc0\xaf"
                  "a",
                  "\xc0\xaf"
                  "A"},
        NamedCase{"Surrogate", "\xed\xa0\x80", "\xed\xa0\x80"},
        NamedCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\xf4\x90\x80\x80"}),
    [](const auto& info) { return info.param.name; });

TEST(UpperCase, AsciiTextLongerThanAChunk) {
    std::string text;
    // Runs through all 128 ASCII values again and again, NUL and the other control characters
    // included, so that bytes next to the letters' range are seen to stay unchanged.
    for (int i = 0; i < 10'000; ++i) text += static_cast<char>(i % 128);
    std::string expected = text;
    for (char& c : expected) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    EXPECT_TRUE(upper(text) == expected);
}

struct LimitCase {
    const char* name;
    std::string_view text;
    std::size_t limit;
    bool fits;
};

class Limit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limit, CopyOverTheLimitIsACapacityOverflow) {
    const LimitCase& c = GetParam();
    EXPECT_EQ(fault_message([&] { upper_case(c.text, c.limit); }),
              c.fits ? "no fault" : "capacity overflow");
}

INSTANTIATE_TEST_SUITE_P(Limits, Limit,
                         ::testing::Values(LimitCase{"AsciiExactly", "abc", 3, true},
                                           LimitCase{"AsciiOneOver", "abc", 2, false},
                                           LimitCase{"EmptyInNothing", "", 0, true},
                                           LimitCase{"ExpansionExactly", "\u0390", 6, true},
                                           LimitCase{"ExpansionOver", "\u0390", 5, false},
                                           // The copy counts, not the input.
                                           LimitCase{"ShrinkFitsBelowTheInput", "\u0131", 1, true}),
                         [](const auto& info) { return info.param.name; });

// The limit is inclusive and holds for the running total: 10,000 bytes fit in 10,000 but not in
// 9,999, even though the copy is put together from smaller pieces.
TEST(UpperCase, LimitCountsTheWholeCopyAcrossChunks) {
    const std::string text(10'000, 'a');
    EXPECT_EQ(fault_message([&] { upper_case(text, 10'000); }), "no fault");
    EXPECT_EQ(fault_message([&] { upper_case(text, 9'999); }), "capacity overflow");
}

struct LengthCase {
    const char* name;
    std::string_view text;
    std::size_t length;
};

class CharLength : public ::testing::TestWithParam<LengthCase> {};

// The first byte alone announces the length, which is then cut to the bytes there are: F0
// announces four, but with only 9F after it the result is 2. A byte that cannot start a character
// counts as 1, so a caller stepping through malformed text still moves on.
TEST_P(CharLength, ReadsTheFirstByteAndStaysInTheText) {
    EXPECT_EQ(char_length(GetParam().text), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CharLength,
    ::testing::Values(LengthCase{"Ascii", "ab", 1}, LengthCase{"TwoBytes", "\u00e9a", 2},
                      LengthCase{"ThreeBytes", "\u20ac", 3},
                      LengthCase{"FourBytes", "\U0001f600", 4},
                      LengthCase{"Continuation", "\x80\x80", 1},
                      LengthCase{"ByteThatStartsNothing", "\xf8\x80\x80\x80\x80", 1},
                      LengthCase{"Truncated", "\xf0\x9f", 2}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vexilo
