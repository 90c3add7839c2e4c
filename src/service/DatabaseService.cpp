#include "service/DatabaseService.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <malloc.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/database/DatabaseServer.hpp"
#include "platform/database/ServerCore.hpp"
#include "platform/database/NetworkTransport.hpp"
#include "service/StreamOutbox.hpp"
#include "service/ValueTexts.hpp"
#include "platform/database/WireJson.hpp"
#include "platform/foundation/Utf8Text.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace service {

using nlohmann::json;
namespace detail = platform::database::detail;
namespace foundation = platform::foundation;
using platform::database::DatabaseError;
using platform::database::DatabaseServer;

namespace {

// A stream reader this far behind is cut off (it reconnects and starts afresh).
constexpr std::size_t kMaxStreamBehind = 16u << 20;
// After a write this large, freed memory is given back to the system, this long after it.
constexpr std::size_t kLargeWriteBytes = 1u << 20;
constexpr double kReleaseDelaySeconds = 0.5;

std::string eventText(const std::string& type, const std::string& data, std::uint64_t id = 0) {
    std::string text = "event: " + type + "\n";
    if (id) text += "id: " + std::to_string(id) + "\n";
    return text + "data: " + data + "\n\n";
}

std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// The message is written around the value's own text, which every stream that sends the same
// value shares (ValueTexts): building it as JSON first would copy the value, which for a
// stream's first event is the whole location. Its id is the count it carries: the client
// knows from it how far the stream has come.
StreamChunk streamChunk(const detail::StreamEvent& event, std::shared_ptr<ValueText> value) {
    if (event.kind == detail::StreamEvent::Kind::cancel) return StreamChunk{eventText("cancel", quoted(event.message)), nullptr, {}, {}};
    if (event.kind == detail::StreamEvent::Kind::mark) return StreamChunk{eventText("keep-alive", "null", event.count), nullptr, {}, {}};
    std::string head = event.kind == detail::StreamEvent::Kind::patch ? "event: patch\n" : "event: put\n";
    if (event.count) head += "id: " + std::to_string(event.count) + "\n";
    return StreamChunk{head + "data: {\"data\":", std::move(value),
                       ",\"path\":" + quoted("/" + detail::joinPath(event.path)) + "}\n\n", {}};
}

const char* const kJson = "application/json; charset=utf-8";

// What the server holds for its clients is at its cap: a large reply or a new stream waits.
void answerBusy(HttpReply& reply) {
    reply.status = 503;
    reply.contentType = kJson;
    reply.body = json{{"error", "the service holds as much as it may for its clients to take; try again in a moment"},
                      {"code", "busy"}}
                     .dump();
}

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

struct DatabaseService::State : std::enable_shared_from_this<DatabaseService::State> {
    std::shared_ptr<DatabaseServer> server;
    std::shared_ptr<detail::ServerCore> core;
    DatabaseServiceOptions options;
    std::unique_ptr<HttpServer> http;
    std::shared_ptr<ValueTexts> texts;
    bool started = false;
    int port = 0;
    std::string host;
    bool routed = false;

    mutable std::mutex mutex;
    std::vector<std::weak_ptr<StreamOutbox>> outboxes;
    // A keep-alive after a silence carries the count whose writes every stream has been handed
    // (ServerCore::countSent): queued after them, it passes them.
    std::string keepAliveEvent() const { return eventText("keep-alive", "null", core->countSent()); }

    // Gives freed memory back to the system a moment after large writes.
    platform::runtime::SerialQueue housekeeping{"service.memory"};
    std::shared_ptr<std::atomic<bool>> releaseDue = std::make_shared<std::atomic<bool>>(false);

    void routes();
    // A write was done: its answer carries its number, and `body` unless the client asked for
    // none ("print=silent": 204 and no body, as the hosted protocol answers).
    void written(const HttpRequest& req, HttpReply& reply, std::uint64_t number, std::string body) {
        reply.headers = std::string(detail::kWriteNumberHeader) + ": " + std::to_string(number);
        auto print = req.query.find("print");
        if (print != req.query.end() && print->second == "silent") {
            reply.status = 204;
            return;
        }
        reply.body = std::move(body);
    }
    void stream(const detail::Path& path, HttpReply& reply);
    void releaseFreedMemorySoon();
};

// A large write's parse, its request and its reply were freed among the nodes it left in the
// tree, and the pages around them would stay resident: a moment after it (once its request and
// reply are gone too), they go back to the system, once for writes that come together. A few
// milliseconds on a thread of its own.
void DatabaseService::State::releaseFreedMemorySoon() {
    if (releaseDue->exchange(true)) return;
    housekeeping.asyncAfter(kReleaseDelaySeconds, [due = releaseDue] {
        due->store(false);
        malloc_trim(0);
    });
}

void DatabaseService::State::stream(const detail::Path& path, HttpReply& reply) {
    auto outbox = std::make_shared<StreamOutbox>(kMaxStreamBehind, http->budget());
    // The first value is refused when the server holds too much already (a stream then holds
    // nothing); the later ones are not: a reader too far behind is cut off instead (StreamOutbox).
    enum : int { opening, open, refusedFirst };
    auto state = std::make_shared<std::atomic<int>>(opening);
    auto sink = [texts = texts, outbox, state](detail::StreamEvent event) {
        if (event.kind == detail::StreamEvent::Kind::cancel || event.kind == detail::StreamEvent::Kind::mark) {
            outbox->push(streamChunk(event, nullptr));
            return;
        }
        const int now = state->load(std::memory_order_relaxed);
        if (now == refusedFirst) return;
        auto text = texts->get(event.value, now == opening);
        state->store(text ? open : refusedFirst, std::memory_order_relaxed);
        if (!text) return;
        texts->makeSoon(text);
        outbox->push(streamChunk(event, std::move(text)));
    };
    std::optional<DatabaseError> refused;
    std::uint64_t id = core->openStream(path, std::move(sink), refused);
    if (!id) return answerError(reply, *refused);
    if (state->load(std::memory_order_relaxed) == refusedFirst) {
        core->closeStream(id);
        return answerBusy(reply);
    }
    outbox->onEnd([weak = std::weak_ptr<detail::ServerCore>(core), id] {
        if (auto alive = weak.lock()) alive->closeStream(id);
    });
    {
        std::lock_guard lock(mutex);
        std::erase_if(outboxes, [](const std::weak_ptr<StreamOutbox>& o) { return o.expired(); });
        outboxes.push_back(outbox);
    }
    reply.stream = std::move(outbox);
    reply.keepAliveEvent = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self ? self->keepAliveEvent() : eventText("keep-alive", "null");
    };
}

void DatabaseService::State::routes() {
    const std::size_t maxWrite = options.maxWriteBytes;
    http->route("GET", "/**", 0, [this](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        if (req.accept.find("text/event-stream") != std::string::npos) return stream(*path, reply);
        detail::NodeRef value;
        if (auto error = core->read(*path, value)) return answerError(reply, *error);
        // The snapshot's text is made here, after the lock; a reply or stream sending the same
        // value already shares it.
        auto text = texts->get(value, true);
        if (!text) return answerBusy(reply);
        text->make();
        reply.sharedBody = std::shared_ptr<const std::string>(text, &text->text());
    });
    // On the server's thread a write is done only if it can be done at once (quickRoute). Its
    // number when done, 0 when not.
    auto apply = [this](const HttpRequest& req, const detail::Path& path, json value, bool whole,
                        HttpReply& reply) -> std::uint64_t {
        detail::WriteResult result;
        if (req.onServerThread) {
            auto done = whole ? core->applyIfQuick(path, std::move(value)) : core->updateIfQuick(path, std::move(value));
            if (!done) {
                reply.declined = true;
                return 0;
            }
            result = std::move(*done);
        } else {
            result = whole ? core->apply(path, std::move(value)) : core->update(path, std::move(value));
            if (req.body.size() >= kLargeWriteBytes) releaseFreedMemorySoon();
        }
        if (result.error) answerError(reply, *result.error);
        return result.error ? 0 : result.number;
    };
    http->quickRoute("PUT", "/**", maxWrite, [this, apply](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        auto value = bodyOf(req, reply);
        if (!value) return;
        if (auto number = apply(req, *path, std::move(*value), true, reply)) written(req, reply, number, req.body);
    });
    http->quickRoute("PATCH", "/**", maxWrite, [this, apply](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        auto value = bodyOf(req, reply);
        if (!value) return;
        if (auto number = apply(req, *path, std::move(*value), false, reply)) written(req, reply, number, req.body);
    });
    http->quickRoute("POST", "/**", maxWrite, [this, apply](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        auto value = bodyOf(req, reply);
        if (!value) return;
        std::string key = core->nextAutoId();
        path->push_back(key);
        if (auto number = apply(req, *path, std::move(*value), true, reply))
            written(req, reply, number, json{{"name", key}}.dump(-1, ' ', false, json::error_handler_t::replace));
    });
    http->route("DELETE", "/**", 0, [this](const HttpRequest& req, HttpReply& reply) {
        auto path = locationOf(req, reply);
        if (!path) return;
        auto result = core->apply(*path, nullptr);
        if (result.error) return answerError(reply, *result.error);
        written(req, reply, result.number, "null");
    });
}

DatabaseService::DatabaseService(std::shared_ptr<DatabaseServer> server, DatabaseServiceOptions options)
    : state_(std::make_shared<State>()) {
    state_->server = std::move(server);
    state_->core = state_->server->core_;
    state_->options = std::move(options);
    state_->core->setTreeLimit(state_->options.maxTreeBytes);
    // The count starts from the service's start time, so a number of a service started later is
    // above every number of one before it: a client that still holds an old number is not taken
    // for caught up with the new service.
    state_->core->raiseCount(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    state_->http = std::make_unique<HttpServer>(state_->options.http);
    state_->texts = std::make_shared<ValueTexts>(state_->http->budget());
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

std::uint64_t DatabaseService::broadcastKeepAlive() { return state_->core->markStreams(); }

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
