#pragma once
// Shared by the back-end client's tests: a harness with the fake back end running and the
// application pointed at it, and a recorder for callbacks that arrive on other queues.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"

namespace backendtest {

// Collects the values a callback is called with, from any thread, with where it ran.
template <typename T>
class Calls {
public:
    void operator()(T value) {
        std::lock_guard lock(mutex_);
        values_.push_back(std::move(value));
        onMain_.push_back(platform::runtime::isMainThread());
        changed_.notify_all();
    }
    // Waits in real time, pumping nothing, until `count` calls arrived.
    bool waitFor(std::size_t count = 1, double seconds = 30) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return values_.size() >= count; });
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return values_.size();
    }
    T at(std::size_t i) const {
        std::lock_guard lock(mutex_);
        return values_.at(i);
    }
    bool anyOnMain() const {
        std::lock_guard lock(mutex_);
        for (bool b : onMain_)
            if (b) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<T> values_;
    std::vector<bool> onMain_;
};

// The value of the one call a request ended in: waits for it, then a little longer so that a
// second call would show, and checks that there was one and that it did not run on main.
template <typename T>
T onlyCall(const Calls<T>& calls) {
    EXPECT_TRUE(calls.waitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.count(), 1u);
    EXPECT_FALSE(calls.anyOnMain());
    return calls.count() ? calls.at(0) : T{};
}

class BackendTest : public testsupport::Harness {
protected:
    BackendTest() {
        EXPECT_TRUE(backend.start());
        backend.useForApplication();
    }

    devbackend::FakeBackend backend;
};

}  // namespace backendtest
