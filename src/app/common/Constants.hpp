#pragma once
// Named constants shared by the whole application.

namespace norvanta {

// Groups named constants; holds no fields.
struct Constants {
    // Keys of the user defaults store.
    struct userDefaults {
        // The stored language code, "de" or "en".
        static constexpr const char* languagecode = "languageCode";
    };
};

}  // namespace norvanta
