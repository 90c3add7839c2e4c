#pragma once
// The JSON text of one value of the database tree (a snapshot node, TreeNode.hpp), as replies
// and event streams send it. Rules:
// - Made once, however many streams and replies send it, and counted once against the
//   server's budget (SendBudget.hpp) while any of them holds it.
// - A leaf's text is the node's own: nothing is copied. An object's is made by make(), outside
//   every lock of the server, on whichever thread calls it first; a second caller waits for it.
// - Every function is safe from any thread; text() only once ready() has been seen true.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/database/TreeNode.hpp"
#include "service/SendBudget.hpp"

namespace service {

using platform::database::detail::NodeRef;

class ValueText {
public:
    // `node` null: the text is "null".
    ValueText(NodeRef node, SendBudget::Lease lease);
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;

    std::size_t size() const { return size_; }
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    const std::string& text() const;
    // Makes the text here unless it is made already, or waits while another thread makes it.
    void make();
    // Runs `wake` once the text is ready: here and now when it is, else on the thread that makes it.
    void whenReady(std::function<void()> wake);
    // True the first time only: who asks first hands make() to a thread.
    bool claim() { return !claimed_.exchange(true); }
    // Whether this is the text of `node` (and not of another that took its place in memory).
    bool isTextOf(const NodeRef& node) const;

private:
    const std::weak_ptr<const platform::database::detail::TreeNode> source_;
    const std::size_t size_;
    const SendBudget::Lease lease_;
    const bool nothing_;  // the text is "null"
    const NodeRef leaf_;  // a leaf's text is its own
    NodeRef object_;      // an object, until its text is made
    std::string made_;    // an object's text
    mutable std::mutex mutex_;
    std::condition_variable madeCondition_;
    bool making_ = false;
    std::atomic<bool> ready_{false};
    std::atomic<bool> claimed_{false};
    std::vector<std::function<void()>> waiting_;
};

}  // namespace service
