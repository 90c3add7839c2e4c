#pragma once
// Who is signed in, kept on the device across launches. Holds nothing in memory: every
// instance reads and writes the shared stores directly, so a fresh LoginDefaults() is made
// wherever one is needed and all instances agree. A present userId means a user is signed in.
//
// The user token is a credential: it lives in the keychain under "userToken", never in the
// user defaults file. The other values live in the user defaults store. Safe from any queue.
#include <cstdint>
#include <optional>
#include <string>

namespace platform::foundation {
class UserDefaults;
class Keychain;
}  // namespace platform::foundation

namespace norvanta {

class LoginDefaults {
public:
    static constexpr const char* kUserId = "userId";
    static constexpr const char* kUserToken = "userToken";
    static constexpr const char* kUserName = "userName";
    static constexpr const char* kLedColor = "LedColour";
    static constexpr const char* kSelectedReason = "SelectedReason";
    static constexpr const char* kSwitchState = "switchState";

    LoginDefaults();

    // Text values: absent when nothing is stored, or when the stored value is not text (a
    // damaged or foreign entry is not taken for a signed-in user). Writing absent removes.
    std::optional<std::string> userId() const;
    void setUserId(const std::optional<std::string>& value);
    std::optional<std::string> userName() const;
    void setUserName(const std::optional<std::string>& value);
    std::optional<std::string> switchState() const;
    void setSwitchState(const std::optional<std::string>& value);
    // Kept in the keychain. A write the keychain refuses leaves the token unstored.
    std::optional<std::string> userToken() const;
    void setUserToken(const std::optional<std::string>& value);

    // Whole numbers: 0 when nothing (or nothing numeric) is stored. Writing absent removes.
    std::int64_t ledColour() const;
    void setLedColour(std::optional<std::int64_t> value);
    std::int64_t reason() const;
    void setReason(std::optional<std::int64_t> value);

    // Removes "switchState".
    void swtichOff();
    // Forgets the signed-in user (id, token, name, reason, LED colour), then signs out of
    // Google sign-in and Facebook login. Leaves "switchState", "RegisterStatus", the language
    // and every other value alone.
    void logOut();

private:
    std::optional<std::string> text(const char* key) const;
    void setText(const char* key, const std::optional<std::string>& value);
    void setNumber(const char* key, std::optional<std::int64_t> value);

    platform::foundation::UserDefaults& defaults_;
    platform::foundation::Keychain& keychain_;
};

// The signed-in user's id; empty when nobody is signed in.
std::string currentUserId();

}  // namespace norvanta
