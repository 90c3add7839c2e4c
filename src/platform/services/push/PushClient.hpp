#pragma once
// The push service's client, as the application sees it: started once with the application id
// and its settings, it asks the user for permission, knows this device's player id once the
// device has registered, and posts notifications to other devices. Posting reports nothing
// back. Safe from any queue; the permission answer arrives on the main queue.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::services {

// How a push that arrives while the application is in front is shown.
enum class InFocusDisplayType { none, inAppAlert, notification };

struct PushSettings {
    bool autoPrompt = true;  // ask for permission at start-up by itself
    bool inAppLaunchURL = true;
};

struct PermissionSubscriptionState {
    bool permissionGranted = false;
    // This device's player id; absent until the device has registered with the service.
    std::optional<std::string> userId;
};

class PushClient {
public:
    static PushClient& shared();

    void initWithAppId(const std::string& appId, const PushSettings& settings);
    void setInFocusDisplayType(InFocusDisplayType type);
    InFocusDisplayType inFocusDisplayType() const;

    // Asks the user once; later calls answer with the first answer without asking again.
    void promptForPushNotifications(std::function<void(bool accepted)> userResponse);
    PermissionSubscriptionState permissionSubscriptionState() const;

    // Hands one notification (the service's dictionary) to the service (with a push relay
    // deployed, the relay delivers it to the devices it names).
    void postNotification(const nlohmann::json& message);

    ~PushClient();

private:
    PushClient();
    // With the deployment setting "pushRelayLink": registers this device with the relay (its
    // player id), delivers what arrives for it as a notification in the foreground, and posts
    // there too.
    void connectRelay();
    friend class PushTestHooks;
    struct State;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

}  // namespace platform::services
