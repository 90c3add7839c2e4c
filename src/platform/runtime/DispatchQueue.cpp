#include "platform/runtime/DispatchQueue.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <vector>

#include <pthread.h>

namespace platform::runtime {

namespace {
class MainQueue final : public DispatchQueue {
public:
    void async(Task task) override { RunLoop::main().post(std::move(task)); }
    void asyncAfter(double seconds, Task task) override { RunLoop::main().postAfter(seconds, std::move(task)); }
    bool isCurrent() const override { return RunLoop::main().isCurrentThread(); }
    const std::string& label() const override { return label_; }

private:
    std::string label_ = "main";
};
}  // namespace

DispatchQueue& DispatchQueue::main() {
    // Never destroyed: a background queue may still hand work over while the process ends.
    static MainQueue* const queue = new MainQueue;
    return *queue;
}

struct SerialQueue::State {
    using TimePoint = std::chrono::steady_clock::time_point;

    State(std::shared_ptr<QueueEventSource> source, std::string name) : source(std::move(source)), name(std::move(name)) {}

    // Moves delayed work that has come due to the end of the queue, earliest first.
    void takeDueLocked(TimePoint now) {
        while (!delayed.empty() && delayed.begin()->first <= now) {
            tasks.push_back(std::move(delayed.begin()->second));
            delayed.erase(delayed.begin());
        }
    }

    const std::shared_ptr<QueueEventSource> source;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::multimap<TimePoint, Task> delayed;  // the one timer: equal deadlines keep their order
    std::size_t running = 0;
    bool stopping = false;

    const std::string name;  // the thread's, for a profile or a debugger
    std::mutex startMutex;
    bool started = false;
    std::thread thread;  // taken by the destructor
    std::atomic<std::thread::id> threadId{};
};

struct SerialQueue::Holding {
    std::mutex mutex;
    bool holding = false;
    std::vector<std::weak_ptr<State>> held;
};

SerialQueue::Holding& SerialQueue::holding() {
    // Never destroyed: a queue may be made or go while the process ends.
    static auto* h = new Holding;
    return *h;
}

void SerialQueue::holdNewThreads() {
    auto& h = holding();
    std::lock_guard lock(h.mutex);
    h.holding = true;
}

void SerialQueue::startHeldThreads() {
    std::vector<std::weak_ptr<State>> held;
    {
        auto& h = holding();
        std::lock_guard lock(h.mutex);
        h.holding = false;
        held.swap(h.held);
    }
    for (auto& weak : held)
        if (auto state = weak.lock()) start(state);
}

void SerialQueue::start(const std::shared_ptr<State>& state) {
    std::lock_guard lock(state->startMutex);
    if (state->started) return;
    state->started = true;
    state->thread = std::thread([state] {
        state->threadId.store(std::this_thread::get_id());
        // Named after the queue, so a profile or a debugger tells the queues apart.
        pthread_setname_np(pthread_self(), state->name.c_str());
        loop(state);
    });
}

SerialQueue::SerialQueue(std::string label, std::shared_ptr<QueueEventSource> source)
    : label_(std::move(label)), state_(std::make_shared<State>(std::move(source), label_.substr(0, 15))) {
    {
        auto& h = holding();
        std::lock_guard lock(h.mutex);
        if (h.holding) {
            h.held.push_back(state_);
            return;
        }
    }
    start(state_);
}

SerialQueue::~SerialQueue() {
    start(state_);  // a held queue still runs what it was given
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (state_->source) state_->source->wake();
    std::thread thread;
    {
        std::lock_guard lock(state_->startMutex);
        thread = std::move(state_->thread);
    }
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();  // the thread holds the state; it drains and ends after this work
    else
        thread.join();
}

void SerialQueue::startIfHeld() { start(state_); }

void SerialQueue::async(Task task) {
    if (!task) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_all();
    if (state_->source) state_->source->wake();
}

void SerialQueue::asyncAfter(double seconds, Task task) {
    if (!task) return;
    if (!(seconds > 0)) return async(std::move(task));
    // Beyond a year is as good as never, and keeps the deadline's arithmetic in range.
    auto delay = std::chrono::duration<double>(std::min(seconds, 365.0 * 24 * 3600));
    auto due = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    {
        std::lock_guard lock(state_->mutex);
        state_->delayed.emplace(due, std::move(task));
    }
    state_->wake.notify_all();  // the timer may now be due sooner
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->threadId.load(); }

void SerialQueue::waitUntilIdle() {
    start(state_);
    std::unique_lock lock(state_->mutex);
    state_->wake.wait(lock, [&] { return state_->tasks.empty() && state_->running == 0; });
}

void SerialQueue::loop(const std::shared_ptr<State>& state) {
    State& s = *state;
    while (true) {
        Task task;
        {
            std::unique_lock lock(s.mutex);
            while (true) {
                s.takeDueLocked(std::chrono::steady_clock::now());
                if (!s.tasks.empty() || s.stopping || s.source) break;
                if (s.delayed.empty()) s.wake.wait(lock);
                else s.wake.wait_until(lock, s.delayed.begin()->first);
            }
            if (s.tasks.empty()) {
                if (s.stopping) return;  // everything queued has run; delayed work is dropped
                lock.unlock();
                s.source->waitForEvents();
                continue;
            }
            task = std::move(s.tasks.front());
            s.tasks.pop_front();
            ++s.running;
        }
        task();
        task = nullptr;
        {
            std::lock_guard lock(s.mutex);
            --s.running;
        }
        s.wake.notify_all();
    }
}

}  // namespace platform::runtime
