#include "devbackend/FakeBackend.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>

#include "platform/foundation/DeploymentSettings.hpp"

// Suppressions the ThreadSanitizer build reads at start-up (kept here so that every program that
// runs the fake back end links them). The HTTP server library comes prebuilt, without the
// sanitizer's instrumentation: its own memory traffic between its worker threads is invisible
// except through the intercepted memcpy/memcmp calls, which then look like races. Our code,
// the request handlers included, is still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
#endif

namespace devbackend {

ScriptedReply ScriptedReply::json(const nlohmann::json& value, int status) {
    ScriptedReply reply;
    reply.status = status;
    // Texts the back end keeps come from clients; bytes that are no UTF-8 go out as U+FFFD.
    reply.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return reply;
}

ScriptedReply ScriptedReply::hanging() {
    ScriptedReply reply;
    reply.neverAnswers = true;
    return reply;
}

ScriptedReply ScriptedReply::text(std::string body, int status, std::string contentType) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

namespace {
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

nlohmann::json RecordedRequest::json() const { return nlohmann::json::parse(body, nullptr, false); }

const RecordedPart* RecordedRequest::part(const std::string& name) const {
    for (const auto& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

std::pair<std::string, std::string> splitEndpoint(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    const std::string base = std::string("/") + FakeBackend::kBasePath;
    auto at = path.find(base);
    path = at == std::string::npos ? path.substr(path.empty() || path[0] != '/' ? 0 : 1) : path.substr(at + base.size());
    auto slash = path.find('/');
    if (slash == std::string::npos) return {path, ""};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

FakeBackend::FakeBackend() = default;

FakeBackend::~FakeBackend() { stop(); }

bool FakeBackend::start(const std::string& host, int port) {
    stop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        released_ = false;
    }
    server_ = std::make_unique<httplib::Server>();
    server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_->set_keep_alive_max_count(1000000);
    server_->set_tcp_nodelay(true);
    server_->set_payload_max_length(64 * 1024 * 1024);
    // The server library matches routes with a regular expression, which recurses a few times
    // per character of the path: a path of a few thousand characters overflows a thread's
    // stack. Every path served here is short, so a longer one is refused before any route is
    // tried, and what the match may recurse stays small.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.path.size() <= kMaxPathBytes) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 414;
        res.set_content("a path longer than " + std::to_string(kMaxPathBytes) + " bytes", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    // The library's default shares a port with any other socket of this user that asks the
    // same (SO_REUSEPORT): a second server on a port in use would take half its connections.
    // Only the port's own closing connections may be stepped over.
    server_->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.target = req.target;
        recorded.remotePort = req.remote_port;
        std::tie(recorded.endpoint, recorded.rest) = splitEndpoint(req.target);
        for (const auto& [name, value] : req.headers) recorded.headers.emplace_back(name, value);
        if (req.is_multipart_form_data()) {
            // The library parses the form itself and hands over its parts, in order.
            reader(
                [&](const httplib::MultipartFormData& head) {
                    recorded.parts.push_back({head.name, head.filename, head.content_type, {}});
                    return true;
                },
                [&](const char* data, std::size_t length) {
                    recorded.parts.back().content.append(data, length);
                    return true;
                });
        } else {
            reader([&](const char* data, std::size_t length) {
                recorded.body.append(data, length);
                return true;
            });
        }
        ScriptedReply reply = answer(recorded);
        if (reply.delaySeconds > 0 && !sleepUnlessStopping(reply.delaySeconds)) reply.dropConnection = true;
        if (reply.held && !waitUntilReleased()) reply.dropConnection = true;
        if (reply.neverAnswers) {
            waitUntilStopping();
            reply.dropConnection = true;
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.dropConnection) {
            // Promise a body, then give up: the client sees the connection die mid-reply.
            res.set_content_provider(reply.body.size() + 16, reply.contentType,
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(reply.body, reply.contentType);
    });

    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        GetHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = getHandler_;
        }
        auto reply = handler ? handler(req.path) : std::nullopt;
        if (!reply) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.status = reply->status;
        res.set_content(reply->body, reply->contentType);
    });

    host_ = host;
    port_ = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
    if (port_ <= 0) {
        server_.reset();
        port_ = 0;
        return false;
    }
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
}

namespace {
// Shuts down every accepted connection of the server on `port` in this process: the server
// library would otherwise keep an idle kept-alive connection, and stop() wait for it, for
// seconds. The client sees the connection closed, as when a real server goes away.
void dropConnections(int port) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = 0;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local{}, peer{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) continue;
        length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;  // the listener
        if (ntohs(local.sin_port) == port) ::shutdown(fd, SHUT_RDWR);
    }
}
}  // namespace

void FakeBackend::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (server_) {
        server_->stop();
        dropConnections(port_);
    }
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

bool FakeBackend::isRunning() const { return server_ && server_->is_running(); }

std::string FakeBackend::hostLink() const { return "http://" + host_ + ":" + std::to_string(port_) + "/"; }

std::string FakeBackend::baseLink() const { return hostLink() + kBasePath; }

void FakeBackend::useForApplication() const {
    auto& settings = platform::foundation::DeploymentSettings::current();
    settings.set("backendBaseLink", hostLink());
    settings.set("webSiteLink", hostLink());
}

void FakeBackend::reply(const std::string& endpoint, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    standing_[endpoint] = std::move(reply);
}

void FakeBackend::replyOnce(const std::string& endpoint, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    once_[endpoint].push_back(std::move(reply));
}

void FakeBackend::clearScripts() {
    std::lock_guard lock(mutex_);
    standing_.clear();
    once_.clear();
}

void FakeBackend::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakeBackend::setGetHandler(GetHandler handler) {
    std::lock_guard lock(mutex_);
    getHandler_ = std::move(handler);
}

ScriptedReply FakeBackend::answer(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        changed_.notify_all();
        if (auto it = once_.find(request.endpoint); it != once_.end() && !it->second.empty()) {
            ScriptedReply reply = std::move(it->second.front());
            it->second.pop_front();
            return reply;
        }
        if (auto it = standing_.find(request.endpoint); it != standing_.end()) return it->second;
        handler = handler_;
    }
    if (handler) return handler(request);
    return ScriptedReply::json({{"status", "0"}, {"message", "no reply scripted for " + request.endpoint}}, 404);
}

void FakeBackend::releaseHeld() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool FakeBackend::waitUntilReleased() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || released_; });
    return !stopping_;
}

void FakeBackend::waitUntilStopping() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_; });
}

bool FakeBackend::sleepUnlessStopping(double seconds) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

std::vector<RecordedRequest> FakeBackend::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> FakeBackend::requests(const std::string& endpoint) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.endpoint == endpoint) out.push_back(r);
    return out;
}

std::size_t FakeBackend::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool FakeBackend::waitForRequests(std::size_t count, double seconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return requests_.size() >= count; });
}

}  // namespace devbackend
