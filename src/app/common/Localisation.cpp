#include "app/common/Localisation.hpp"

#include "app/common/Constants.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/UserDefaults.hpp"

namespace norvanta {

using platform::foundation::Bundle;
using platform::foundation::UserDefaults;

std::string languageSelectedStringForKey(const std::string& key) {
    // A stored value that is not text counts as no code; the empty name then asks the bundle
    // for the first language folder.
    auto code = UserDefaults::standard().string(Constants::userDefaults::languagecode);
    auto folder = Bundle::main().pathForResource(code.value_or(""), "lproj");
    if (!folder) return key;
    auto language = Bundle::open(*folder);
    if (!language) return key;
    return language->localizedString(key, "");
}

}  // namespace norvanta
