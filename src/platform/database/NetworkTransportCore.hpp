#pragma once
// The network transport's state (internal to NetworkTransport.cpp, which sends requests, and
// NetworkStreamEvents.cpp, which turns stream events into observers' events).
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/database/DataSnapshot.hpp"
#include "platform/database/LocalOverlay.hpp"
#include "platform/database/NetworkTransport.hpp"
#include "platform/database/StreamFeed.hpp"
#include "platform/database/StreamMirror.hpp"
#include "platform/database/WireJson.hpp"
#include "platform/foundation/EventSource.hpp"
#include "platform/foundation/LoopCurl.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::database::detail {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Request {
    enum class Kind { put, get } kind = Kind::put;
    Path path;
    std::shared_ptr<const std::string> body;  // shared with the copy in flight
    Path orderBy;
    WriteDone done;
    SnapshotCallback callback;
    CancelCallback cancel;
    Clock::time_point deadline;
    // A write shown here before the service has it (LocalOverlay.hpp): its id and what it
    // leaves at `path` as JSON text, server values resolved here and as sent (both empty when
    // the value cannot be stored: the service says why). Texts that are the same are one: a
    // write without server values is held once, as the text it sends.
    std::uint64_t id = 0;
    std::shared_ptr<const std::string> local, written;
};

struct NetObserver {
    std::uint64_t id = 0;
    Path path;
    Path orderBy;
    DataEventType type = DataEventType::value;
    bool once = false;
    bool initialized = false;
    bool fired = false;
    SnapshotCallback callback;
    CancelCallback cancel;
    std::atomic<bool> active{true};
};

struct StreamCache {
    // What the observers have been told: the service's copy with this client's pending writes
    // on top (`local`). Replaced whole once a put of the whole location has been told (the
    // steps compare with the copy before); changed in place by a put below it while nothing is
    // pending, when it is the service's copy itself.
    std::shared_ptr<StreamMirror> mirror = std::make_shared<StreamMirror>();
    std::shared_ptr<StreamMirror> server = mirror;  // the service's copy
    LocalOverlay local;
    bool synced = false;
    // A whole value is being applied in steps: observers added meanwhile start after it, and
    // changes of `local` are told once it is whole (`localChanged`).
    bool applying = false;
    bool localChanged = false;
    // The service's count this stream has passed: the highest id of an event told or a
    // keep-alive read (0: none yet, or a service that numbers nothing).
    std::uint64_t passed = 0;
    // The local view is known whole: from the service, or from a write of the location.
    bool complete() const { return synced || local.coversWhole(); }
};

// One change of a child, for the observers of its parent.
struct ChildChange {
    enum class Kind { added, changed, removed } kind;
    std::string_view key;
    std::shared_ptr<const json> value;  // the new value; the old one for a removal
};

// A piece of JSON text as a tree, or null when it holds nothing.
std::shared_ptr<const json> treeOf(const JsonText& text);
// The whole value of a copy as a tree, or null when nothing is stored.
std::shared_ptr<const json> wholeTree(const StreamMirror& mirror);

// A stream event whose text has been checked, and its members found.
struct CheckedEvent {
    std::string type;
    std::uint64_t id = 0;  // the service's count it carries (0: none)
    std::shared_ptr<const std::string> buffer;
    WireOutline outline;
    std::string error;  // refused, and why
    Path relative;
    std::size_t dataIndex = 0;
    std::string_view data;
    std::vector<StreamMirror::Child> children;  // of a put of the whole location's object
};

struct Source {
    std::unique_ptr<foundation::EventSource> events;
    std::shared_ptr<StreamFeed> feed;
};

struct NetworkTransport::Core : std::enable_shared_from_this<NetworkTransport::Core> {
    NetworkOptions options;
    mutable std::mutex mutex;
    std::deque<Request> requests;
    std::uint64_t nextWriteId = 1;
    std::size_t readsWaiting = 0;  // of `requests`
    bool inFlight = false;
    bool stopping = false;
    std::string lastFailure;  // why the request first in line was last not answered

    // The requests' I/O, on main only (LoopCurl.hpp): one transfer at a time. The streams hold
    // it weakly: reset on main, it goes there and then.
    std::shared_ptr<foundation::LoopCurl> curl;
    CURL* easy = nullptr;
    struct curl_slist* headers = nullptr;
    std::string link, reply;
    std::uint64_t replyNumber = 0;  // the service's number for the write answered (0: none)
    Request sending;              // a copy of the first request while it is in flight
    double backoff = 0.05;
    std::uint64_t retryTimer = 0;   // a retry waits for its back-off
    std::uint64_t expiryTimer = 0;  // the next read to give up
    std::uint64_t setUpWait = 0;    // the requests wait for the network library's set-up

    std::map<std::uint64_t, std::shared_ptr<NetObserver>> observers;  // in registration order
    std::map<Path, StreamCache> streams;
    std::uint64_t nextObserverId = 1;

    bool held = false;
    std::vector<Task> heldTasks, heldAbandons;

    // Guards the sources; taken before `mutex`, never inside it.
    std::mutex sourcesMutex;
    std::map<Path, Source> sources;

    void deliverLocked(Task task, Task abandon = {}) {
        if (held) {
            heldTasks.push_back(std::move(task));
            heldAbandons.push_back(std::move(abandon));
        } else if (gathering) {
            gathering->push_back(std::move(task));
        } else {
            runtime::DispatchQueue::main().async(std::move(task));
        }
    }

    // The events of one change of a stream go to main as one task, which runs their callbacks in
    // order: a long conversation costs main one task per few hundred messages, not one each.
    std::vector<Task>* gathering = nullptr;
    class Gathered {
    public:
        // Inside another, the events join the outer one's task.
        explicit Gathered(Core& core) : core_(core), outer_(core.gathering != nullptr) {
            if (!outer_) core_.gathering = &tasks_;
        }
        // Destroyed under the lock.
        ~Gathered() {
            if (outer_) return;
            core_.gathering = nullptr;
            if (tasks_.size() == 1) {
                runtime::DispatchQueue::main().async(std::move(tasks_.front()));
            } else if (!tasks_.empty()) {
                runtime::DispatchQueue::main().async([tasks = std::move(tasks_)]() mutable {
                    for (auto& task : tasks) task();
                });
            }
        }
        Gathered(const Gathered&) = delete;
        Gathered& operator=(const Gathered&) = delete;

    private:
        Core& core_;
        const bool outer_;
        std::vector<Task> tasks_;
    };

    void emitLocked(const std::shared_ptr<NetObserver>& observer, std::string key, std::shared_ptr<const json> value) {
        if (!observer->active || observer->fired) return;
        DataSnapshot snapshot(std::move(key), std::move(value),
                              observer->type == DataEventType::value ? observer->orderBy : Path{});
        deliverLocked([observer, snapshot = std::move(snapshot)] {
            if (observer->active.load()) observer->callback(snapshot);
        });
        if (observer->once) {
            observer->fired = true;  // its one event is on its way: it stays active for it
            observers.erase(observer->id);
        }
    }

    std::vector<std::shared_ptr<NetObserver>> observersAtLocked(const Path& path) {
        std::vector<std::shared_ptr<NetObserver>> out;
        for (auto& [id, observer] : observers)
            if (observer->path == path) out.push_back(observer);
        return out;
    }

    void initialEventsLocked(const std::shared_ptr<NetObserver>& observer, const StreamMirror& mirror, const Path& at);
    void childEventsLocked(const std::shared_ptr<NetObserver>& observer, const std::vector<ChildChange>& changes);
    // A whole value being told in steps.
    struct WholeValue {
        Path at;
        JsonText leaf;
        std::vector<StreamMirror::Child> children;  // of the local view
        std::shared_ptr<const StreamMirror> copy;  // the copy before
        std::shared_ptr<StreamMirror> server;      // the service's, when writes were pending
        std::uint64_t id = 0;  // the count the value carries
        bool wasSynced = false, wasComplete = false, changed = false;
        std::size_t step = 0, from = 0;
        std::size_t old = 0;  // the next child of the copy not yet compared
    };
    void applyWhole(const Path& at, const JsonText& value, std::vector<StreamMirror::Child> children, std::uint64_t id,
                    StreamFeed& feed);
    bool applyStep(WholeValue& whole, StreamFeed& feed);  // true while more steps remain
    void applyChild(const Path& at, const Path& relative, const JsonText& value);

    // This client's own writes (NetworkLocalWrites.cpp). Observers of every location a write
    // touches are told of it at once; the service's answer (with the service's number for it,
    // 0 when it numbers nothing) confirms it (LocalOverlay.hpp: a numbered write goes once the
    // stream has passed its number, at its answer if it already has) or, refused, takes it back.
    void localWriteLocked(const Request& write);
    void writeAnsweredLocked(const Request& write, bool refused, std::uint64_t number);
    // A new stream starts with the writes still pending there.
    void seedStreamLocked(const Path& at, StreamCache& cache);
    // The service's copy of `key` changed while writes are pending.
    void serverChildLocked(const Path& at, StreamCache& cache, const std::string& key, const JsonText& text);
    // The stream has passed the service's count `id` (0: it carried none): an event told there,
    // or a keep-alive, which also passes the writes of a service that numbers nothing.
    void passedLocked(const Path& at, StreamCache& cache, std::uint64_t id, bool keepAlive);
    // A whole value was told (`cache.passed` holds its id): pending writes it passed or shows
    // go, and changes made to them meanwhile are told.
    void wholeToldLocked(const Path& at, StreamCache& cache);
    // Observers hear how the local view changed at the `touched` children.
    void refreshLocked(const Path& at, StreamCache& cache, const TouchedKeys& touched);
    // How the local view of one location changed; told with those of other locations at once.
    struct LocalChange {
        Path at;
        std::shared_ptr<const StreamMirror> before;  // holds the keys of `changes` (perhaps only they)
        std::vector<ChildChange> changes;
        bool valueChanged = false;
    };
    std::optional<LocalChange> changeLocked(const Path& at, StreamCache& cache, const TouchedKeys& touched);
    void tellLocked(const std::vector<LocalChange>& changes);
    // A single read of `path` answered here: a write not yet answered touches it and the
    // local view knows it whole. Otherwise the service answers it after those writes.
    bool localValueLocked(const Path& path, json& out) const;
    // The writes not yet answered, applied to `value`, the value at `path`.
    void pendingOnTopLocked(const Path& path, json& value) const;
    // On main, in the order read.
    void onStreamEvent(const Path& at, foundation::ServerSentEvent event, StreamFeed& feed);
    void applyChecked(const Path& at, CheckedEvent& event, StreamFeed& feed);
    // Checks long events off main (made when first needed; drained when the transport goes).
    std::unique_ptr<runtime::SerialQueue> checking;

    void cancelStreamLocked(const Path& at, const DatabaseError& error) {
        for (auto& observer : observersAtLocked(at)) {
            observer->active = false;
            observers.erase(observer->id);
            if (observer->cancel) deliverLocked([cancel = observer->cancel, error] { cancel(error); });
        }
        streams.erase(at);
    }

    // Reads that waited longer than their time-out give up, waiting in line from `from` (1 while
    // the first is in flight: that one carries its own time-out). The queue is walked only
    // while a read waits, so a long run of writes costs nothing.
    void expireReadsLocked(std::size_t from) {
        if (readsWaiting == 0) return;
        auto now = Clock::now();
        for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(std::min(from, requests.size())); it != requests.end();) {
            if (it->kind != Request::Kind::get || now < it->deadline) {
                ++it;
                continue;
            }
            DatabaseError error{DatabaseError::Code::disconnected,
                                "the database service did not answer the read of /" + joinPath(it->path)};
            if (it->cancel) deliverLocked([cancel = std::move(it->cancel), error] { cancel(error); });
            it = requests.erase(it);
            --readsWaiting;
        }
    }

    // Main only: sends the first request unless one is in flight or waits for its back-off;
    // keeps a timer for the next read to give up.
    void kick();
    // From any thread, after a request was queued.
    void requestQueued();
    void sent(CURLcode result);
    void scheduleExpiry();
    // Main only: ends the I/O; what is still owed is answered with "disconnected".
    void stopIo();
    void finishLocked(Request request, long status, const std::string& body, std::uint64_t number);
};

}  // namespace platform::database::detail
