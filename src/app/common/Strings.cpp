/*
 * Fills the looked-up prompts when a Strings object is made and reads the map key from the
 * deployment settings.
 */
#include "app/common/Strings.hpp"

#include "app/common/Localisation.hpp"
#include "platform/foundation/DeploymentSettings.hpp"

namespace norvanta {

Strings::Strings()
    : enterTaskTitle(languageSelectedStringForKey("Please enter task title")),
      selectTaskImage(languageSelectedStringForKey("Please select task image")),
      enterEventTitle(languageSelectedStringForKey("Please enter event title")) {}

const std::string& AppKeys::googleApicKey() {
    // The static is set on the first call, so a setting changed later is not picked up. The
    // returned reference stays valid between calls.
    static const std::string value = platform::foundation::DeploymentSettings::current().value("googleApicKey");
    return value;
}

}  // namespace norvanta
