/*
 * Runs a small push service in memory: one route registers a player and returns its id, a second
 * queues a payload for each listed player, and a third streams a player's queue as server-sent
 * events. The handlers and close() work on one shared State under its mutex. Posting and closing
 * both signal the condition variable on which idle streams sleep. A player has to be registered
 * before a post or a stream can name it, and closing ends the open streams.
 */
#include "support/PushRelay.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/database/WireJson.hpp"
#include "platform/foundation/UUID.hpp"

namespace testsupport {

using nlohmann::json;

namespace {
// At the 101st waiting payload the oldest one is dropped, so a player that no stream reads can't
// grow without bound.
constexpr std::size_t kKeptPerPlayer = 100;
constexpr double kKeepAliveSeconds = 15;
const char* const kJson = "application/json; charset=utf-8";

// Accepts both forms of a text: a plain string, or an object keyed by language, so {"en": "Hi"}
// with "en" gives "Hi". Other shapes and absent keys give an empty string rather than an
// exception.
std::string text(const json& object, const char* key, const char* language) {
    auto it = object.find(key);
    if (it == object.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object() && it->contains(language) && (*it)[language].is_string()) return (*it)[language].get<std::string>();
    return "";
}
}  // namespace

// Held by shared_ptr, because the route handlers and running streams keep their own copies and may
// outlive the PushRelay.
struct PushRelay::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    // The presence of a key means the player is registered, even while its queue is empty.
    std::map<std::string, std::deque<std::string>> waiting;  // player id -> payloads not yet sent
    std::uint64_t nextNotification = 1;
};

PushRelay::PushRelay() : state_(std::make_shared<State>()) {}

PushRelay::~PushRelay() { close(); }

void PushRelay::close() {
    {
        // The flag changes under the mutex so that a stream between its check and its sleep can't
        // miss the wake-up. A second call, as from the destructor, changes nothing.
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    state_->changed.notify_all();
}

void PushRelay::mount(httplib::Server& server) {
    auto state = state_;
    server.Post("/push/players", [state](const httplib::Request&, httplib::Response& res) {
        std::string id = platform::foundation::UUID().uuidString();
        {
            std::lock_guard lock(state->mutex);
            // The bare index creates the empty queue, which is what registers the player.
            state->waiting[id];
        }
        res.set_content(json{{"id", id}}.dump(), kJson);
    });
    server.Post("/push/notifications", [state](const httplib::Request& req, httplib::Response& res) {
        // Any client may post: a body nested deeper than the service takes is refused before
        // anything copies or prints it level by level.
        json message;
        std::string refusal;
        if (!platform::database::detail::parseWireJson(req.body, message, refusal)) {
            res.status = 400;
            // With the replace handler, invalid UTF-8 becomes a replacement character; by default
            // dump() would throw on it.
            res.set_content(json{{"errors", {refusal}}}.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
            return;
        }
        if (!message.is_object() || !message.contains("include_player_ids") || !message["include_player_ids"].is_array()) {
            res.status = 400;
            res.set_content(json{{"errors", {"include_player_ids is required"}}}.dump(), kJson);
            return;
        }
        std::size_t recipients = 0;
        std::string id;
        {
            std::lock_guard lock(state->mutex);
            // Numbers start at "1" and are used up even when no listed player exists.
            id = std::to_string(state->nextNotification++);
            // What the device's platform hands the application: the alert under "aps", the
            // service's own part (its id and the poster's data) under "custom".
            json payload{{"aps", {{"alert", {{"title", text(message, "headings", "en")},
                                             {"body", text(message, "contents", "en")}}}}},
                         {"custom", {{"i", id}, {"a", message.value("data", json::object())}}}};
            std::string line = payload.dump(-1, ' ', false, json::error_handler_t::replace);
            // An id listed twice gets the payload twice and counts twice as a recipient.
            for (const auto& player : message["include_player_ids"]) {
                if (!player.is_string()) continue;
                auto it = state->waiting.find(player.get<std::string>());
                if (it == state->waiting.end()) continue;  // no such device
                it->second.push_back(line);
                if (it->second.size() > kKeptPerPlayer) it->second.pop_front();
                ++recipients;
            }
        }
        // All streams share one condition variable, so waking a single one might pick a player
        // with nothing new.
        state->changed.notify_all();
        res.set_content(json{{"id", id}, {"recipients", recipients}}.dump(), kJson);
    });
    server.Get(R"(/push/players/([^/]+)/events)", [state](const httplib::Request& req, httplib::Response& res) {
        std::string player = req.matches[1];
        {
            std::lock_guard lock(state->mutex);
            if (!state->waiting.count(player)) {
                res.status = 404;
                res.set_content(json{{"errors", {"no such player"}}}.dump(), kJson);
                return;
            }
        }
        res.set_header("Cache-Control", "no-cache");
        // The library calls this provider again and again after the handler has returned, hence
        // the captures by value. Each call sends one chunk; false ends the stream.
        res.set_chunked_content_provider("text/event-stream", [state, player](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(state->mutex);
            auto& queue = state->waiting[player];
            if (queue.empty() && !state->closed)
                state->changed.wait_for(lock, std::chrono::duration<double>(kKeepAliveSeconds),
                                        [&] { return !queue.empty() || state->closed; });
            // Closing comes before delivery: payloads still queued at that point are not sent.
            if (state->closed) return false;
            std::string chunk;
            // Taken out before writing: a device gets each notification once.
            for (auto& payload : queue) chunk += "event: notification\ndata: " + payload + "\n\n";
            queue.clear();
            // Writing may block on a slow client, so the mutex is released first and other players
            // and posts go on.
            lock.unlock();
            if (chunk.empty()) chunk = "event: keep-alive\ndata: null\n\n";
            return sink.write(chunk.data(), chunk.size());
        });
    });
}

}  // namespace testsupport
