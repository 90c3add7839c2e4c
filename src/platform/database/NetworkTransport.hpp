#pragma once
// A client of the database service over HTTP (libcurl). The protocol (docs/ARCHITECTURE.md):
// JSON documents addressed by path ("<link>/Users/7.json": GET reads, PUT sets, PATCH
// updates children, POST adds a child under a generated key, DELETE removes), and one
// server-sent-event stream per observed location (GET with "Accept: text/event-stream")
// carrying "put" and "patch" events of {"path", "data"} relative to it, "keep-alive" and
// "cancel". Rules beyond the client's own (Database.hpp):
// - Requests (writes and single reads) go out one at a time in the order made, from the main
//   run loop (foundation::LoopCurl): one made on main leaves inside the call, one made on
//   another thread when main next turns; replies are read on main as they come. A write that
//   cannot reach the service is kept and retried, in order, until it is answered (back-off in
//   real time); a read gives up after `readTimeoutSeconds`, waiting in line or in flight to a
//   service that answers slowly, and cancels with "disconnected". Writes are idempotent (new
//   children get their key here), so a retry never doubles a message. flushWrites() on main
//   drives the requests itself; on another thread it waits for main to. Until the process has
//   set the network library up (URLSession::setUpLibrary, deferred past a first screen) the
//   requests wait in line and the streams connect after it; a flush sets it up.
// - The transport may be made, used and destroyed on any thread; its I/O ends on main.
// - Each observed location has one stream and a copy of its value; events come from
//   comparing that copy before and after each change, so a reconnect (which starts with the
//   whole current value) tells an observer only what changed while it was away. The copy is
//   the JSON text the service sent, not a tree (StreamMirror.hpp). Streams are read and their
//   events made on main (no thread); a value of many children is told in steps, each a task
//   of its own, so that a long conversation never waits on the main queue whole and other
//   work on main runs between the steps (StreamFeed.hpp).
// - A write is seen here at once (LocalOverlay.hpp): the copy observers are told of is the
//   service's with this client's writes not yet shown there on top, in the order made, so the
//   observers of every location a write touches hear it with the events the embedded server
//   would give, and a single read of a location it touches sees it. The service's answer
//   confirms it (it leaves the copy once the stream has passed it, telling nothing again) or, a
//   refusal (4xx, not retried), takes it back: observers hear the service's value again, and
//   the completion the error. Nothing outlives the transport.
// - Writes ask for no echo ("print=silent": the service answers 204 without a body; one that
//   echoes anyway is read the same). A service may number its writes: the answer carries the
//   number in the `kWriteNumberHeader` header, and every stream event (each "put", "patch"
//   and keep-alive) the count it has reached as its id. A confirmed write then leaves the copy
//   exactly when its answer has come and the stream has passed its number, whichever is last
//   (at its answer when the stream passed it first), never on a keep-alive or event sent
//   before it, and never on a guess from the values the stream shows. With a service that
//   numbers nothing, a write leaves once answered when the stream has shown it, or at the next
//   keep-alive, as before.
// - What the network sends is checked: bad JSON, keys or paths are logged and left out.
// - When the transport goes, what it still owes is answered with "disconnected".
#include <memory>
#include <string>
#include <string_view>

#include "platform/database/DatabaseTransport.hpp"

namespace platform::database::detail {

// The header of a write's answer that carries the service's number for it.
constexpr std::string_view kWriteNumberHeader = "X-Write-Number";

struct NetworkOptions {
    std::string link;  // the service's base link, "http://127.0.0.1:8081/"
    std::string auth;  // the service's secret, sent as the query parameter "auth" (never logged)
    double readTimeoutSeconds = 30;
    double requestTimeoutSeconds = 30;  // one attempt of one request
};

class NetworkTransport final : public DatabaseTransport {
public:
    explicit NetworkTransport(NetworkOptions options);
    ~NetworkTransport() override;

    void set(const Path& path, const nlohmann::json& value, WriteDone done) override;
    std::uint64_t observe(const Path& path, const Path& orderBy, DataEventType type, bool once,
                          SnapshotCallback callback, CancelCallback cancel) override;
    void readOnce(const Path& path, const Path& orderBy, SnapshotCallback callback, CancelCallback cancel) override;
    void removeObserver(std::uint64_t id) override;
    void removeObservers(const Path& path) override;
    void deliver(Task task) override;
    std::string nextAutoId() override;
    std::string location() const override;
    bool flushWrites(double seconds, std::string& problem) override;
    bool requestsPending() const override;
    std::size_t observerCount() const override;

    void hold() override;
    std::size_t heldCount() const override;
    void release(const std::function<std::vector<std::size_t>(std::size_t)>& orderFor) override;
    void dropHeld() override;

    // Test hooks: no request waiting or in flight and every stream has its first value.
    bool idle() const;
    // Whether every stream has passed the service's count `count`.
    bool streamsReached(std::uint64_t count) const;
    std::size_t streamCount() const;

    struct Core;

private:
    void closeUnusedStreams();
    std::shared_ptr<Core> core_;
};

// The link of `path` below the service's base link: keys percent-encoded, ".json" added, and
// with `auth` its "auth" parameter.
std::string documentLink(const std::string& base, const Path& path, const std::string& auth = "");

}  // namespace platform::database::detail
