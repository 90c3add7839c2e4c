#pragma once
// How a network stream keeps the main queue from filling (internal to the stand-in). Events a
// stream hands to the main queue wait there as parsed trees. A stream bringing many at once (a
// long conversation) waits now and then until main has taken what it handed over before, so
// that no more than two rounds wait at any time however many there are. A stream being closed
// stops waiting: closing is what lets main, which closes streams, wait for the stream's thread.
// The tasks main has run come back to be let go of on the stream's thread, where their values
// were made: memory goes back to the allocator of the thread that took it, instead of the two
// threads contending for it (measured: a third less CPU on each side for a long conversation).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::database::detail {

class StreamFeed : public std::enable_shared_from_this<StreamFeed> {
public:
    static constexpr std::uint64_t kRound = 256;

    // On the stream's thread, outside the transport's lock: `total` counts every task handed to
    // main so far. After each round, marks it on the main queue and waits until main has reached
    // the mark of the round before.
    void handedOver(std::uint64_t total);
    // Any thread: the stream is going; no wait lasts beyond this.
    void close();
    bool closing() const;

    // Main: tasks it has run, for the stream's thread to let go of.
    void giveBack(std::vector<std::function<void()>> spent);
    // The stream's thread: lets go of what main gave back.
    void releaseSpent();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t posted_ = 0, reached_ = 0;
    bool closing_ = false;
    std::uint64_t roundStart_ = 0;  // the stream's thread only
    std::mutex spentMutex_;
    std::vector<std::function<void()>> spent_;
};

}  // namespace platform::database::detail
