#pragma once
// The network transport's state (internal to NetworkTransport.cpp, which sends requests, and
// NetworkStreamEvents.cpp, which turns stream events into observers' events).
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/database/DataSnapshot.hpp"
#include "platform/database/NetworkTransport.hpp"
#include "platform/database/StreamFeed.hpp"
#include "platform/database/StreamMirror.hpp"
#include "platform/foundation/EventSource.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace platform::database::detail {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Request {
    enum class Kind { put, get } kind = Kind::put;
    Path path;
    std::string body;
    Path orderBy;
    WriteDone done;
    SnapshotCallback callback;
    CancelCallback cancel;
    Clock::time_point deadline;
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
    // Replaced whole by a put of the whole location, so that the stream's thread can compare
    // with it outside the lock; changed in place by a put below it.
    std::shared_ptr<StreamMirror> mirror = std::make_shared<StreamMirror>();
    bool synced = false;
    // A whole value is being applied in steps: observers added meanwhile start after it.
    bool applying = false;
    std::uint64_t keepAlive = 0;
};

// One change of a child, for the observers of its parent.
struct ChildChange {
    enum class Kind { added, changed, removed } kind;
    std::string_view key;
    std::shared_ptr<const json> value;  // the new value; the old one for a removal
};

struct Source {
    std::unique_ptr<foundation::EventSource> events;
    std::shared_ptr<StreamFeed> feed;
};

struct NetworkTransport::Core {
    NetworkOptions options;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> requests;
    std::size_t readsWaiting = 0;  // of `requests`
    Clock::time_point nextExpiryCheck;
    bool inFlight = false;
    bool stopping = false;
    std::string lastFailure;  // why the request first in line was last not answered
    std::thread worker;

    std::map<std::uint64_t, std::shared_ptr<NetObserver>> observers;  // in registration order
    std::map<Path, StreamCache> streams;
    std::uint64_t nextObserverId = 1;

    bool held = false;
    std::vector<Task> heldTasks, heldAbandons;

    // Guards the sources; taken before `mutex`, never inside it.
    std::mutex sourcesMutex;
    std::map<Path, Source> sources;

    std::uint64_t handedOver = 0;  // tasks handed to main (or held) so far

    void deliverLocked(Task task, Task abandon = {}) {
        ++handedOver;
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
    // order: a long conversation costs main one hand-off per few hundred messages, not one each.
    // With a feed, the tasks go back to it once run.
    std::vector<Task>* gathering = nullptr;
    class Gathered {
    public:
        explicit Gathered(Core& core, std::shared_ptr<StreamFeed> feed = nullptr) : core_(core), feed_(std::move(feed)) {
            core_.gathering = &tasks_;
        }
        // Destroyed under the lock.
        ~Gathered() {
            core_.gathering = nullptr;
            if (tasks_.size() == 1 && !feed_) {
                runtime::DispatchQueue::main().async(std::move(tasks_.front()));
            } else if (!tasks_.empty()) {
                runtime::DispatchQueue::main().async([tasks = std::move(tasks_), feed = std::move(feed_)]() mutable {
                    for (auto& task : tasks) task();
                    if (feed) feed->giveBack(std::move(tasks));
                });
            }
        }
        Gathered(const Gathered&) = delete;
        Gathered& operator=(const Gathered&) = delete;

    private:
        Core& core_;
        std::shared_ptr<StreamFeed> feed_;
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
    void applyWhole(const Path& at, const JsonText& value, std::vector<StreamMirror::Child> children, StreamFeed& feed);
    void applyChild(const Path& at, const Path& relative, const JsonText& value);
    void onStreamEvent(const Path& at, foundation::ServerSentEvent event, StreamFeed& feed);

    void cancelStreamLocked(const Path& at, const DatabaseError& error) {
        for (auto& observer : observersAtLocked(at)) {
            observer->active = false;
            observers.erase(observer->id);
            if (observer->cancel) deliverLocked([cancel = observer->cancel, error] { cancel(error); });
        }
        streams.erase(at);
    }

    // Reads that waited longer than their time-out give up, whether they wait in line or (from
    // 0) are the one in flight. Only the worker calls it (also from inside a transfer). The
    // queue is walked only while a read waits, so a long run of writes costs nothing.
    void expireReadsLocked(std::size_t from) {
        if (readsWaiting == 0) return;
        auto now = Clock::now();
        for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(from); it != requests.end();) {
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

    // The same, at most every 20 ms (between requests and during a transfer).
    void expireReadsNowAndThenLocked(std::size_t from) {
        auto now = Clock::now();
        if (now < nextExpiryCheck) return;
        nextExpiryCheck = now + std::chrono::milliseconds(20);
        expireReadsLocked(from);
    }

    // The worker: sends the requests one at a time, in order.
    void run();
    bool perform(CURL* easy, const Request& request, double timeoutSeconds, long& status, std::string& body);
    void finishLocked(Request request, long status, const std::string& body);
};

}  // namespace platform::database::detail
