/*
 * Keeps the application's side of push: the start-up settings, the permission answer, this
 * device's player id and the posts made. All of it sits in one State behind mutex_, which both the
 * client's methods and PushTestHooks lock. A start stores the settings, asks for permission if
 * wanted, then connects the relay, whose callbacks bring in the player id and hand arriving pushes
 * to the main queue. The mutex is not recursive, so application callbacks, and calls that lock
 * again, run only after it is released.
 */
#include "platform/services/push/PushClient.hpp"

#include <deque>

#include <nlohmann/json.hpp>

#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/runtime/CallTrace.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/services/push/PushRelayConnection.hpp"
#include "platform/services/push/PushTestHooks.hpp"

namespace platform::services {

namespace {
// A long-running process keeps only this many posts for inspection.
constexpr std::size_t kKeptPosts = 1000;
}  // namespace

// Holds what reset() puts back. Because reset() swaps in a new State, a field added here is reset
// too, as long as its default is its value at launch. The mutex stays outside, since it guards the
// swap itself.
struct PushClient::State {
    bool started = false;
    std::string appId;
    PushSettings settings;
    InFocusDisplayType inFocus = InFocusDisplayType::inAppAlert;
    std::optional<bool> answered;  // the user's answer, once asked
    // Read at the first prompt only; a change after that leaves answered as it is until a reset.
    bool answerWhenAsked = true;
    int prompts = 0;
    std::optional<std::string> playerId;
    std::deque<nlohmann::json> posted;  // the most recent kKeptPosts
    std::function<void(const nlohmann::json&)> listener;
    std::unique_ptr<PushRelayConnection> relay;  // with a push relay deployed
};

PushClient& PushClient::shared() {
    static PushClient client;
    return client;
}

PushClient::PushClient() : state_(std::make_unique<State>()) {}
// Defined here because destroying state_ needs the complete State, which the header only declares.
PushClient::~PushClient() = default;

void PushClient::initWithAppId(const std::string& appId, const PushSettings& settings) {
    runtime::traceCall("push.initWithAppId");
    bool prompt;
    {
        std::lock_guard lock(mutex_);
        state_->started = true;
        state_->appId = appId;
        state_->settings = settings;
        // Decided under the lock but acted on after it, since promptForPushNotifications takes
        // mutex_ itself. A second start after an answer replaces the id and settings without
        // asking again.
        prompt = settings.autoPrompt && !state_->answered;
    }
    if (prompt) promptForPushNotifications(nullptr);
    connectRelay();
}

// Does nothing without a link or once a relay exists. The lock is dropped between this check and
// the store at the end, so two callers can both build a connection; the second check keeps
// whichever was stored first.
void PushClient::connectRelay() {
    std::string link = foundation::DeploymentSettings::current().value("pushRelayLink");
    if (link.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (state_->relay) return;
    }
    PushRelayConnection::Handlers handlers;
    handlers.registered = [this](const std::string& playerId) {
        std::lock_guard lock(mutex_);
        state_->playerId = playerId;
    };
    handlers.received = [](const nlohmann::json& payload) {
        // A push for this device arrives; the user opens it with the "push" command and this payload.
        runtime::DispatchQueue::main().async([payload] {
            runtime::consoleLog("Push received -> ", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            UserNotificationCenter::current().deliverInForeground(remoteNotification(payload));
        });
    };
    // Built without the lock: the constructor calls registered at once when it finds a stored
    // player id, and that handler locks mutex_. Since relay is declared before the lock below, a
    // connection that is not stored is torn down after the mutex is free.
    auto relay = std::make_unique<PushRelayConnection>(link, std::move(handlers),
                                                       foundation::DeploymentSettings::current().value("pushRelaySecret"));
    std::lock_guard lock(mutex_);
    if (!state_->relay) state_->relay = std::move(relay);
}

void PushClient::setInFocusDisplayType(InFocusDisplayType type) {
    runtime::traceCall("push.setInFocusDisplayType");
    std::lock_guard lock(mutex_);
    state_->inFocus = type;
}

InFocusDisplayType PushClient::inFocusDisplayType() const {
    std::lock_guard lock(mutex_);
    return state_->inFocus;
}

// The first call turns answerWhenAsked into the lasting answer and counts one prompt. If that
// answer was false, a later setPermissionAnswer(true) and a second call still report false, and
// the prompt count stays at 1.
void PushClient::promptForPushNotifications(std::function<void(bool)> userResponse) {
    runtime::traceCall("push.promptForPushNotifications");
    bool accepted;
    {
        std::lock_guard lock(mutex_);
        if (!state_->answered) {
            ++state_->prompts;
            state_->answered = state_->answerWhenAsked;
        }
        accepted = *state_->answered;
    }
    // The callback may be empty, as it is when initWithAppId asks; the answer has been recorded by
    // then.
    if (userResponse)
        runtime::DispatchQueue::main().async([userResponse = std::move(userResponse), accepted] { userResponse(accepted); });
}

PermissionSubscriptionState PushClient::permissionSubscriptionState() const {
    std::lock_guard lock(mutex_);
    // A user who was not asked yet reads as not granted, the same as one who refused.
    return PermissionSubscriptionState{state_->answered.value_or(false), state_->playerId};
}

void PushClient::postNotification(const nlohmann::json& message) {
    std::function<void(const nlohmann::json&)> listener;
    {
        std::lock_guard lock(mutex_);
        state_->posted.push_back(message);
        // The 1001st post pushes out the oldest, so the size is back at 1000 before the lock is
        // released.
        if (state_->posted.size() > kKeptPosts) state_->posted.pop_front();
        listener = state_->listener;
        // Called under the lock so that reset() cannot take the relay away during the call. The
        // listener is copied instead and runs after the lock, so it may use the client or the test
        // hooks, which lock mutex_ again.
        if (state_->relay) state_->relay->post(message);
    }
    if (listener) listener(message);
}

void PushTestHooks::setPlayerId(const std::optional<std::string>& playerId) {
    auto& client = PushClient::shared();
    std::lock_guard lock(client.mutex_);
    client.state_->playerId = playerId;
}

void PushTestHooks::setPermissionAnswer(bool accept) {
    auto& client = PushClient::shared();
    std::lock_guard lock(client.mutex_);
    client.state_->answerWhenAsked = accept;
}

int PushTestHooks::promptCount() {
    auto& client = PushClient::shared();
    std::lock_guard lock(client.mutex_);
    return client.state_->prompts;
}

bool PushTestHooks::started() {
    auto& client = PushClient::shared();
    std::lock_guard lock(client.mutex_);
    return client.state_->started;
}

std::string PushTestHooks::appId() {
    auto& client = PushClient::shared();
    std::lock_guard lock(client.mutex_);
    return client.state_->appId;
}

PushSettings PushTestHooks::settings() {
    auto& client = PushClient::shared();
    std::lock_guard lock(client.mutex_);
    return client.state_->settings;
}

std::vector<nlohmann::json> PushTestHooks::posted() {
    auto& client = PushClient::shared();
    std::lock_guard lock(client.mutex_);
    return {client.state_->posted.begin(), client.state_->posted.end()};
}

void PushTestHooks::onPost(std::function<void(const nlohmann::json&)> listener) {
    auto& client = PushClient::shared();
    std::lock_guard lock(client.mutex_);
    client.state_->listener = std::move(listener);
}

void PushTestHooks::reset() {
    auto& client = PushClient::shared();
    auto fresh = std::make_unique<PushClient::State>();
    {
        std::lock_guard lock(client.mutex_);
        // After the swap, fresh owns the old State and destroys it on return. Closing the old
        // relay answers requests still in flight, and a registered callback needs mutex_, so doing
        // that under the lock could deadlock.
        std::swap(client.state_, fresh);
    }
    // The old state (its relay connection, its listener) goes outside the lock.
}

}  // namespace platform::services
