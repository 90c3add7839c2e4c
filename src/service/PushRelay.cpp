#include "service/PushRelay.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/HttpServer.hpp"
#include "service/StreamOutbox.hpp"
#include "platform/database/WireJson.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/UUID.hpp"

namespace service {

using nlohmann::json;

namespace {
constexpr std::size_t kKeptPerPlayer = 100;
// What a phone's push service carries at most.
constexpr std::size_t kMaxPayloadBytes = 4096;
// A post is refused whole above this; below it, one nested too deeply is refused as the
// database refuses it.
constexpr std::size_t kMaxPostBytes = 1u << 20;
// A device slower than this many waiting notifications is cut off (it reconnects).
constexpr std::size_t kMaxStreamBacklog = kKeptPerPlayer * kMaxPayloadBytes;

std::string text(const json& object, const char* key, const char* language) {
    auto it = object.find(key);
    if (it == object.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object() && it->contains(language) && (*it)[language].is_string()) return (*it)[language].get<std::string>();
    return "";
}

void refuse(HttpReply& reply, int status, const std::string& why) {
    reply.status = status;
    reply.body = json{{"errors", {why}}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The form the relay hands player ids out in: an upper-case UUID.
bool isPlayerId(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// The id a registering device names as the one it has, or "" (a new device, or an id the
// relay never hands out).
std::string namedPlayerId(const std::string& body) {
    json asked;
    std::string error;
    if (!platform::database::detail::parseWireJson(body, asked, error) || !asked.is_object()) return "";
    auto it = asked.find("id");
    if (it == asked.end() || !it->is_string() || !isPlayerId(it->get_ref<const std::string&>())) return "";
    return it->get<std::string>();
}

std::string notificationEvent(const std::string& payload) { return "event: notification\ndata: " + payload + "\n\n"; }

// A notification's payload, one copy for every device it is kept for; the relay's count of
// kept bytes goes down when the last of them lets go of it.
using Payload = std::shared_ptr<const std::string>;
Payload keptPayload(std::string line, const std::shared_ptr<std::atomic<std::size_t>>& keptBytes) {
    const std::size_t size = line.size();
    keptBytes->fetch_add(size);
    return Payload(new std::string(std::move(line)), [keptBytes, size](const std::string* payload) {
        keptBytes->fetch_sub(size);
        delete payload;
    });
}
}  // namespace

struct PushRelay::State {
    struct Player {
        std::deque<Payload> waiting;  // payloads not yet sent
        std::shared_ptr<StreamOutbox> listener;
        std::uint64_t listenerNumber = 0;
    };
    PushRelayLimits limits;
    std::filesystem::path registrations;  // empty: the devices are kept in memory only
    std::string loadProblem;
    // Held by one registration at a time, from the check to the write of the file; taken
    // before `mutex`, so notifications wait only while the list is copied.
    std::mutex registering;
    std::mutex mutex;
    bool closed = false;
    std::map<std::string, Player> players;
    // The notifications kept for devices that are away, each counted once however many devices
    // it waits for.
    std::shared_ptr<std::atomic<std::size_t>> keptBytes = std::make_shared<std::atomic<std::size_t>>(0);
    std::uint64_t nextNotification = 1;
    std::uint64_t nextListener = 1;
};

namespace {
// The devices the file keeps: {"players": [ID, ...]}. A missing file is no problem; an id of
// another form is left out.
void loadRegistrations(PushRelay::State& state) {
    std::error_code ec;
    if (state.registrations.empty() || !std::filesystem::exists(state.registrations, ec)) return;
    auto text = platform::foundation::readWholeFile(state.registrations);
    if (!text) {
        state.loadProblem = std::string("it cannot be read: ") + std::strerror(errno);
        return;
    }
    json kept = json::parse(*text, nullptr, false);
    if (!kept.is_object() || !kept.contains("players") || !kept["players"].is_array()) {
        state.loadProblem = "it is not a list of devices";
        return;
    }
    for (const auto& id : kept["players"])
        if (id.is_string() && isPlayerId(id.get_ref<const std::string&>())) state.players[id.get<std::string>()];
}

// The file's text with every device known and `added`.
std::string registrationsWith(const PushRelay::State& state, const std::string& added) {
    json ids = json::array();
    for (const auto& [id, player] : state.players) ids.push_back(id);
    ids.push_back(added);
    return json{{"players", std::move(ids)}}.dump();
}
}  // namespace

PushRelay::PushRelay(PushRelayLimits limits, std::filesystem::path registrations) : state_(std::make_shared<State>()) {
    state_->limits = limits;
    state_->registrations = std::move(registrations);
    loadRegistrations(*state_);
}

const std::string& PushRelay::loadProblem() const { return state_->loadProblem; }

PushRelay::~PushRelay() { close(); }

void PushRelay::close() {
    std::vector<std::shared_ptr<StreamOutbox>> open;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        for (auto& [id, player] : state_->players)
            if (player.listener) open.push_back(std::move(player.listener));
    }
    for (auto& outbox : open) outbox->close();
}

void PushRelay::mount(HttpServer& server) {
    auto state = state_;
    server.route("POST", "/push/players", 1024, [state](const HttpRequest& req, HttpReply& reply) {
        std::string id = namedPlayerId(req.body);
        if (id.empty()) id = platform::foundation::UUID().uuidString();
        std::lock_guard registering(state->registering);
        const std::string answer = json{{"id", id}}.dump(-1, ' ', false, json::error_handler_t::replace);
        std::string kept;
        {
            std::lock_guard lock(state->mutex);
            if (state->players.count(id)) {
                reply.body = answer;
                return;
            }
            if (state->players.size() >= state->limits.maxPlayers)
                return refuse(reply, 507, "the relay knows as many devices as it can (" + std::to_string(state->limits.maxPlayers) + ")");
            if (state->registrations.empty())
                state->players[id];
            else
                kept = registrationsWith(*state, id);
        }
        // A device is told its id only once the file keeps it: a relay killed after the answer
        // still knows the device when it comes back. Killed is what the file is made to survive;
        // a device the relay lost otherwise registers again under its id.
        if (!kept.empty()) {
            using platform::foundation::WriteDurability;
            if (!platform::foundation::writeFileAtomically(state->registrations, kept, 0600, WriteDurability::processKill))
                return refuse(reply, 507, std::string("the relay cannot keep the device: ") + std::strerror(errno));
            std::lock_guard lock(state->mutex);
            state->players[id];
        }
        reply.body = answer;
    });
    server.route("POST", "/push/notifications", kMaxPostBytes, [state](const HttpRequest& req, HttpReply& reply) {
        json message;
        std::string error;
        if (!platform::database::detail::parseWireJson(req.body, message, error)) return refuse(reply, 400, error);
        if (!message.is_object() || !message.contains("include_player_ids") || !message["include_player_ids"].is_array())
            return refuse(reply, 400, "include_player_ids is required");
        std::size_t recipients = 0;
        std::string id;
        {
            std::lock_guard lock(state->mutex);
            id = std::to_string(state->nextNotification);
            // What the device's platform hands the application: the alert under "aps", the
            // service's own part (its id and the poster's data) under "custom".
            json received{{"aps", {{"alert", {{"title", text(message, "headings", "en")},
                                              {"body", text(message, "contents", "en")}}}}},
                          {"custom", {{"i", id}, {"a", message.value("data", json::object())}}}};
            std::string line = received.dump(-1, ' ', false, json::error_handler_t::replace);
            if (line.size() > kMaxPayloadBytes)
                return refuse(reply, 400, "a notification larger than " + std::to_string(kMaxPayloadBytes) + " bytes");
            // The devices it is for, a device named twice once; those not listening now would
            // have it kept, and only then does the store's cap refuse it.
            std::vector<State::Player*> devices;
            bool toKeep = false;
            std::set<std::string_view> named;
            for (const auto& player : message["include_player_ids"]) {
                if (!player.is_string() || !named.insert(player.get_ref<const std::string&>()).second) continue;
                auto it = state->players.find(player.get<std::string>());
                if (it == state->players.end()) continue;  // no such device
                devices.push_back(&it->second);
                toKeep = toKeep || !(it->second.listener && it->second.listener->open());
            }
            if (toKeep && state->keptBytes->load() + line.size() > state->limits.maxKeptBytes)
                return refuse(reply, 507, "the relay holds as many undelivered notifications as it can");
            ++state->nextNotification;
            recipients = devices.size();
            const Payload payload = keptPayload(std::move(line), state->keptBytes);
            for (State::Player* device : devices) {
                // Handed to the device's stream, or kept (the last few) until it listens; a
                // stream cut off just now keeps it too (one payload past the cap at most).
                if (device->listener && device->listener->push(notificationEvent(*payload))) continue;
                device->listener = nullptr;
                device->waiting.push_back(payload);
                if (device->waiting.size() > kKeptPerPlayer) device->waiting.pop_front();
            }
        }
        reply.body = json{{"id", id}, {"recipients", recipients}}.dump(-1, ' ', false, json::error_handler_t::replace);
    });
    server.route("GET", "/push/players/*/events", 0, [state, budget = server.budget()](const HttpRequest& req, HttpReply& reply) {
        const std::string& player = req.matches.at(1);
        auto outbox = std::make_shared<StreamOutbox>(kMaxStreamBacklog, budget);
        std::shared_ptr<StreamOutbox> before;
        {
            std::lock_guard lock(state->mutex);
            auto it = state->players.find(player);
            if (it == state->players.end()) return refuse(reply, 404, "no such player");
            if (state->closed) return refuse(reply, 503, "the relay is closing");
            auto& device = it->second;
            // Taken out as they are handed over: a device gets each notification once.
            for (auto& payload : device.waiting) outbox->push(notificationEvent(*payload));
            device.waiting.clear();
            before = std::exchange(device.listener, outbox);
            std::uint64_t number = device.listenerNumber = state->nextListener++;
            outbox->onEnd([weak = std::weak_ptr<State>(state), player, number] {
                auto alive = weak.lock();
                if (!alive) return;
                std::lock_guard lock(alive->mutex);
                auto it = alive->players.find(player);
                if (it != alive->players.end() && it->second.listenerNumber == number) it->second.listener = nullptr;
            });
        }
        if (before) before->close();
        reply.stream = std::move(outbox);
    });
}

}  // namespace service
