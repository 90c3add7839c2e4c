/*
 * Maps the login values onto two shared stores, the token to the keychain and the rest to the user
 * defaults. The public accessors pair a key with the private helpers text, setText and setNumber,
 * where writing an absent value removes the key. logOut is built from the same setters, so a value
 * added to the login must also be cleared there.
 */
#include "app/common/LoginDefaults.hpp"

#include "platform/foundation/Keychain.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/signin/FacebookLoginManager.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"

namespace norvanta {

using platform::foundation::Keychain;
using platform::foundation::UserDefaults;

// Both members are references to the shared stores, so an instance copies no values and a write
// through one is seen by the others.
LoginDefaults::LoginDefaults() : defaults_(UserDefaults::standard()), keychain_(Keychain::standard()) {}

std::optional<std::string> LoginDefaults::text(const char* key) const { return defaults_.string(key); }

void LoginDefaults::setText(const char* key, const std::optional<std::string>& value) {
    if (value) defaults_.set(key, platform::foundation::DefaultsValue(*value));
    else defaults_.removeObject(key);
}

void LoginDefaults::setNumber(const char* key, std::optional<std::int64_t> value) {
    if (value) defaults_.set(key, platform::foundation::DefaultsValue(*value));
    else defaults_.removeObject(key);
}

std::optional<std::string> LoginDefaults::userId() const { return text(kUserId); }
void LoginDefaults::setUserId(const std::optional<std::string>& value) { setText(kUserId, value); }
std::optional<std::string> LoginDefaults::userName() const { return text(kUserName); }
void LoginDefaults::setUserName(const std::optional<std::string>& value) { setText(kUserName, value); }
std::optional<std::string> LoginDefaults::switchState() const { return text(kSwitchState); }
void LoginDefaults::setSwitchState(const std::optional<std::string>& value) { setText(kSwitchState, value); }

std::optional<std::string> LoginDefaults::userToken() const { return keychain_.get(kUserToken); }

void LoginDefaults::setUserToken(const std::optional<std::string>& value) {
    if (!value) {
        keychain_.remove(kUserToken);
        return;
    }
    // The value itself is never logged.
    if (!keychain_.set(kUserToken, *value)) platform::runtime::consoleLog("LoginDefaults: ", "user token not stored");
}

// A stored 0 and a missing key read alike here, so the setter's absent case cannot be told from 0
// afterwards. The same holds for reason.
std::int64_t LoginDefaults::ledColour() const { return defaults_.integer(kLedColor); }
void LoginDefaults::setLedColour(std::optional<std::int64_t> value) { setNumber(kLedColor, value); }
std::int64_t LoginDefaults::reason() const { return defaults_.integer(kSelectedReason); }
void LoginDefaults::setReason(std::optional<std::int64_t> value) { setNumber(kSelectedReason, value); }

// Leaves no text behind, so switchState then reads as absent rather than as some "off" value.
void LoginDefaults::swtichOff() { setSwitchState(std::nullopt); }

// The local values go first, so userId is already absent while the two services sign out. Both
// services are called whichever way the user signed in, as that is not recorded here.
void LoginDefaults::logOut() {
    setUserId(std::nullopt);
    setUserToken(std::nullopt);
    setUserName(std::nullopt);
    setReason(std::nullopt);
    setLedColour(std::nullopt);
    platform::services::GoogleSignIn::sharedInstance().signOut();
    platform::services::FacebookLoginManager().logOut();
}

std::string currentUserId() { return LoginDefaults().userId().value_or(""); }

}  // namespace norvanta
