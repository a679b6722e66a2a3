#include "BSOutsideText.h"

#include <gtest/gtest.h>

// A cut never splits a character: "é" is two bytes, "€" three, "𝄞" four.
TEST(BSOutsideText, CutsAtACharacterBoundary)
{
    const struct {
        const char* text;
        std::size_t bound;
        const char* expected;
    } cases[] = {
        {"short", 10, "short"},
        {"abcdef", 3, "abc"},
        {"a\xC3\xA9", 2, "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},
        {"x\xF0\x9D\x84\x9E", 4, "x"},
        {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BSUTF8Prefix(c.text, c.bound), c.expected) << c.text << " " << c.bound;
    }
}

TEST(BSOutsideText, EscapesControlCharacters)
{
    EXPECT_EQ(BSEscapedControlCharacters("plain \xC3\xA9"), "plain \xC3\xA9");
    EXPECT_EQ(BSEscapedControlCharacters("a\\b\nc\td\x1B[2J\x7F"), "a\\\\b\\nc\\td\\x1b[2J\\x7f");
}
