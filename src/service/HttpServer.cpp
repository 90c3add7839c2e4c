#include "service/HttpServer.hpp"

// Boost 1.74's Asio uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

#include "service/RoutePattern.hpp"
#include "service/StreamOutbox.hpp"

namespace service {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kKeepAliveEvent = "event: keep-alive\ndata: null\n\n";
const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kLastChunk = "0\r\n\r\n";
const std::string kLineEnd = "\r\n";
// How long a refused client may go on sending what it had started before it is cut off.
constexpr double kLingerSeconds = 2;
// A quick route's request with a body up to this size is tried on the server's thread.
constexpr std::size_t kInlineBodyBytes = 4u << 10;
// Descriptors the connection cap leaves to the rest of the process: the journal and the tree
// file (two of each while one replaces the other), the folder lock, the listening socket, the
// event loop's own, standard streams, and room to answer a connection over the cap.
constexpr std::size_t kReservedDescriptors = 64;
// Once connections that held this much have closed, freed memory goes back to the system, at
// most once in this long.
constexpr std::size_t kReleaseAfterBytes = 4u << 20;
constexpr double kReleaseEverySeconds = 1;
// What a connection holds besides its own object and buffer, about: its socket's and timers'
// state in the event loop, its places in the server's maps.
constexpr std::size_t kConnectionExtraBytes = 1024;
// What a header line the parser has taken costs beside its text: its record in the parsed
// head and the allocator's share.
constexpr std::size_t kHeaderLineBytes = 80;
// A body this large is handled by the workers kept for large bodies, so that parsing and
// applying a crowd of them never occupies every worker: small requests go past them.
constexpr std::size_t kBulkBodyBytes = 1u << 20;

Clock::duration after(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool percentDecode(std::string_view in, bool plusIsSpace, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            if (i + 2 >= in.size()) return false;
            int high = hexDigit(in[i + 1]), low = hexDigit(in[i + 2]);
            if (high < 0 || low < 0) return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += plusIsSpace && c == '+' ? ' ' : c;
        }
    }
    return true;
}

bool parseQuery(std::string_view text, std::map<std::string, std::string>& out) {
    while (!text.empty()) {
        std::size_t end = text.find('&');
        std::string_view pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (pair.empty()) continue;
        std::size_t equals = pair.find('=');
        std::string key, value;
        if (!percentDecode(pair.substr(0, equals), true, key)) return false;
        if (equals != std::string_view::npos && !percentDecode(pair.substr(equals + 1), true, value)) return false;
        out[key] = std::move(value);
    }
    return true;
}

// Compares in time that depends on the length only, so a guess learns nothing from the time.
bool sameSecret(const std::string& given, const std::string& secret) {
    if (given.size() != secret.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

std::string errorBody(const std::string& message, const char* code) {
    return "{\"error\":\"" + message + "\",\"code\":\"" + code + "\"}";
}

struct Route {
    std::string method;
    RoutePattern pattern;
    std::size_t maxBodyBytes = 0;
    HttpServer::Handler handler;
    bool quick = false;
};

// The cap on open connections: what the descriptor limit leaves after the reserve.
std::size_t connectionCap(std::size_t configured) {
    if (configured) return configured;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024 - kReservedDescriptors;
    const auto descriptors = static_cast<std::size_t>(
        std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<std::uint32_t>::max()));
    return descriptors > 2 * kReservedDescriptors ? descriptors - kReservedDescriptors : std::max<std::size_t>(descriptors / 2, 1);
}

// Every connection open has shown the secret: the newcomer is told at once, without waiting
// for its request (whatever of it came is read, so that closing sends no reset ahead of the
// answer).
void refuseBusy(tcp::socket socket) {
    static const std::string body = errorBody("the service has as many connections as it can hold", "busy");
    static const std::string reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                                     "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(reply), ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 4096> scratch{};
    for (int i = 0; i < 16; ++i) {
        error_code ec;
        socket.read_some(asio::buffer(scratch), ec);
        if (ec) break;
    }
    socket.close(ignored);
}

// A request's body as text that grows with what arrives (at most twice what has come, never
// past the length its head announced), where Beast's own text body takes the whole announced
// length from the head: a body that arrives slowly holds what has come, and what it holds is
// what is counted (HttpServer.hpp).
struct GrowingBody {
    using value_type = std::string;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, error_code& ec) {
            limit_ = length ? static_cast<std::size_t>(*length) : body_.max_size();
            ec = {};
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, error_code& ec) {
            const std::size_t extra = boost::asio::buffer_size(buffers);
            if (extra > body_.max_size() - body_.size()) {
                ec = http::error::buffer_overflow;
                return 0;
            }
            reserve(body_.size() + extra);
            for (auto buffer : boost::beast::buffers_range_ref(buffers))
                body_.append(static_cast<const char*>(buffer.data()), buffer.size());
            ec = {};
            return extra;
        }

        void finish(error_code& ec) { ec = {}; }

    private:
        // A new text of the size chosen here (a string's own growth may double past it).
        void reserve(std::size_t needed) {
            if (needed <= body_.capacity()) return;
            std::string larger;
            larger.reserve(std::max(needed, std::min(limit_, 2 * body_.capacity())));
            larger.append(body_);
            body_.swap(larger);
        }

        value_type& body_;
        std::size_t limit_ = 0;
    };
};

// A request's parser that takes at most `maxLines` header lines: each line is a node of its
// own in the parsed head, so a head of empty lines ("a:") would take many times its size.
class RequestParser : public http::request_parser<GrowingBody> {
public:
    explicit RequestParser(std::size_t maxLines) : maxLines_(maxLines) {}
    bool tooManyLines() const { return lines_ > maxLines_; }
    std::size_t lines() const { return lines_; }

private:
    void on_field_impl(http::field name, boost::beast::string_view nameText, boost::beast::string_view value,
                       error_code& ec) override {
        if (++lines_ > maxLines_) {
            ec = http::error::header_limit;
            return;
        }
        get().insert(name, nameText, value);
    }

    const std::size_t maxLines_;
    std::size_t lines_ = 0;
};

struct Refusal {
    int status;
    std::string message;
};

// RFC 9112's rules for a request's Transfer-Encoding: its body must end in "chunked", alone
// (length told twice, or not at all, is how requests are smuggled past a server), in no other
// coding than that.
std::optional<Refusal> framingRefusal(const http::request_header<>& head) {
    auto [first, last] = head.equal_range(http::field::transfer_encoding);
    if (first == last) return std::nullopt;
    if (head.version() < 11) return Refusal{400, "Transfer-Encoding in an HTTP/1.0 request"};
    if (head.count(http::field::content_length)) return Refusal{400, "a request with both Transfer-Encoding and Content-Length"};
    std::vector<std::string_view> codings;
    for (auto field = first; field != last; ++field) {
        std::string_view list(field->value().data(), field->value().size());
        while (true) {
            std::size_t comma = list.find(',');
            std::string_view coding = list.substr(0, comma);
            while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
            while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
            if (!coding.empty()) codings.push_back(coding);
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    auto chunked = [](std::string_view coding) {
        return boost::beast::iequals(boost::beast::string_view(coding.data(), coding.size()), "chunked");
    };
    if (codings.empty() || !chunked(codings.back()))
        return Refusal{400, "a body whose length is not told: its last transfer coding is not chunked"};
    if (std::any_of(codings.begin(), codings.end() - 1, chunked)) return Refusal{400, "a body chunked twice"};
    if (codings.size() > 1) return Refusal{501, "a transfer coding other than chunked"};
    return std::nullopt;
}

class Connection;

}  // namespace

struct HttpServer::State {
    HttpLimits limits;
    std::vector<Route> routes;
    std::function<void(const HttpRequest&)> hook;
    std::string secret;
    std::optional<SendBudget> budget;  // made with the limits

    // While running. Everything below but the pool is touched on the server's thread only.
    std::unique_ptr<asio::io_context> io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::unique_ptr<asio::thread_pool> workers;
    // The handlers of large bodies (kBulkBodyBytes), fewer than the workers.
    std::unique_ptr<asio::thread_pool> bulkWorkers;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> acceptRetry;
    std::thread thread;
    int port = 0;
    bool stopping = false;
    std::size_t maxConnections = 0;
    std::map<std::uint64_t, std::weak_ptr<Connection>> connections;
    // The connections that have not shown the secret yet, oldest first: the first to go when
    // the cap is reached.
    std::map<std::uint64_t, std::weak_ptr<Connection>> pending;
    // Those of them that have sent nothing yet, oldest first: the first to go at the cap.
    std::map<std::uint64_t, std::weak_ptr<Connection>> silent;
    // What the connections in `pending` hold, all together (against `maxStrangerBytes`).
    std::size_t strangerBytes = 0;
    // The connections whose answer their client has not yet taken all of, by when it was
    // begun: past the budget, the oldest are cut first.
    std::map<std::uint64_t, std::weak_ptr<Connection>> answering;
    std::uint64_t nextAnswer = 1;
    std::uint64_t nextConnection = 1;
    // What closed connections held since memory was last given back to the system.
    std::size_t freedBytes = 0;
    bool releaseDue = false;
    std::unique_ptr<asio::steady_timer> releaseTimer;

    void accept();
    bool makeRoom();
    void boundStrangers();
    bool makeBudgetRoom(const Connection* asking);
    void freed(std::size_t bytes);
    void closeAll();
};

namespace {

// One client connection, on the server's thread: requests one after another, or one stream.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::State& server, tcp::socket socket, std::uint64_t id)
        : server_(server), socket_(std::move(socket)), id_(id), deadline_(socket_.get_executor()),
          keepAlive_(socket_.get_executor()) {}

    void start() {
        error_code ignored;
        // A stream is a run of small writes nobody answers: with Nagle's algorithm each would
        // wait for the peer's delayed acknowledgement of the one before (40 ms on Linux).
        socket_.set_option(tcp::no_delay(true), ignored);
        // Reads take what has come, after a wait for it (readSome).
        socket_.non_blocking(true, ignored);
        if (!countHeld()) return;
        readHead();
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        ++deadlineGeneration_;
        deadline_.cancel();
        keepAlive_.cancel();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        server_.connections.erase(id_);
        server_.pending.erase(id_);
        server_.silent.erase(id_);
        server_.strangerBytes -= std::exchange(counted_, 0);
        server_.answering.erase(answer_);
        // An answer being written is freed once the write, aborted now, hands it back.
        server_.freed(held() + answerBytes() + requestLease_.bytes());
        requestLease_ = {};
        replyLease_ = {};
        if (outbox_) std::exchange(outbox_, nullptr)->finish();
    }

    // What its answer holds while it is written.
    std::size_t answerBytes() const { return replyBody_ ? replyBody_->size() : 0; }

    // Whether the client has sent something not read yet.
    bool hasBytesWaiting() const {
        error_code ec;
        return socket_.available(ec) > 0 && !ec;
    }

    // A handler's reply, back on the server's thread.
    void send(HttpReply reply) {
        if (closed_) {
            if (reply.stream) reply.stream->finish();
            return;
        }
        if (reply.stream) return openStream(std::move(reply.stream), std::move(reply.keepAliveEvent));
        writeReply(reply.status, reply.contentType, std::move(reply.body), std::move(reply.sharedBody),
                   keepAliveRequested_, reply.headers);
    }

private:
    // Closes the connection unless the step running now ends first.
    void arm(double seconds) {
        auto generation = ++deadlineGeneration_;
        deadline_.expires_after(after(seconds));
        deadline_.async_wait([self = shared_from_this(), generation](error_code ec) {
            if (!ec && generation == self->deadlineGeneration_) self->close();
        });
    }
    void disarm() {
        ++deadlineGeneration_;
        deadline_.cancel();
    }

    void readHead() {
        parser_.emplace(server_.limits.maxHeaderLines);
        headBytes_ = 0;
        requestLease_ = {};
        // The route's limit is set once the head names the route (413 for a larger body).
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        arm(server_.limits.headerSeconds);
        parseHead();
    }

    // The parser's own head limit counts only the bytes it is handed at once, and it lets go
    // of every whole line it has read: a head sent a few lines at a time would never reach the
    // limit. So the head's bytes are counted here, and what is read never goes past the limit.
    void parseHead() {
        const std::size_t limit = server_.limits.maxHeaderBytes;
        if (buffer_.size() > 0) {
            parser_->header_limit(static_cast<std::uint32_t>(limit - headBytes_));
            error_code ec;
            std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            headBytes_ += used;
            // The parser's result first: a head that ends at the limit is whole. (At once it
            // may take its limit twice over: once for the request line, once for the header
            // lines.)
            if (!ec && headBytes_ <= limit) return onHead(ec);
            if (headBytes_ >= limit) return onHead(http::error::header_limit);
            if (ec != http::error::need_more) return onHead(ec);
        }
        const std::size_t room = limit - headBytes_ - std::min(limit - headBytes_, buffer_.size());
        if (room == 0) return onHead(http::error::header_limit);
        // Waiting, a connection holds no more buffer than what waits in it (none at all when
        // idle): a crowd of them costs little. What the parser took is counted from now.
        if (buffer_.capacity() > 2 * buffer_.size()) buffer_.shrink_to_fit();
        if (!countHeld()) return;
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), room](error_code ec) {
            if (self->closed_) return;
            if (ec) return self->close();
            self->readSome(room);
        });
    }

    // Takes what has come, up to `room` bytes, into a buffer of that size.
    void readSome(std::size_t room) {
        error_code ec;
        const std::size_t ready = socket_.available(ec);
        if (ec) return close();
        const std::size_t read = socket_.read_some(buffer_.prepare(std::clamp<std::size_t>(ready, 1, room)), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) return parseHead();
        if (ec) return close();
        buffer_.commit(read);
        if (!countHeld()) return;
        parseHead();
    }

    // What the connection holds in memory, about: itself, its head so far (the lines the
    // parser took, each with its record) and its buffer.
    std::size_t held() const {
        const std::size_t lines = parser_ ? parser_->lines() * kHeaderLineBytes : 0;
        return sizeof(Connection) + kConnectionExtraBytes + headBytes_ + lines + buffer_.capacity();
    }

    // Counts what a connection that has not shown the secret holds among the strangers' and
    // keeps their total bounded, the oldest closed first: false when this one was closed.
    bool countHeld() {
        if (trusted_ || closed_) return !closed_;
        if (buffer_.size() > 0 || headBytes_ > 0) server_.silent.erase(id_);
        const std::size_t now = held();
        server_.strangerBytes = server_.strangerBytes - counted_ + now;
        counted_ = now;
        server_.boundStrangers();
        return !closed_;
    }

    void onHead(error_code ec) {
        if (closed_) return;
        if (ec == http::error::header_limit) {
            const auto& limits = server_.limits;
            return refuse(431,
                          parser_->tooManyLines()
                              ? "a request head of more than " + std::to_string(limits.maxHeaderLines) + " lines"
                              : "a request head larger than " + std::to_string(limits.maxHeaderBytes) + " bytes",
                          "tooLarge");
        }
        if (ec) return refuse(400, "a request head that is not HTTP/1.1 (" + ec.message() + ")", "badRequest");
        const auto& head = parser_->get();
        if (auto refusal = framingRefusal(head))
            return refuse(refusal->status, refusal->message, refusal->status == 501 ? "notImplemented" : "badRequest");
        request_ = HttpRequest{};
        request_.method = std::string(head.method_string());
        std::string_view target(head.target().data(), head.target().size());
        std::size_t mark = target.find('?');
        if (!percentDecode(target.substr(0, mark), false, request_.path) ||
            (mark != std::string_view::npos && !parseQuery(target.substr(mark + 1), request_.query)))
            return refuse(400, "a request target with a bad escape", "badRequest");
        request_.accept = std::string(head[http::field::accept]);
        keepAliveRequested_ = parser_->keep_alive();

        if (!server_.secret.empty()) {
            auto given = request_.query.find("auth");
            if (given == request_.query.end() || !sameSecret(given->second, server_.secret))
                return refuse(401, "this service needs its secret, as the parameter auth", "permissionDenied");
        }
        request_.query.erase("auth");
        if (!trusted_) {
            trusted_ = true;
            server_.pending.erase(id_);
            server_.silent.erase(id_);
            server_.strangerBytes -= std::exchange(counted_, 0);
        }

        route_ = nullptr;
        for (const auto& route : server_.routes) {
            if (route.method != request_.method) continue;
            auto found = route.pattern.match(request_.path);
            if (!found) continue;
            request_.matches.push_back(request_.path);
            request_.matches.insert(request_.matches.end(), std::make_move_iterator(found->begin()),
                                    std::make_move_iterator(found->end()));
            route_ = &route;
            break;
        }
        if (!route_) return refuse(404, "nothing is served at this path", "notFound");
        const std::string tooLarge = "a body larger than " + std::to_string(route_->maxBodyBytes) + " bytes";
        if (auto length = parser_->content_length(); length && *length > route_->maxBodyBytes)
            return refuse(413, tooLarge, "tooLarge");
        parser_->body_limit(route_->maxBodyBytes);
        if (!admitBody()) return refuseBusy();
        if (parser_->is_done()) return onBody({});
        if (takeWholeBody()) return;
        auto expect = head[http::field::expect];
        if (expect.size() == 12 && boost::beast::iequals(expect, "100-continue")) {
            arm(server_.limits.writeSeconds);
            asio::async_write(socket_, asio::buffer(kContinue), [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec || self->closed_) return self->close();
                self->readBody();
            });
            return;
        }
        readBody();
    }

    // Whether the budget would take the body the head announces (a chunked one as the
    // route's largest) now; false when it is not small and does not fit. Nothing is counted
    // before it comes: a body that arrives slowly keeps nobody out.
    bool admitBody() {
        std::size_t expected = 0;
        if (auto length = parser_->content_length()) expected = static_cast<std::size_t>(*length);
        else if (parser_->chunked()) expected = route_->maxBodyBytes;
        if (!server_.budget->fits(expected)) return false;
        requestLease_ = server_.budget->take(0);
        return true;
    }

    void refuseBusy() {
        refuse(503, "the service holds as much as it may for its clients; try again in a moment", "busy");
    }

    // A body that came whole with its head is in memory already: it is counted and taken,
    // past the budget or not, so that small requests are answered whatever others hold.
    bool takeWholeBody() {
        auto length = parser_->content_length();
        if (!length || buffer_.size() < *length) return false;
        error_code ec;
        while (!ec && !parser_->is_done()) {
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (used == 0 && !ec) ec = http::error::need_more;
        }
        requestLease_.resize(parser_->get().body().capacity());
        onBody(ec);
        return true;
    }

    void readBody() {
        arm(server_.limits.bodySeconds);
        readBodySome();
    }

    void readBodySome() {
        http::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (self->closed_) return;
            if (ec) return self->onBody(ec);
            if (!self->countBody()) return;
            if (self->parser_->is_done()) return self->onBody({});
            self->readBodySome();
        });
    }

    // Counts what the body holds as it arrives (what has come of it, and the buffer it comes
    // through). Past the budget, the server first cuts clients that do not take their answers;
    // when that does not make room, the body is refused (503): false then.
    bool countBody() {
        requestLease_.resize(parser_->get().body().capacity() + buffer_.capacity());
        if (server_.makeBudgetRoom(this)) return true;
        parser_.reset();
        requestLease_ = {};
        buffer_.clear();
        buffer_.shrink_to_fit();
        refuseBusy();
        return false;
    }

    void onBody(error_code ec) {
        if (closed_) return;
        if (ec == http::error::body_limit)
            return refuse(413, "a body larger than " + std::to_string(route_->maxBodyBytes) + " bytes", "tooLarge");
        if (ec) return close();
        disarm();
        request_.body = std::move(parser_->get().body());
        parser_.reset();
        requestLease_.resize(request_.body.capacity());
        bodyBytes_ = request_.body.size();
        // A quick route's small request is tried here (it declines what it cannot do at once);
        // everything else runs on a worker, so nobody waits behind it.
        if (route_->quick && !server_.hook && request_.body.size() <= kInlineBodyBytes) {
            request_.onServerThread = true;
            HttpReply reply = handle(request_, *route_, server_.hook);
            request_.onServerThread = false;
            if (!reply.declined) return send(std::move(reply));
        }
        auto& workers = request_.body.size() >= kBulkBodyBytes ? *server_.bulkWorkers : *server_.workers;
        asio::post(workers, [self = shared_from_this(), executor = socket_.get_executor(),
                                      request = std::move(request_), route = route_, hook = &server_.hook]() mutable {
            HttpReply reply = handle(request, *route, *hook);
            asio::post(executor, [self, reply = std::move(reply)]() mutable { self->send(std::move(reply)); });
        });
    }

    static HttpReply handle(const HttpRequest& request, const Route& route, const std::function<void(const HttpRequest&)>& hook) {
        HttpReply reply;
        try {
            if (hook) hook(request);
            route.handler(request, reply);
        } catch (const std::exception&) {
            reply = HttpReply{};
            reply.status = 500;
            reply.body = errorBody("the service could not answer", "internal");
        }
        return reply;
    }

    // A body of its own is counted against the server's budget while it is written, in the
    // place of the request's body it was made from (a large one that does not fit is not sent:
    // the connection is cut); a shared one is counted by whoever made it. An answer of any
    // size counts: past the budget, the clients that have left theirs untaken longest are
    // cut to make room (this one's next request is not read before its answer has gone).
    void writeReply(int status, const std::string& contentType, std::string body,
                    std::shared_ptr<const std::string> shared, bool keepAlive, const std::string& headers = {}) {
        SendBudget::Lease request = std::move(requestLease_);
        if (!shared) {
            if (body.size() <= request.bytes()) {
                request.resize(body.size());
                replyLease_ = std::move(request);
            } else {
                request = {};
                auto lease = server_.budget->tryTake(body.size());
                if (!lease) return close();
                replyLease_ = std::move(*lease);
            }
            shared = std::make_shared<const std::string>(std::move(body));
        }
        replyBody_ = std::move(shared);
        answer_ = server_.nextAnswer++;
        server_.answering[answer_] = weak_from_this();
        server_.makeBudgetRoom(this);
        replyHead_ = "HTTP/1.1 " + std::to_string(status) + " " +
                     std::string(http::obsolete_reason(static_cast<http::status>(status))) +
                     "\r\nContent-Type: " + contentType +
                     // An answer without content says nothing of a length.
                     (status == 204 ? std::string() : "\r\nContent-Length: " + std::to_string(replyBody_->size())) +
                     (headers.empty() ? std::string() : "\r\n" + headers) + (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
        arm(server_.limits.writeSeconds);
        const std::array<asio::const_buffer, 2> buffers{asio::buffer(replyHead_), asio::buffer(*replyBody_)};
        asio::async_write(socket_, buffers, [self = shared_from_this(), keepAlive](error_code ec, std::size_t) {
            if (self->closed_) return;
            // A large reply's memory goes at once.
            self->server_.answering.erase(self->answer_);
            self->server_.freed(self->bodyBytes_ + self->answerBytes());
            self->bodyBytes_ = 0;
            self->replyBody_.reset();
            self->replyLease_ = {};
            if (ec) return self->close();
            if (keepAlive) return self->readHead();
            self->lingerThenClose();
        });
    }

    // Answers and ends the connection, without reading what the client may still send.
    void refuse(int status, const std::string& message, const char* code) {
        keepAliveRequested_ = false;
        writeReply(status, "application/json; charset=utf-8", errorBody(message, code), nullptr, false);
    }

    // A client still sending when its connection is closed would get a reset instead of the
    // reply: it may finish (what it sends is dropped) or go, for a moment.
    void lingerThenClose() {
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        arm(kLingerSeconds);
        drain();
    }
    void drain() {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
            if (ec || self->closed_ || !self->discardWaiting()) return self->close();
            self->drain();
        });
    }

    // Reads and drops what waits; false once the client has gone.
    bool discardWaiting() {
        std::array<char, 4096> scratch;
        error_code ec;
        for (int i = 0; i < 16; ++i) {
            std::size_t read = socket_.read_some(asio::buffer(scratch), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) return true;
            if (ec) return false;
            if (read < scratch.size()) return true;
        }
        return true;
    }

    void openStream(std::shared_ptr<StreamOutbox> outbox, std::function<std::string()> keepAliveEvent) {
        outbox_ = std::move(outbox);
        keepAliveEvent_ = std::move(keepAliveEvent);
        requestLease_ = {};
        // It reads nothing more: an idle stream holds no buffer.
        buffer_.clear();
        buffer_.shrink_to_fit();
        streamWriting_ = true;
        arm(server_.limits.writeSeconds);
        asio::async_write(socket_, asio::buffer(kStreamHead), [self = shared_from_this()](error_code ec, std::size_t) {
            self->streamWriting_ = false;
            if (self->closed_) return;
            if (ec) return self->close();
            self->disarm();
            self->lastWrite_ = Clock::now();
            self->keepAliveLater();
            self->watchPeer();
            std::weak_ptr<Connection> weak = self;
            auto executor = self->socket_.get_executor();
            self->outbox_->attach([weak, executor] {
                asio::post(executor, [weak] {
                    if (auto connection = weak.lock()) connection->pump();
                });
            });
        });
    }

    // Writes what the outbox holds, each chunk framed for the chunked transfer.
    void pump() {
        if (closed_ || streamWriting_ || !outbox_) return;
        std::deque<StreamChunk> chunks;
        bool more = outbox_->take(chunks);
        std::erase_if(chunks, [](const StreamChunk& chunk) { return chunk.size() == 0; });
        if (chunks.empty()) {
            if (!more) endStream();
            return;
        }
        writing_ = std::move(chunks);
        frames_.clear();
        std::vector<asio::const_buffer> buffers;
        frames_.reserve(writing_.size());
        for (const auto& chunk : writing_) {
            char size[20];
            int length = std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            frames_.emplace_back(size, static_cast<std::size_t>(length));
        }
        for (std::size_t i = 0; i < writing_.size(); ++i) {
            const StreamChunk& chunk = writing_[i];
            buffers.push_back(asio::buffer(frames_[i]));
            if (!chunk.head.empty()) buffers.push_back(asio::buffer(chunk.head));
            if (chunk.value) buffers.push_back(asio::buffer(chunk.value->text()));
            if (!chunk.tail.empty()) buffers.push_back(asio::buffer(chunk.tail));
            buffers.push_back(asio::buffer(kLineEnd));
        }
        streamWriting_ = true;
        arm(server_.limits.writeSeconds);
        asio::async_write(socket_, buffers, [self = shared_from_this()](error_code ec, std::size_t) {
            self->streamWriting_ = false;
            self->writing_.clear();
            if (self->closed_) return;
            if (ec) return self->close();
            self->disarm();
            self->lastWrite_ = Clock::now();
            self->pump();
        });
    }

    void endStream() {
        streamWriting_ = true;
        arm(server_.limits.writeSeconds);
        asio::async_write(socket_, asio::buffer(kLastChunk),
                          [self = shared_from_this()](error_code, std::size_t) { self->close(); });
    }

    // A keep-alive event after every stretch of silence.
    void keepAliveLater() {
        keepAlive_.expires_at(lastWrite_ + after(server_.limits.keepAliveSeconds));
        keepAlive_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->closed_ || !self->outbox_) return;
            if (Clock::now() - self->lastWrite_ >= after(self->server_.limits.keepAliveSeconds)) {
                self->lastWrite_ = Clock::now();
                self->outbox_->push(self->keepAliveEvent_ ? self->keepAliveEvent_() : kKeepAliveEvent);
            }
            self->keepAliveLater();
        });
    }

    // The client of a stream sends nothing more: reading notices when it goes.
    void watchPeer() {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
            if (ec || self->closed_ || !self->discardWaiting()) return self->close();
            self->watchPeer();
        });
    }

    HttpServer::State& server_;
    tcp::socket socket_;
    const std::uint64_t id_;
    asio::steady_timer deadline_;
    asio::steady_timer keepAlive_;
    std::uint64_t deadlineGeneration_ = 0;
    bool closed_ = false;
    // Has shown the secret (with no secret: sent a whole head); never evicted for a newcomer.
    bool trusted_ = false;
    // What it holds counted among the strangers' (while not trusted).
    std::size_t counted_ = 0;

    boost::beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    std::size_t headBytes_ = 0;  // of the head being read, handed to the parser
    HttpRequest request_;
    const Route* route_ = nullptr;
    bool keepAliveRequested_ = true;
    std::string replyHead_;
    std::shared_ptr<const std::string> replyBody_;
    SendBudget::Lease requestLease_;  // the body as it arrives, until the reply
    SendBudget::Lease replyLease_;
    std::size_t bodyBytes_ = 0;  // of the request answered
    std::uint64_t answer_ = 0;  // its place among the answers being written

    std::shared_ptr<StreamOutbox> outbox_;
    std::function<std::string()> keepAliveEvent_;
    bool streamWriting_ = false;
    std::deque<StreamChunk> writing_;
    std::vector<std::string> frames_;
    Clock::time_point lastWrite_;
};

}  // namespace

void HttpServer::State::accept() {
    acceptor->async_accept([this](error_code ec, tcp::socket socket) {
        if (stopping) return;
        if (ec) {
            if (ec == asio::error::operation_aborted) return;
            // Out of descriptors, for example: try again in a moment rather than spin.
            acceptRetry->expires_after(std::chrono::milliseconds(50));
            acceptRetry->async_wait([this](error_code waited) {
                if (!waited && !stopping) accept();
            });
            return;
        }
        if (!makeRoom()) {
            refuseBusy(std::move(socket));
            return accept();
        }
        auto id = nextConnection++;
        auto connection = std::make_shared<Connection>(*this, std::move(socket), id);
        connections[id] = connection;
        pending[id] = connection;
        silent[id] = connection;
        connection->start();
        accept();
    });
}

// Below the cap, or brought below it by closing connections that have not shown the secret:
// the oldest that has sent nothing first (one whose bytes wait to be read is sending, and is
// kept: a client that knows the secret sends it at once), then the oldest of the others. A
// stranger's connections go before anyone who knows it is kept out.
bool HttpServer::State::makeRoom() {
    while (connections.size() >= maxConnections && !silent.empty()) {
        auto [id, weak] = *silent.begin();
        silent.erase(silent.begin());
        auto oldest = weak.lock();
        if (!oldest) {
            connections.erase(id);
            pending.erase(id);
        } else if (!oldest->hasBytesWaiting()) {
            oldest->close();
        }
    }
    while (connections.size() >= maxConnections && !pending.empty()) {
        auto [id, weak] = *pending.begin();
        pending.erase(pending.begin());
        if (auto oldest = weak.lock()) oldest->close();
        else connections.erase(id);
    }
    return connections.size() < maxConnections;
}

void HttpServer::State::boundStrangers() {
    while (strangerBytes > limits.maxStrangerBytes && !pending.empty()) {
        auto [id, weak] = *pending.begin();
        pending.erase(pending.begin());
        if (auto oldest = weak.lock()) oldest->close();
        else connections.erase(id);
    }
}

// Past the budget, room is made by cutting the connections whose answers have waited longest
// for their clients (not `asking`): true once what they held covers the excess, or there was
// none.
bool HttpServer::State::makeBudgetRoom(const Connection* asking) {
    const std::size_t used = budget->used(), cap = budget->cap();
    if (used <= cap) return true;
    std::size_t cut = 0;
    for (auto at = answering.begin(); at != answering.end() && cut < used - cap;) {
        auto next = std::next(at);
        if (auto connection = at->second.lock()) {
            if (connection.get() != asking) {
                cut += connection->answerBytes();
                connection->close();
            }
        } else {
            answering.erase(at);
        }
        at = next;
    }
    return cut >= used - cap;
}

// Freed memory among the small blocks that remain stays resident; a moment after a burst of
// closes, it goes back to the system (a few milliseconds on a worker).
void HttpServer::State::freed(std::size_t bytes) {
    freedBytes += bytes;
    if (freedBytes < kReleaseAfterBytes || releaseDue || stopping || !releaseTimer) return;
    releaseDue = true;
    releaseTimer->expires_after(after(kReleaseEverySeconds));
    releaseTimer->async_wait([this](error_code ec) {
        releaseDue = false;
        if (ec || stopping) return;
        freedBytes = 0;
        asio::post(*workers, [] { malloc_trim(0); });
    });
}

void HttpServer::State::closeAll() {
    auto open = connections;
    for (auto& [id, weak] : open)
        if (auto connection = weak.lock()) connection->close();
}

HttpServer::HttpServer(HttpLimits limits) : state_(std::make_shared<State>()) {
    state_->limits = limits;
    state_->budget.emplace(limits.maxQueuedBytes);
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::route(const std::string& method, const std::string& pattern, std::size_t maxBodyBytes, Handler handler) {
    state_->routes.push_back(Route{method, RoutePattern(pattern), maxBodyBytes, std::move(handler)});
}

void HttpServer::quickRoute(const std::string& method, const std::string& pattern, std::size_t maxBodyBytes, Handler handler) {
    state_->routes.push_back(Route{method, RoutePattern(pattern), maxBodyBytes, std::move(handler), true});
}

void HttpServer::beforeEachRequest(std::function<void(const HttpRequest&)> hook) { state_->hook = std::move(hook); }

void HttpServer::requireSecret(std::string secret) { state_->secret = std::move(secret); }

bool HttpServer::start(const std::string& address, int port, std::string* error) {
    auto& s = *state_;
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (s.io) return fail("already started");
    error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec) return fail("not a numeric address: " + address);
    if (port < 0 || port > 65535) return fail("no such port: " + std::to_string(port));
    auto io = std::make_unique<asio::io_context>(1);
    auto acceptor = std::make_unique<tcp::acceptor>(*io);
    tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    acceptor->open(endpoint.protocol(), ec);
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(ec.message());
    s.port = acceptor->local_endpoint().port();
    s.maxConnections = connectionCap(s.limits.maxConnections);
    s.stopping = false;
    s.io = std::move(io);
    s.acceptor = std::move(acceptor);
    s.acceptRetry = std::make_unique<asio::steady_timer>(*s.io);
    s.releaseTimer = std::make_unique<asio::steady_timer>(*s.io);
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    s.workers = std::make_unique<asio::thread_pool>(workers);
    s.bulkWorkers = std::make_unique<asio::thread_pool>(workers / 2);
    s.guard.emplace(s.io->get_executor());
    s.accept();
    s.thread = std::thread([io = s.io.get()] { io->run(); });
    return true;
}

void HttpServer::stop() {
    auto& s = *state_;
    if (!s.io) return;
    asio::post(*s.io, [&s] {
        s.stopping = true;
        error_code ignored;
        s.acceptor->close(ignored);
        s.acceptRetry->cancel();
        s.releaseTimer->cancel();
        s.closeAll();
    });
    // Handlers still running answer connections that are closed by now; their streams end.
    s.workers->join();
    s.bulkWorkers->join();
    s.guard.reset();
    s.thread.join();
    s.connections.clear();
    s.pending.clear();
    s.silent.clear();
    s.answering.clear();
    s.strangerBytes = 0;
    s.freedBytes = 0;
    s.releaseDue = false;
    s.releaseTimer.reset();
    s.acceptRetry.reset();
    s.acceptor.reset();
    s.workers.reset();
    s.bulkWorkers.reset();
    s.io.reset();
}

int HttpServer::port() const { return state_->port; }

SendBudget HttpServer::budget() const { return *state_->budget; }
std::size_t HttpServer::maxConnections() const { return state_->maxConnections; }

}  // namespace service
