#include <gtest/gtest.h>

#include "platform/foundation/Utf8Text.hpp"

using namespace platform::foundation;

TEST(Utf8Text, IllFormedSequencesBecomeOneReplacementCharacterEach) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"Grüße 😀 €", "Grüße 😀 €"},
        {"a\xff", "a" + r},
        {"\xc3", r},                                   // cut off at the end
        {"\xe2\x82z", r + "z"},                        // a three-byte sequence cut short
        {"\xc0\xaf", r + r},                           // overlong
        {"\xed\xa0\x80", r + r + r},                   // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},           // beyond U+10FFFF
        {"\x80\x80x", r + r + "x"},                    // stray continuation bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repairedUtf8(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
        EXPECT_TRUE(isValidUtf8(repairedUtf8(c.in)));
    }
}
