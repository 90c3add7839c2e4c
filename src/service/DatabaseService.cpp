#include "service/DatabaseService.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/database/DatabaseServer.hpp"
#include "platform/database/ServerCore.hpp"
#include "service/StreamOutbox.hpp"
#include "platform/database/WireJson.hpp"
#include "platform/foundation/Utf8Text.hpp"

namespace service {

using nlohmann::json;
namespace detail = platform::database::detail;
namespace foundation = platform::foundation;
using platform::database::DatabaseError;
using platform::database::DatabaseServer;

namespace {

std::string eventText(const std::string& type, const std::string& data, std::uint64_t id = 0) {
    std::string text = "event: " + type + "\n";
    if (id) text += "id: " + std::to_string(id) + "\n";
    return text + "data: " + data + "\n\n";
}

// The message is written around the value's own text: building it as JSON first would copy
// the value, which for a stream's first event is the whole location.
std::string streamChunk(const detail::StreamEvent& event) {
    const std::string data = event.value().dump(-1, ' ', false, json::error_handler_t::replace);
    if (event.kind == detail::StreamEvent::Kind::cancel) return eventText("cancel", data);
    const std::string path = json("/" + detail::joinPath(event.path)).dump(-1, ' ', false, json::error_handler_t::replace);
    return eventText(event.kind == detail::StreamEvent::Kind::patch ? "patch" : "put", "{\"data\":" + data + ",\"path\":" + path + "}");
}

const char* const kJson = "application/json; charset=utf-8";

void answerError(HttpReply& reply, const DatabaseError& error) {
    int status = 400;
    std::string code = "invalidValue";
    switch (error.code) {
    case DatabaseError::Code::invalidPath:
        code = "invalidPath";
        break;
    case DatabaseError::Code::permissionDenied:
        status = 401;
        code = "permissionDenied";
        break;
    case DatabaseError::Code::storageFailed:
        // Not taken, so never acknowledged: a client keeps the write and sends it again later.
        status = 507;
        code = "storageFailed";
        break;
    case DatabaseError::Code::invalidValue:
    case DatabaseError::Code::disconnected:
        break;
    }
    reply.status = status;
    reply.contentType = kJson;
    reply.body = json{{"error", error.message}, {"code", code}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The tree location a request names: "/Users/7.json" is Users/7, "/.json" the root.
std::optional<detail::Path> locationOf(const HttpRequest& req, HttpReply& reply) {
    std::string text = req.path;
    constexpr std::string_view suffix = ".json";
    if (text.size() < suffix.size() + 1 || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        answerError(reply, DatabaseError{DatabaseError::Code::invalidPath, "a location ends in \".json\""});
        return std::nullopt;
    }
    // Keys are text: two different byte strings must never end up as one key.
    if (!foundation::isValidUtf8(text)) {
        answerError(reply, DatabaseError{DatabaseError::Code::invalidPath, "a location that is not UTF-8"});
        return std::nullopt;
    }
    text.resize(text.size() - suffix.size());
    detail::Path path;
    std::string error;
    if (!detail::parsePath(text, true, path, error)) {
        answerError(reply, DatabaseError{DatabaseError::Code::invalidPath, error});
        return std::nullopt;
    }
    return path;
}

std::optional<json> bodyOf(const HttpRequest& req, HttpReply& reply) {
    json value;
    std::string error;
    if (!detail::parseWireJson(req.body, value, error)) {
        answerError(reply, DatabaseError{DatabaseError::Code::invalidValue, "the body was refused: " + error});
        return std::nullopt;
    }
    return value;
}

bool isLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        auto ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
        return (ip >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&ip)) return true;
        return IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127;
    }
    return false;
}

}  // namespace

std::optional<std::string> loopbackAddress(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::optional<std::string> first;
    bool onlyLoopback = true;
    for (addrinfo* at = found; at; at = at->ai_next) {
        if (!isLoopback(at->ai_addr)) {
            onlyLoopback = false;
            break;
        }
        if (first) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = at->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr);
        if (inet_ntop(at->ai_family, raw, text, sizeof text)) first = text;
    }
    freeaddrinfo(found);
    if (!onlyLoopback) return std::nullopt;
    return first;
}

struct DatabaseService::State {
    std::shared_ptr<DatabaseServer> server;
    std::shared_ptr<detail::ServerCore> core;
    DatabaseServiceOptions options;
    std::unique_ptr<HttpServer> http;
    bool started = false;
    int port = 0;
    std::string host;
    bool routed = false;

    mutable std::mutex mutex;
    std::vector<std::weak_ptr<StreamOutbox>> outboxes;
    // Markers count up from the moment the service starts, so that a marker of a service
    // started later is above every marker of one before it: a client that still holds an old
    // marker is not taken for caught up with the new service.
    const std::uint64_t firstKeepAlive =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) + 1;
    std::uint64_t nextKeepAlive = firstKeepAlive;

    void routes();
    void stream(const detail::Path& path, HttpReply& reply);
};

void DatabaseService::State::stream(const detail::Path& path, HttpReply& reply) {
    auto outbox = std::make_shared<StreamOutbox>();
    std::optional<DatabaseError> refused;
    std::uint64_t id = core->openStream(path, [outbox](detail::StreamEvent event) { outbox->push(streamChunk(event)); }, refused);
    if (!id) return answerError(reply, *refused);
    outbox->onEnd([weak = std::weak_ptr<detail::ServerCore>(core), id] {
        if (auto alive = weak.lock()) alive->closeStream(id);
    });
    {
        std::lock_guard lock(mutex);
        std::erase_if(outboxes, [](const std::weak_ptr<StreamOutbox>& o) { return o.expired(); });
        outboxes.push_back(outbox);
        // A stream opened after a marker starts with everything before it: it has reached it.
        if (nextKeepAlive != firstKeepAlive) outbox->push(eventText("keep-alive", "null", nextKeepAlive - 1));
    }
    reply.stream = std::move(outbox);
}

void DatabaseService::State::routes() {
    const std::size_t maxWrite = options.maxWriteBytes;
    http->route("GET", "/**", 0, [this](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        if (req.accept.find("text/event-stream") != std::string::npos) return stream(*path, reply);
        json value;
        if (auto error = core->read(*path, value)) return answerError(reply, *error);
        reply.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
    });
    // On the server's thread a write is done only if it can be done at once (quickRoute).
    auto apply = [this](const HttpRequest& req, const detail::Path& path, const json& value, bool whole, HttpReply& reply) {
        std::optional<DatabaseError> error;
        if (req.onServerThread) {
            auto done = whole ? core->applyIfQuick(path, value) : core->updateIfQuick(path, value);
            if (!done) {
                reply.declined = true;
                return false;
            }
            error = *done;
        } else {
            error = whole ? core->apply(path, value) : core->update(path, value);
        }
        if (error) answerError(reply, *error);
        return !error;
    };
    http->quickRoute("PUT", "/**", maxWrite, [apply](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        auto value = bodyOf(req, reply);
        if (!value) return;
        if (apply(req, *path, *value, true, reply)) reply.body = req.body;
    });
    http->quickRoute("PATCH", "/**", maxWrite, [apply](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        auto value = bodyOf(req, reply);
        if (!value) return;
        if (apply(req, *path, *value, false, reply)) reply.body = req.body;
    });
    http->quickRoute("POST", "/**", maxWrite, [this, apply](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        auto value = bodyOf(req, reply);
        if (!value) return;
        std::string key = core->nextAutoId();
        path->push_back(key);
        if (apply(req, *path, *value, true, reply)) reply.body = json{{"name", key}}.dump(-1, ' ', false, json::error_handler_t::replace);
    });
    http->route("DELETE", "/**", 0, [this](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        if (auto error = core->apply(*path, nullptr)) return answerError(reply, *error);
        reply.body = "null";
    });
}

DatabaseService::DatabaseService(std::shared_ptr<DatabaseServer> server, DatabaseServiceOptions options)
    : state_(std::make_shared<State>()) {
    state_->server = std::move(server);
    state_->core = state_->server->core_;
    state_->options = std::move(options);
    state_->core->setTreeLimit(state_->options.maxTreeBytes);
    state_->http = std::make_unique<HttpServer>(state_->options.http);
    state_->http->requireSecret(state_->options.secret);
}

DatabaseService::~DatabaseService() { stop(); }

bool DatabaseService::start(const std::string& host, int port, std::string* error) {
    auto& s = *state_;
    if (s.started) return true;
    // The address is checked, not the name: a name may resolve to every interface.
    auto address = loopbackAddress(host);
    if (!address) {
        if (error) *error = host + " is not only this machine's";
        return false;
    }
    // Added last: routes of other services (added before start) match first.
    if (!s.routed) {
        s.routes();
        s.routed = true;
    }
    if (!s.http->start(*address, port, error)) return false;
    s.started = true;
    s.port = s.http->port();
    s.host = host;
    return true;
}

void DatabaseService::stop() {
    auto& s = *state_;
    std::vector<std::shared_ptr<StreamOutbox>> open;
    {
        std::lock_guard lock(s.mutex);
        for (auto& weak : s.outboxes)
            if (auto outbox = weak.lock()) open.push_back(std::move(outbox));
        s.outboxes.clear();
    }
    for (auto& outbox : open) outbox->close();
    s.http->stop();
    s.started = false;
}

int DatabaseService::port() const { return state_->port; }

std::string DatabaseService::link() const {
    std::string host = state_->host.empty() ? std::string("127.0.0.1") : state_->host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(state_->port) + "/";
}

HttpServer& DatabaseService::http() { return *state_->http; }

std::uint64_t DatabaseService::broadcastKeepAlive() {
    auto& s = *state_;
    std::vector<std::shared_ptr<StreamOutbox>> open;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(s.mutex);
        id = s.nextKeepAlive++;
        for (auto& weak : s.outboxes)
            if (auto outbox = weak.lock()) open.push_back(std::move(outbox));
    }
    for (auto& outbox : open) outbox->push(eventText("keep-alive", "null", id));
    return id;
}

std::size_t DatabaseService::streamCount() const {
    std::lock_guard lock(state_->mutex);
    std::size_t count = 0;
    for (auto& weak : state_->outboxes) {
        auto outbox = weak.lock();
        if (outbox && outbox->open()) ++count;
    }
    return count;
}

}  // namespace service
