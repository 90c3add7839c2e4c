// The wire check that reads stream events without building a tree: it accepts exactly what
// the parse of a request's body accepts (what the JSON library parses, the whole text, within
// the nesting limit), and finds an event's members.
#include "platform/database/WireJson.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace platform::database::detail;

namespace {

TEST(WireJson, TheCheckAcceptsWhatTheParserAccepts) {
    const std::vector<std::string> texts{
        // Values and white space.
        "{}", "[]", " { \"a\" : [1, 2.5, -0, 1e3, 1E-2, true, false, null] }\r\n", "\"x\"", "0", "-12",
        "\xEF\xBB\xBF{}", "{\"a\":1}x", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[1,]", "{\"a\":1", "", " ",
        // Numbers.
        "01", "1.", ".5", "-", "1e", "1e+", "+1", "0x10", "1.5e308", "1e309", "-1e400", "123456789012345678901234567890",
        "1e-400", "0.0000001e310",
        // Literals.
        "tru", "nulll", "True", "[true,false,null]",
        // Strings: escapes, control characters, UTF-8.
        "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\x\"", "\"\\u00e9\\uD83D\\uDE00\"", "\"\\uD83D\"", "\"\\uDE00\"",
        "\"\\uD83Dx\"", "\"\\u12\"", "\"a\tb\"", "\"a\x7f\"", "\"\xc3\xa9\"", "\"\xc3\"", "\"\xc0\x80\"", "\"\xe0\x80\x80\"",
        "\"\xed\xa0\x80\"", "\"\xf0\x9f\x98\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"", std::string("\"a\0b\"", 5),
        "{\"k\\\"ey\":1}", "{\"\xff\":1}",
    };
    for (const auto& text : texts) {
        std::string error;
        nlohmann::json ignored;
        EXPECT_EQ(checkWireJson(text, error), nlohmann::json::accept(text)) << "\"" << text << "\" " << error;
        EXPECT_EQ(parseWireJson(text, ignored, error), nlohmann::json::accept(text)) << "\"" << text << "\" " << error;
    }
    // A NUL byte ends the text for the library, which would take what follows unchecked: both
    // refuse it, whatever comes after.
    for (const std::string& text : {std::string("1\0x", 3), std::string("{}\0\xff\xfe", 5), std::string("[1]\0", 4),
                                   std::string("\0", 1)}) {
        std::string error;
        nlohmann::json ignored;
        EXPECT_FALSE(checkWireJson(text, error)) << text.size();
        EXPECT_FALSE(parseWireJson(text, ignored, error)) << text.size();
    }
}

TEST(WireJson, NestingIsLimitedLikeParsing) {
    auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
    std::string error;
    nlohmann::json ignored;
    EXPECT_TRUE(checkWireJson(nested(kMaxWireDepth), error));
    EXPECT_TRUE(parseWireJson(nested(kMaxWireDepth), ignored, error));
    EXPECT_FALSE(checkWireJson(nested(kMaxWireDepth + 1), error));
    EXPECT_EQ(error, "a document nested deeper than 64 levels");
    EXPECT_FALSE(parseWireJson(nested(kMaxWireDepth + 1), ignored, error));
}

TEST(WireJson, TheOutlineNamesTheEventsMembersAndTheChildrenOfItsData) {
    const std::string text = R"({"data":{"b":{"n":[1,{"x":2}]},"say \"hi\"":"t","é":null},"path":"/Chat","x":[{"y":1}]})";
    WireOutline outline;
    std::string error;
    ASSERT_TRUE(checkWireJson(text, error, &outline)) << error;
    std::vector<std::tuple<std::string, std::string, std::size_t>> got;
    for (const auto& m : outline.members) got.emplace_back(std::string(m.key), std::string(m.value), m.parent);
    const auto top = std::string_view::npos;
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, std::size_t>>{
                       {"data", R"({"b":{"n":[1,{"x":2}]},"say \"hi\"":"t","é":null})", top},
                       {"b", R"({"n":[1,{"x":2}]})", 0},
                       {"say \"hi\"", R"("t")", 0},
                       {"é", "null", 0},
                       {"path", R"("/Chat")", top},
                       {"x", R"([{"y":1}])", top},
                   }));
}

}  // namespace
