/*
 * Connects libcurl's multi interface to the main run loop. libcurl says through onSocket which
 * sockets to watch and through onTimeout when it wants to be called; the loop's sources then lead
 * back into action(), which lets libcurl work and ends in finish(), where queued removals, queued
 * additions, refusals and ended transfers are settled. One timerfd serves both libcurl's time-out
 * and the timers of after(). The depth counter inCurl decides whether add() and remove() act at
 * once or leave their work for finish().
 */
#include "platform/foundation/LoopCurl.hpp"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::foundation {

using SteadyClock = std::chrono::steady_clock;

struct LoopCurl::State {
    CURLM* multi = nullptr;
    int timerFd = -1;
    std::uint64_t timerSource = 0;
    std::map<curl_socket_t, std::uint64_t> sockets;  // socket -> the loop's descriptor source
    std::map<CURL*, Done> transfers;
    std::optional<SteadyClock::time_point> curlDue;  // libcurl's own time-out
    struct Timer {
        std::uint64_t id;
        std::function<void()> task;
    };
    // Sorted by due time, so begin() is the next one to run; timers due at the same instant keep
    // the order in which they were added.
    std::multimap<SteadyClock::time_point, Timer> timers;
    // Timers and set-up tasks draw on the same counter, so cancel() can look for an id in both. It
    // starts at 1 because afterSetUp() answers 0 for a task that has already run.
    std::uint64_t nextTimer = 1;
    bool libraryReady = false;
    std::deque<Timer> setUpTasks;  // wait for libraryReady
    int inCurl = 0;  // depth of calls into libcurl: callbacks may be running
    // What was asked for while callbacks ran, done once libcurl returns.
    std::vector<std::pair<CURL*, std::function<void()>>> removals;
    struct Waiting {
        CURL* easy;
        Done done;
    };
    std::vector<Waiting> adds;
    // Handles libcurl refused, their `done` still to run (with `result`).
    struct Refused {
        CURL* easy;
        Done done;
        CURLcode result;
    };
    std::deque<Refused> refused;

    static runtime::RunLoop& loop() { return runtime::RunLoop::main(); }

    void startMulti() {
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &State::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &State::onTimeout);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }

    // Main: the library is set up; what waited for it runs, in order.
    void becomeReady() {
        // Both the work posted by the constructor's callback and drive() may get here; whichever
        // comes second finds everything done.
        if (libraryReady) return;
        libraryReady = true;
        startMulti();
        while (!setUpTasks.empty()) {
            auto task = std::move(setUpTasks.front().task);
            // Taken off the queue before it runs, so a cancel() made by the task changes only the
            // tasks still waiting.
            setUpTasks.pop_front();
            task();  // may cancel the next ones
        }
    }

    // The way into libcurl from the loop's sources and from add(). While inCurl is raised,
    // callbacks that call add() or remove() only queue their work; finish() must therefore come
    // after the counter is lowered again.
    void action(curl_socket_t socket, int mask) {
        int running = 0;
        ++inCurl;
        curl_multi_socket_action(multi, socket, mask, &running);
        --inCurl;
        finish();
    }

    // Hands the transfer to libcurl, or keeps it to be told of the refusal (from finish()).
    void start(CURL* easy, Done done) {
        // A handle already running here is refused before libcurl is asked, so the `done` of the
        // running transfer is not overwritten.
        const CURLMcode code = transfers.count(easy) ? CURLM_ADDED_ALREADY : curl_multi_add_handle(multi, easy);
        if (code == CURLM_OK) {
            transfers[easy] = std::move(done);
            return;
        }
        refused.push_back(Refused{easy, std::move(done), code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT});
    }

    // Once libcurl has returned: lets go of the handles removed meanwhile, starts the transfers
    // added meanwhile, and hands refused and ended transfers to their `done`, each once (a
    // `done` may add or remove transfers: everything is looked at again after it).
    void finish() {
        // Still inside an outer call into libcurl: the outer action() or finish() settles the
        // queues when that call returns.
        if (inCurl > 0) return;
        while (true) {
            while (!removals.empty()) {
                auto [easy, release] = std::move(removals.front());
                // The entry leaves the list before `release` runs: `release` may start a transfer,
                // which comes back into finish() and would otherwise handle the same entry twice.
                removals.erase(removals.begin());
                curl_multi_remove_handle(multi, easy);
                if (release) release();
            }
            if (!adds.empty()) {
                for (auto& waiting : std::exchange(adds, {})) start(waiting.easy, std::move(waiting.done));
                int running = 0;
                ++inCurl;
                // Gives the transfers just added their first turn now. Their callbacks may have
                // queued more work, hence another round from the top.
                curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
                --inCurl;
                continue;
            }
            if (!refused.empty()) {
                Refused one = std::move(refused.front());
                refused.pop_front();
                if (one.done) one.done(one.result);
                continue;
            }
            int queued = 0;
            CURLMsg* message = curl_multi_info_read(multi, &queued);
            if (!message) return;
            if (message->msg != CURLMSG_DONE) continue;
            // The message belongs to libcurl and does not survive curl_multi_remove_handle, so the
            // handle and the result are copied out first.
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            auto it = transfers.find(easy);
            // `done` is moved out and the handle released before it is called, so it may free the
            // handle or add it again. A transfer no longer in the map ends with an empty `done`,
            // which is skipped.
            Done done = it == transfers.end() ? Done{} : std::move(it->second);
            if (it != transfers.end()) transfers.erase(it);
            curl_multi_remove_handle(multi, easy);
            if (done) done(result);
        }
    }

    // Sets the timerfd to the earlier of libcurl's time-out and the first timer; with neither, the
    // zeroed spec disarms it. The time is absolute, which works because steady_clock reads
    // CLOCK_MONOTONIC on Linux. A due time of 12.5 s becomes tv_sec 12 and tv_nsec 500000000.
    void rearm() {
        std::optional<SteadyClock::time_point> next = curlDue;
        if (!timers.empty() && (!next || timers.begin()->first < *next)) next = timers.begin()->first;
        itimerspec spec{};
        if (next) {
            auto since = next->time_since_epoch();
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
            spec.it_value.tv_sec = seconds.count();
            spec.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
            if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;  // 0 disarms
        }
        timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
    }

    void onTimer() {
        std::uint64_t expirations;
        // Reading clears the descriptor's readiness; without it the loop would be woken again at
        // once. The descriptor is non-blocking, so a read with nothing expired returns
        // immediately.
        [[maybe_unused]] auto read = ::read(timerFd, &expirations, sizeof expirations);
        const auto now = SteadyClock::now();
        if (curlDue && *curlDue <= now) {
            // Cleared before the call, because libcurl may set its next time-out through onTimeout
            // during it, and clearing afterwards would lose that one.
            curlDue.reset();
            action(CURL_SOCKET_TIMEOUT, 0);
        }
        // `now` is read once, so a task that schedules itself for a later time waits for another
        // turn instead of holding the loop here. Each timer is erased before its task runs, which
        // leaves the task free to add or cancel timers.
        while (!timers.empty() && timers.begin()->first <= now) {
            auto task = std::move(timers.begin()->second.task);
            timers.erase(timers.begin());
            task();
        }
        rearm();
    }

    // libcurl's request to watch, change or drop a socket. CURL_POLL_INOUT has both the IN and the
    // OUT bit, so it becomes POLLIN | POLLOUT.
    static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
        auto* self = static_cast<State*>(user);
        auto known = self->sockets.find(socket);
        if (what == CURL_POLL_REMOVE) {
            if (known != self->sockets.end()) {
                loop().removeDescriptor(known->second);
                self->sockets.erase(known);
            }
            return 0;
        }
        const short events = static_cast<short>((what & CURL_POLL_IN ? POLLIN : 0) | (what & CURL_POLL_OUT ? POLLOUT : 0));
        if (known != self->sockets.end()) {
            loop().setDescriptorEvents(known->second, events);
            return 0;
        }
        self->sockets[socket] = loop().addDescriptor(socket, events, [self, socket](short revents) {
            int mask = 0;
            // A hang-up is passed on as readable, so that libcurl reads and finds the end of the
            // connection itself.
            if (revents & (POLLIN | POLLHUP)) mask |= CURL_CSELECT_IN;
            if (revents & POLLOUT) mask |= CURL_CSELECT_OUT;
            if (revents & POLLERR) mask |= CURL_CSELECT_ERR;
            self->action(socket, mask);
        });
        return 0;
    }

    // A negative `ms` means libcurl wants no time-out. Zero means as soon as possible: the timerfd
    // is armed for now, and libcurl is called from the loop rather than from inside its own
    // callback.
    static int onTimeout(CURLM*, long ms, void* user) {
        auto* self = static_cast<State*>(user);
        if (ms < 0) self->curlDue.reset();
        else self->curlDue = SteadyClock::now() + std::chrono::milliseconds(ms);
        self->rearm();
        return 0;
    }
};

LoopCurl::LoopCurl() : state_(std::make_shared<State>()) {
    auto* state = state_.get();
    if (URLSession::prepareLibrary()) {
        state->libraryReady = true;
        state->startMulti();
    } else {
        // The callback may come on another thread, so it only posts to the main loop. The weak
        // pointer makes it do nothing once the LoopCurl is gone.
        URLSession::whenLibrarySetUp([weak = std::weak_ptr<State>(state_)] {
            State::loop().post([weak] {
                if (auto state = weak.lock()) state->becomeReady();
            });
        });
    }
    state->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // The source holds a bare pointer to the state, so the destructor removes it before the state
    // goes.
    state->timerSource = State::loop().addDescriptor(state->timerFd, POLLIN, [state](short) { state->onTimer(); });
}

LoopCurl::~LoopCurl() {
    auto* state = state_.get();
    State::loop().removeDescriptor(state->timerSource);
    // Handles leave before curl_multi_cleanup below, and the socket sources go before the state
    // their callbacks point to.
    for (auto& [easy, done] : state->transfers) curl_multi_remove_handle(state->multi, easy);
    for (auto& [easy, release] : state->removals) {
        curl_multi_remove_handle(state->multi, easy);
        if (release) release();
    }
    // Transfers still waiting to start, and refusals not yet told, end untold.
    for (auto& [socket, source] : state->sockets) State::loop().removeDescriptor(source);
    if (state->multi) curl_multi_cleanup(state->multi);
    close(state->timerFd);
}

bool LoopCurl::ready() const { return state_->libraryReady; }

std::uint64_t LoopCurl::afterSetUp(std::function<void()> task) {
    if (state_->libraryReady) {
        task();
        return 0;
    }
    const std::uint64_t id = state_->nextTimer++;
    state_->setUpTasks.push_back(State::Timer{id, std::move(task)});
    return id;
}

void LoopCurl::add(CURL* easy, Done done) {
    if (state_->inCurl > 0) {
        // libcurl refuses handles from inside its callbacks: this one starts once it returns.
        state_->adds.push_back(State::Waiting{easy, std::move(done)});
        return;
    }
    state_->start(easy, std::move(done));
    // Sent now, from the caller: no wait for the loop's next turn (a refusal is told here too).
    state_->action(CURL_SOCKET_TIMEOUT, 0);
}

// The handle may be running, waiting to start or refused but not yet told; its `done` is dropped
// from all three places first, so nothing can call it afterwards.
void LoopCurl::remove(CURL* easy, std::function<void()> release) {
    state_->transfers.erase(easy);
    std::erase_if(state_->adds, [easy](const State::Waiting& waiting) { return waiting.easy == easy; });
    std::erase_if(state_->refused, [easy](const State::Refused& refused) { return refused.easy == easy; });
    if (state_->inCurl > 0) {
        state_->removals.emplace_back(easy, std::move(release));
        return;
    }
    curl_multi_remove_handle(state_->multi, easy);
    if (release) release();
}

// Zero, negative and NaN delays all become "due now", yet the task still runs from onTimer(), not
// inside this call. Rearming is needed since the new timer may be the earliest.
std::uint64_t LoopCurl::after(double seconds, std::function<void()> task) {
    const std::uint64_t id = state_->nextTimer++;
    auto due = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    state_->timers.emplace(due, State::Timer{id, std::move(task)});
    state_->rearm();
    return id;
}

// The timers are sorted by time, not by id, hence the scan. An id that has already run, or 0,
// matches nothing and is ignored.
void LoopCurl::cancel(std::uint64_t id) {
    for (auto it = state_->timers.begin(); it != state_->timers.end(); ++it) {
        if (it->second.id == id) {
            state_->timers.erase(it);
            state_->rearm();
            return;
        }
    }
    auto& waiting = state_->setUpTasks;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [id](const State::Timer& t) { return t.id == id; }),
                  waiting.end());
}

void LoopCurl::drive(double seconds) {
    if (!state_->libraryReady) {
        URLSession::setUpLibrary();
        // Called directly because runDescriptors() does not run posted work, which is where the
        // constructor's callback leaves its own call.
        state_->becomeReady();
    }
    State::loop().runDescriptors(seconds);
}

}  // namespace platform::foundation
