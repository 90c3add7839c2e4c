#pragma once
// This device's line to a push relay (the deployment setting "pushRelayLink"): it registers
// the device once (the player id is kept in the data folder's "push-player-id"), listens for
// the notifications addressed to it on an event stream, and posts notifications for others.
// Rules: callbacks run on the connection's own threads; posting reports nothing back; the
// stream reconnects by itself after a lost connection (a relay that restarted), and when the
// relay no longer knows the player id, the device registers again naming that id, so that
// what others address it by stays valid (an id the relay hands back instead is kept and
// `registered` again). With a secret (deployment setting "pushRelaySecret"), every request
// carries it as the parameter "auth".
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace platform::foundation {
class URLSession;
}

namespace platform::services {

class PushRelayConnection {
public:
    struct Handlers {
        std::function<void(const std::string& playerId)> registered;
        std::function<void(const nlohmann::json& payload)> received;
    };
    PushRelayConnection(std::string link, Handlers handlers, std::string secret = "");
    ~PushRelayConnection();
    PushRelayConnection(const PushRelayConnection&) = delete;
    PushRelayConnection& operator=(const PushRelayConnection&) = delete;

    void post(const nlohmann::json& message);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<foundation::URLSession> session_;  // declared last: it goes first
};

}  // namespace platform::services
