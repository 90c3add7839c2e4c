/*
 * Counts bytes against a cap in one atomic total, which a budget, its copies and its leases share.
 * Taking adds to the total and returns a lease, which subtracts what it still counts when it is
 * destroyed or assigned over. A lease holds the counter itself, so it may outlive the budget.
 */
#include "service/SendBudget.hpp"

#include <utility>

namespace service {

SendBudget::SendBudget(std::size_t cap) : cap_(cap), used_(std::make_shared<std::atomic<std::size_t>>(0)) {}

// The source is left with no counter and zero bytes, so its destructor gives nothing back and the
// bytes are subtracted once.
SendBudget::Lease::Lease(Lease&& other) noexcept
    : used_(std::move(other.used_)), bytes_(std::exchange(other.bytes_, 0)) {}

SendBudget::Lease& SendBudget::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        giveBack();
        used_ = std::move(other.used_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

SendBudget::Lease::~Lease() { giveBack(); }

void SendBudget::Lease::giveBack() {
    if (used_ && bytes_) used_->fetch_sub(bytes_, std::memory_order_relaxed);
    used_.reset();
    bytes_ = 0;
}

void SendBudget::Lease::resize(std::size_t bytes) {
    if (!used_ || bytes == bytes_) return;
    if (bytes > bytes_) used_->fetch_add(bytes - bytes_, std::memory_order_relaxed);
    else used_->fetch_sub(bytes_ - bytes, std::memory_order_relaxed);
    bytes_ = bytes;
}

SendBudget::Lease SendBudget::take(std::size_t bytes) {
    used_->fetch_add(bytes, std::memory_order_relaxed);
    return Lease(used_, bytes);
}

bool SendBudget::fits(std::size_t bytes) const {
    const std::size_t now = used();
    return bytes < small() || now == 0 || now + bytes <= cap_;
}

std::optional<SendBudget::Lease> SendBudget::tryTake(std::size_t bytes) {
    if (bytes < small()) return take(bytes);
    std::size_t now = used_->load(std::memory_order_relaxed);
    // A failed exchange reloads `now`, so the cap is checked again against the newest total and
    // two threads cannot both take the same last room.
    do {
        if (now > 0 && now + bytes > cap_) return std::nullopt;
    } while (!used_->compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return Lease(used_, bytes);
}

}  // namespace service
