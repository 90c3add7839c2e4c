#include <map>

#include "app/common/Constants.hpp"
#include "app/common/Localisation.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/StringsFile.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::foundation::Bundle;
using platform::foundation::DefaultsValue;
using platform::foundation::parseStringsFile;
using platform::foundation::readWholeFile;
using platform::foundation::UserDefaults;

class LocalisationTest : public testsupport::Harness {
protected:
    void store(DefaultsValue code) { UserDefaults::standard().set(Constants::userDefaults::languagecode, code); }
};

TEST_F(LocalisationTest, StoredCodePicksTheTableAndASwitchTakesEffectAtOnce) {
    EXPECT_STREQ(Constants::userDefaults::languagecode, "languageCode");
    store(std::string("de"));
    EXPECT_EQ(languageSelectedStringForKey("Email is not valid"), "E-Mail-Adresse ist ungültig");
    store(std::string("en"));
    EXPECT_EQ(languageSelectedStringForKey("Email is not valid"), "Email is not valid");
    EXPECT_EQ(languageSelectedStringForKey("A key no table holds"), "A key no table holds");
    store(std::string("de"));
    EXPECT_EQ(languageSelectedStringForKey("Password does not match"), "Die Passwörter stimmen nicht überein");
}

TEST_F(LocalisationTest, MissingOrUnusableCodes) {
    // No code, or a value that is not text: the first language folder (de) serves.
    EXPECT_EQ(languageSelectedStringForKey("WARNING!"), "WARNUNG!");
    store(std::int64_t{1});
    EXPECT_EQ(languageSelectedStringForKey("WARNING!"), "WARNUNG!");
    store(std::string(""));
    EXPECT_EQ(languageSelectedStringForKey("WARNING!"), "WARNUNG!");
    // A code without a table, or one that tries to leave the resources folder: the key.
    for (const char* code : {"fr", "../de", "de.lproj/..", "/tmp"}) {
        store(std::string(code));
        EXPECT_EQ(languageSelectedStringForKey("WARNING!"), "WARNING!") << code;
    }
    EXPECT_EQ(languageSelectedStringForKey(""), "");
}

// Both language tables parse, neither writes a key twice (only the last text would ever show),
// and they hold the same keys, so what one language shows the other shows too.
TEST_F(LocalisationTest, BothTablesHoldTheSameKeysOnceEach) {
    std::map<std::string, std::map<std::string, std::string>> tables;
    for (const char* code : {"de", "en"}) {
        auto folder = Bundle::main().pathForResource(code, "lproj");
        ASSERT_TRUE(folder) << code;
        auto text = readWholeFile(*folder / "Localizable.strings");
        ASSERT_TRUE(text) << code;
        auto parsed = parseStringsFile(*text);
        ASSERT_TRUE(parsed.table) << code << ": " << parsed.error;
        EXPECT_EQ(parsed.duplicates, std::vector<std::string>{}) << code;
        tables[code] = *parsed.table;
    }
    auto onlyIn = [&](const char* code, const char* other) {
        std::vector<std::string> keys;
        for (const auto& [key, text] : tables[code])
            if (!tables[other].count(key)) keys.push_back(key);
        return keys;
    };
    EXPECT_EQ(onlyIn("de", "en"), std::vector<std::string>{});
    EXPECT_EQ(onlyIn("en", "de"), std::vector<std::string>{});
}
