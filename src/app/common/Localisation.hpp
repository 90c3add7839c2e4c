#pragma once
// The one lookup every visible text passes through. Keys are the English texts; the stored
// language code ("de" or "en" under Constants::userDefaults::languagecode) picks the table.
#include <string>

namespace norvanta {

// The key's text in the stored language. Reads the stored code on every call, so a switch
// takes effect at the next lookup. Never fails: a key the table lacks, or a code with no
// table, gives the key itself. With no code stored (or a non-text value) the first language
// folder of the resources serves. Safe from any thread.
std::string languageSelectedStringForKey(const std::string& key);

}  // namespace norvanta
