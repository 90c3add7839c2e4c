/*
 * Gets this device a player id from the relay, keeps an event stream open under that id and posts
 * messages. The constructor goes straight to listen() with a stored id, or else to
 * registerDevice(), which saves the id it receives and then calls listen() too. A stream that ends
 * with a final 404 leads back to registerDevice() with the same id. Callbacks hold State weakly
 * and lock it for each use, while the connection owns both State and the session. The mutex guards
 * closing and stream, which decide whether a new stream may still be installed.
 */
#include "platform/services/push/PushRelayConnection.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/EventSource.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace platform::services {

namespace {
const char* const kPlayerFile = "push-player-id";

// Checks both the stored id and the one the relay returns. The id goes unescaped into the stream's
// path, so only letters, digits and hyphens pass, at most 64 of them. A stored "a1-b2" is used,
// while "a1/b2" or an empty file leads to a new registration.
bool plausiblePlayerId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}
}  // namespace

struct PushRelayConnection::State : std::enable_shared_from_this<State> {
    std::string link;
    std::string auth;  // "?auth=SECRET" or empty
    Handlers handlers;
    std::mutex mutex;
    bool closing = false;
    std::unique_ptr<foundation::EventSource> stream;
    // The connection's session; it outlives every callback that reaches it (see the destructor).
    foundation::URLSession* session = nullptr;

    std::filesystem::path playerFile() const { return foundation::DataFolder::path() / kPlayerFile; }

    // Reports the id before the stream is created, so the owner knows it before the first
    // notification can arrive. It runs again after each successful registration and then replaces
    // the earlier stream.
    void listen(const std::string& playerId) {
        if (handlers.registered) handlers.registered(playerId);
        foundation::EventSourceHandlers events;
        // State owns the stream and the stream owns these callbacks, so a shared pointer in them
        // would form a cycle and keep State alive for good.
        std::weak_ptr<State> weak = weak_from_this();
        events.onEvent = [weak](const foundation::ServerSentEvent& event) {
            auto self = weak.lock();
            if (!self || event.type != "notification") return;
            // With exceptions turned off, bad JSON gives a discarded value; that is no object
            // either, so the check below catches both cases.
            auto payload = nlohmann::json::parse(event.data, nullptr, false);
            if (!payload.is_object()) {
                runtime::consoleLog("Push refused -> ", "a notification that is not a JSON object");
                return;
            }
            if (self->handlers.received) self->handlers.received(payload);
        };
        events.onFailure = [weak, playerId](const foundation::EventSourceFailure& failure) {
            auto self = weak.lock();
            // The relay forgot this device (it lost what it kept): register again, off this
            // thread, under the id other devices already address it by.
            if (self && failure.final && failure.statusCode == 404) self->session->delegateQueue().async([weak, playerId] {
                if (auto self = weak.lock()) self->registerDevice(playerId);
            });
        };
        auto source = std::make_unique<foundation::EventSource>(link + "push/players/" + playerId + "/events" + auth, std::move(events));
        // Declared before the lock so that they are destroyed after it is released: the replaced
        // stream, or the new one when closing is set, ends without the mutex held.
        std::unique_ptr<foundation::EventSource> old;
        std::lock_guard lock(mutex);
        // A registration answered during teardown can still get here. Without this check it would
        // install a stream after the destructor had taken the last one.
        if (closing) return;
        old = std::move(stream);
        stream = std::move(source);
    }

    // A new device, or one that names the id it has (and keeps it where the relay takes it).
    void registerDevice(const std::string& playerId = "") {
        foundation::URLRequest request(link + "push/players" + auth);
        request.httpMethod = "POST";
        // A new device sends {} and lets the relay choose; a known one sends, for example,
        // {"id":"a1-b2"}. Whatever valid id comes back is the one saved and used.
        const std::string body = playerId.empty() ? "{}" : nlohmann::json{{"id", playerId}}.dump();
        request.httpBody = foundation::Bytes(body.begin(), body.end());
        request.setValue("application/json", "Content-Type");
        std::weak_ptr<State> weak = weak_from_this();
        session->dataTask(request, [weak](std::optional<foundation::Bytes> data, std::optional<foundation::HTTPURLResponse> response,
                                         std::optional<foundation::URLError>) {
            auto self = weak.lock();
            if (!self) return;
            // Stays empty on a transport error, a status other than 200, bad JSON or a missing id,
            // so the single check below covers each failure.
            std::string id;
            if (data && response && response->statusCode == 200) {
                auto reply = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
                if (reply.is_object() && reply.contains("id") && reply["id"].is_string()) id = reply["id"];
            }
            if (!plausiblePlayerId(id)) {
                // Logs the link alone; the secret is held apart from it in auth.
                runtime::consoleLog("Push registration failed -> ", self->link);
                return;
            }
            // Saved before listening, so the next launch finds the id and skips registration.
            foundation::writeFileAtomically(self->playerFile(), id);
            self->listen(id);
        })->resume();
    }
};

PushRelayConnection::PushRelayConnection(std::string link, Handlers handlers, std::string secret)
    : state_(std::make_shared<State>()),
      session_(std::make_unique<foundation::URLSession>(foundation::URLSessionConfiguration::defaultConfiguration())) {
    // The session, link, auth and handlers must be set before the last step, because listen() and
    // registerDevice() use them at once.
    state_->session = session_.get();
    // The paths are appended directly; without the slash, a link ending in "relay" would give
    // "relaypush/players".
    if (!link.empty() && link.back() != '/') link += '/';
    state_->link = std::move(link);
    if (!secret.empty()) state_->auth = "?auth=" + foundation::percentEncoded(secret);
    state_->handlers = std::move(handlers);
    auto stored = foundation::readWholeFile(state_->playerFile());
    if (stored && plausiblePlayerId(*stored))
        state_->listen(*stored);
    else
        state_->registerDevice();
}

// The order matters. Setting closing under the mutex stops listen() from installing another
// stream, and the current one is moved out so that it ends without the mutex held. The session
// goes last because stream callbacks use it to register again.
PushRelayConnection::~PushRelayConnection() {
    std::unique_ptr<foundation::EventSource> stream;
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
        stream = std::move(state_->stream);
    }
    stream.reset();  // no stream callback runs after this
    session_.reset();  // answers what is in flight while the state still lives
}

void PushRelayConnection::post(const nlohmann::json& message) {
    foundation::URLRequest request(state_->link + "push/notifications" + state_->auth);
    request.httpMethod = "POST";
    // By default dump() throws on text that is not valid UTF-8; with replace, the bad bytes become
    // replacement characters and the message is still sent.
    std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.httpBody = foundation::Bytes(body.begin(), body.end());
    request.setValue("application/json; charset=utf-8", "Content-Type");
    session_->dataTask(request)->resume();
}

}  // namespace platform::services
