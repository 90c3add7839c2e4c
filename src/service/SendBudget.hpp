#pragma once
// What a server holds for its clients, the bodies it reads and handles, its replies and its
// event streams together, against one cap (HttpServer.hpp). Rules:
// - Bytes are counted by leases, given back when the lease goes; a text that several streams
//   and replies share is counted once, by the one lease it holds.
// - take() always counts (memory that exists already, or an event a stream must get);
//   tryTake() refuses what would take the total past the cap, unless nothing is counted yet,
//   so that one value larger than the cap can still go alone, or it is small (under 1/2048 of
//   the cap: 64 KB of 128 MB), so that small requests are answered while large ones wait.
//   What is small is counted all the same: whoever holds the budget keeps the total near the
//   cap by other means (the HTTP server cuts clients that do not take their answers).
// - A lease may grow and shrink with what it stands for (a body as it arrives).
// - A copy of a budget is the same budget; every function is safe from any thread.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace service {

class SendBudget {
public:
    explicit SendBudget(std::size_t cap);

    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        std::size_t bytes() const { return bytes_; }
        // Counts `bytes` from now on, more or less than before (nothing for an empty lease).
        void resize(std::size_t bytes);

    private:
        friend class SendBudget;
        Lease(std::shared_ptr<std::atomic<std::size_t>> used, std::size_t bytes) : used_(std::move(used)), bytes_(bytes) {}
        void giveBack();
        std::shared_ptr<std::atomic<std::size_t>> used_;
        std::size_t bytes_ = 0;
    };

    Lease take(std::size_t bytes);
    std::optional<Lease> tryTake(std::size_t bytes);
    // Whether tryTake() would take `bytes` now.
    bool fits(std::size_t bytes) const;
    // Whether more than the cap is counted.
    bool over() const { return used() > cap_; }
    std::size_t used() const { return used_->load(std::memory_order_relaxed); }
    std::size_t cap() const { return cap_; }
    // What tryTake() always takes: less than this.
    std::size_t small() const { return cap_ / 2048; }

private:
    std::size_t cap_;
    std::shared_ptr<std::atomic<std::size_t>> used_;
};

}  // namespace service
