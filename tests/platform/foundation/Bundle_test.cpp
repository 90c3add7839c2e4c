/*
 * Checks the parser for tables of quoted keys and texts, then the bundles that find language
 * folders and look keys up in their tables. The bundle tests write small .lproj folders below the
 * harness's data folder, open them and compare the lookups, where a key without a text comes back
 * as itself. Recording of missing keys is switched on and off for the process through the test
 * hooks, so the lookups to be recorded must fall between start and stop.
 */
#include <fstream>

#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/LanguageTableTestHooks.hpp"
#include "platform/foundation/StringsFile.hpp"
#include "support/Harness.hpp"

using namespace platform::foundation;

TEST(StringsFile, ParsesCommentsEscapesAndUnicode) {
    auto result = parseStringsFile(
        "\xEF\xBB\xBF/* header */\n"
        "\"Login\" = \"Anmelden\";\n"
        "// line comment\n"
        "\"Say \\\"hi\\\"\" = \"Sag \\\"hallo\\\"\\n\";\n"
        "\"Just Now\"=\"Gerade eben\" ;\n"
        "\"emoji\" = \"\\U00e4\\ud83d\\ude00\";\n"
        "plain_key = value.1;\n");
    ASSERT_TRUE(result.table) << result.error;
    auto& t = *result.table;
    EXPECT_EQ(t.at("Login"), "Anmelden");
    EXPECT_EQ(t.at("Say \"hi\""), "Sag \"hallo\"\n");
    EXPECT_EQ(t.at("Just Now"), "Gerade eben");
    EXPECT_EQ(t.at("emoji"), "\xC3\xA4\xF0\x9F\x98\x80");
    EXPECT_EQ(t.at("plain_key"), "value.1");
}

TEST(StringsFile, AKeyWrittenTwiceKeepsItsLastTextAndIsNamed) {
    // "Back" first stands without a text and still counts as written once, so its second entry
    // makes it a duplicate. "OK" stands three times but is named once.
    auto result = parseStringsFile(
        "\"OK\" = \"OK\";\n\"Back\";\n\"OK\" = \"Gut\";\n\"Back\" = \"Zurück\";\n\"OK\" = \"Okay\";");
    ASSERT_TRUE(result.table) << result.error;
    EXPECT_EQ(result.table->at("OK"), "Okay");
    EXPECT_EQ(result.table->at("Back"), "Zurück");
    EXPECT_EQ(result.duplicates, (std::vector<std::string>{"OK", "Back"}));
    EXPECT_TRUE(parseStringsFile("\"a\" = \"b\"; \"A\" = \"b\";").duplicates.empty());
}

TEST(StringsFile, SyntaxErrorsNameTheLine) {
    // A missing semicolon, a missing text, a stray quote, an unclosed comment and a missing equals
    // sign.
    for (const char* bad : {"\"a\" = \"b\"\n\"c\" = \"d\";", "\"a\" = ;", "\"open = \"x\";", "/* never closed",
                            "\"a\" \"b\";"}) {
        auto result = parseStringsFile(bad);
        EXPECT_FALSE(result.table) << bad;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(result.error.rfind("line ", 0), 0u) << result.error;
    }
}

class BundleTest : public testsupport::Harness {};

TEST_F(BundleTest, LooksUpTablesAndFallsBackToTheKey) {
    auto root = dataFolder() / "res";
    std::filesystem::create_directories(root / "de.lproj");
    std::filesystem::create_directories(root / "en.lproj");
    std::filesystem::create_directories(root / "broken.lproj");
    std::ofstream(root / "de.lproj" / "Localizable.strings") << "\"Today\" = \"Heute\";";
    // Without the closing semicolon the table does not parse, and lookups in this folder must give
    // the key back.
    std::ofstream(root / "broken.lproj" / "Localizable.strings") << "\"Today\" = \"Heute\"";
    auto bundle = Bundle::open(root);
    ASSERT_TRUE(bundle);
    // An empty name accepts any folder with that extension; broken sorts before de and en.
    EXPECT_EQ(bundle->pathForResource("", "lproj"), root / "broken.lproj");  // first by name
    EXPECT_FALSE(bundle->pathForResource("fr", "lproj"));
    EXPECT_FALSE(bundle->pathForResource("../res", "lproj"));
    auto de = Bundle::open(*bundle->pathForResource("de", "lproj"));
    EXPECT_EQ(de->localizedString("Today"), "Heute");
    EXPECT_EQ(de->localizedString("Yesterday"), "Yesterday");
    EXPECT_EQ(Bundle::open(root / "en.lproj")->localizedString("Today"), "Today");  // no table at all
    EXPECT_EQ(Bundle::open(root / "broken.lproj")->localizedString("Today"), "Today");
    EXPECT_FALSE(Bundle::open(root / "missing.lproj"));
}

TEST_F(BundleTest, RecordsTheKeysATableLacksWhileATestAsks) {
    auto root = dataFolder() / "res";
    std::filesystem::create_directories(root / "de.lproj");
    std::ofstream(root / "de.lproj" / "Localizable.strings") << "\"Today\" = \"Heute\";";
    auto de = Bundle::open(root / "de.lproj");
    // Missing from the table too, but asked before recording starts, so it must not appear among
    // the misses; the same goes for "After".
    de->localizedString("Before");
    LanguageTableTestHooks::startRecording();
    de->localizedString("Today");
    de->localizedString("Line\nbreak");
    auto misses = LanguageTableTestHooks::stopRecording();
    de->localizedString("After");
    ASSERT_EQ(misses.size(), 1u);
    EXPECT_EQ(misses[0].folder, root / "de.lproj");
    EXPECT_EQ(misses[0].language(), "de");
    EXPECT_EQ(misses[0].key, "Line\nbreak");
    // The first stop handed the misses over, so a second one has nothing left.
    EXPECT_TRUE(LanguageTableTestHooks::stopRecording().empty());
}

TEST_F(BundleTest, MainBundleHoldsBothLanguageTables) {
    // No folder is made here: the tables have to come from the resources that the main bundle
    // itself finds.
    EXPECT_TRUE(Bundle::main().pathForResource("de", "lproj"));
    EXPECT_TRUE(Bundle::main().pathForResource("en", "lproj"));
}
