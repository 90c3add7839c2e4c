/*
 * Pins down free functions that take text and return a verdict or a new text; they share no state,
 * so plain tests without a fixture are enough. Bad input is handled in two ways: the decoders hand
 * undecodable text back unchanged, while a chat id that cannot be built gives no value. Lengths
 * and positions count characters, not bytes, and many cases use umlauts or emoji for that reason.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/common/TextFunctions.hpp"

using namespace norvanta;

// The whole text has to match, so a blank at either end or a line break after a valid address
// fails it. Numbers in a bracketed host stop at 255, which rules out 300.
TEST(TextFunctions, EmailAddresses) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"anna@example.com", true},
        {"Anna.Weber@Example.COM", true},  // case ignored
        {"a+b_c-d@sub.example.de", true},
        {"x@[192.168.1.20]", true},
        {"\"quoted.name\"@example.com", true},
        {"\"quoted name\"@example.com", false},  // the pattern admits no blank in quotes
        {"anna@localhost", false},  // host without a dot
        {"an na@example.com", false},
        {" anna@example.com", false},  // not trimmed
        {"anna@example.com ", false},
        {"", false},
        {"anna@@example.com", false},
        {"anna@example..com", false},
        {"x@[300.1.1.1]", false},
        {"jürgen@example.com", false},
        {"anna@example.com\nx", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidEmail(c.text), c.valid) << c.text;
}

TEST(TextFunctions, EmailTestSurvivesHostileInput) {
    std::string bytes("a\xff\xfe@example.com");
    EXPECT_FALSE(isValidEmail(bytes));
    // The explicit length of 17 keeps the zero byte and what follows; without it the string would
    // end after "anna".
    std::string zero("anna\0@example.com", 17);
    EXPECT_FALSE(isValidEmail(zero));
    // Long near-misses give an answer, not a crash or a hang.
    std::string longLocal(200000, 'a');
    EXPECT_FALSE(isValidEmail(longLocal + "@"));
    std::string labels;
    // 80000 characters match label by label until the final hyphen spoils the end, the worst case
    // for a matcher that goes back and retries.
    for (int i = 0; i < 20000; ++i) labels += "a-a.";
    EXPECT_FALSE(isValidEmail("x@" + labels + "-"));
}

TEST(TextFunctions, BlankTestAndTrimming) {
    // Beyond ASCII, the escapes are the no-break space, the line and paragraph separators, the
    // next-line character and the ideographic space.
    for (const char* blank : {"", " ", "\t\n", "\r\n\v\f", "\xC2\xA0", "\xE2\x80\xA8\xE2\x80\xA9", "\xC2\x85", "\xE3\x80\x80"})
        EXPECT_TRUE(isEmpty(blank)) << blank;
    EXPECT_FALSE(isEmpty(" a "));
    EXPECT_FALSE(isEmpty("\xE2\x80\x8B"));  // zero-width space is not white space
    EXPECT_EQ(trimmed(" \t Gassi gehen \n\xC2\xA0"), "Gassi gehen");
    EXPECT_EQ(trimmed("\xE2\x80\x83x y\xE2\x80\x83"), "x y");
    EXPECT_EQ(trimmed(std::string("\xff  ")), "\xff");  // bytes that are not UTF-8 stay
}

TEST(TextFunctions, PercentEncodingRoundTrips) {
    EXPECT_EQ(encodeEmoji(" "), "%20");
    // The percent sign itself must be encoded: otherwise "%41" would come back from decoding as
    // "A".
    EXPECT_EQ(encodeEmoji("@:/%"), "%40%3A%2F%25");
    EXPECT_EQ(encodeEmoji("ä"), "%C3%A4");
    EXPECT_EQ(encodeEmoji("\xF0\x9F\x90\xB6"), "%F0%9F%90%B6");  // dog face, four bytes
    EXPECT_EQ(encodeEmoji("Rex & Bello-Str.5_~!$'()*+,;="), "Rex%20&%20Bello-Str.5_~!$'()*+,;=");
    EXPECT_EQ(encodeEmoji("line\nbreak"), "line%0Abreak");
    EXPECT_EQ(encodeEmoji(""), "");
    for (const std::string& text : std::vector<std::string>{"Größe 50% 🐶 am Park", "100%", "%41", "a\nb\tc", "", std::string("nul\0x", 5)})
        EXPECT_EQ(decodeEmoji(encodeEmoji(text)), text) << text;
    // Bytes that are not UTF-8 are encoded as the replacement character, so decoding works.
    EXPECT_EQ(encodeEmoji("a\xff"), "a%EF%BF%BD");
}

TEST(TextFunctions, InvalidPercentEncodingComesBackUnchanged) {
    EXPECT_EQ(decodeEmoji("Hallo%20Welt"), "Hallo Welt");
    EXPECT_EQ(decodeEmoji("%c3%a4"), "ä");  // lower-case hex digits decode too
    // One bad spot leaves the whole text untouched, as "ok%2" shows. Well-formed escapes are not
    // enough either: a lone lead byte, a surrogate and an overlong zero are not valid UTF-8.
    for (const char* text : {"50% off", "100%", "%4", "%zz", "%C3", "%FF%FE", "%ED%A0%80", "%C0%80", "ok%2"})
        EXPECT_EQ(decodeEmoji(text), text) << text;
}

TEST(TextFunctions, ChatIds) {
    // The smaller number goes first, so both partners arrive at the same id whoever asks.
    EXPECT_EQ(uniqueChatId("12", "9", false), "9_12");
    EXPECT_EQ(uniqueChatId("9", "12", false), "9_12");
    // Compared as text, "10" would come before "9"; the order is by value.
    EXPECT_EQ(uniqueChatId("9", "10", false), "9_10");
    EXPECT_EQ(uniqueChatId("12", "9", true), "9");
    EXPECT_EQ(uniqueChatId("-3", "2", false), "-3_2");
    EXPECT_EQ(uniqueChatId("9223372036854775807", "1", false), "1_9223372036854775807");
    EXPECT_EQ(uniqueChatId("07", "7", false), "7_07");  // equal numbers: receiver first
    // Only the comparison uses the number; the id keeps the spelling it was given, plus sign
    // included.
    EXPECT_EQ(uniqueChatId("+5", "4", false), "4_+5");
    // Ids that are no 64-bit decimal integers name no chat.
    for (const char* bad : {"", "abc", "12a", " 12", "1.5", "9223372036854775808", "+", "+-3", "-"}) {
        EXPECT_FALSE(uniqueChatId(bad, "9", false)) << bad;
        EXPECT_FALSE(uniqueChatId("9", bad, false)) << bad;
    }
    // With the flag set the second id is returned without parsing, so neither text has to be a
    // number.
    EXPECT_EQ(uniqueChatId("x", "group-1", true), "group-1");
}

TEST(TextFunctions, SubstringCountsCharacters) {
    EXPECT_EQ(substring("Hundewiese", 0, 5), "Hunde");
    // An end past the text is cut to its length, whereas a negative start gives an empty result.
    EXPECT_EQ(substring("Hundewiese", 5, 100), "wiese");
    EXPECT_EQ(substring("Hundewiese", 10, 12), "");
    EXPECT_EQ(substring("Hundewiese", 3, 3), "");
    EXPECT_EQ(substring("äöü🐶x", 2, 4), "ü🐶");
    // The literal is split because an "a" directly after \x81 would be read as another hex digit.
    EXPECT_EQ(substring("e\xCC\x81" "a", 0, 1), "e\xCC\x81");  // e + combining accent is one character
    EXPECT_EQ(substring("abc", 2, 1), "");  // end before start
    EXPECT_EQ(substring("abc", -1, 2), "");
    EXPECT_EQ(substring("", 0, 0), "");
}

TEST(TextFunctions, Base64AndPasswordComparison) {
    EXPECT_EQ(base64Decoded("R2Fzc2kgZ2VoZW4="), "Gassi gehen");
    EXPECT_EQ(base64Decoded("R2Fz\nc2kg Z2Vo ZW4="), "Gassi gehen");  // unknown characters skipped
    EXPECT_EQ(base64Decoded("w6Q="), "ä");
    // These fail for different reasons: a length that is no multiple of four, data after the
    // padding, a decoded byte that is not UTF-8, and too much padding.
    for (const char* text : {"not base64!", "abc", "R2E=R2E=", "/w==", "QQ==="})
        EXPECT_EQ(base64Decoded(text), text) << text;
    // The result is true when the last two arguments are equal, whatever the name suggests. The
    // first is ignored, and case counts.
    EXPECT_TRUE(passWordNotMatch("ignored", "Secret1", "Secret1"));
    EXPECT_FALSE(passWordNotMatch("Secret1", "Secret1", "secret1"));
}
