#include "platform/runtime/DispatchQueue.hpp"

#include <chrono>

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

SerialQueue::SerialQueue(std::string label, std::shared_ptr<QueueEventSource> source)
    : label_(std::move(label)), source_(std::move(source)) {
    thread_ = std::thread([this] { loop(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (source_) source_->wake();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();  // the last owner let go from inside its own work
        else
            thread_.join();
    }
}

void SerialQueue::async(Task task) {
    if (!task) return;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    if (source_) source_->wake();
}

void SerialQueue::asyncAfter(double seconds, Task task) {
    if (seconds <= 0) return async(std::move(task));
    // A short-lived timer thread keeps the queue's own order for everything else.
    std::thread([this, seconds, task = std::move(task)]() mutable {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        async(std::move(task));
    }).detach();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return tasks_.empty() && running_ == 0; });
}

void SerialQueue::loop() {
    while (true) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            if (!source_) wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                if (stopping_) return;  // everything queued has run
                lock.unlock();
                source_->waitForEvents();
                continue;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
            ++running_;
        }
        task();
        task = nullptr;
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        wake_.notify_all();
    }
}

}  // namespace platform::runtime
