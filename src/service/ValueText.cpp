/*
 * Holds one value's JSON text, ready from the start for null or a leaf and written out on demand
 * for an object. The first caller of make() does the work while later ones wait on the condition,
 * and callbacks left with whenReady() run afterwards on the maker's thread.
 */
#include "service/ValueText.hpp"

namespace service {

namespace {
const std::string& nullText() {
    static const std::string text = "null";
    return text;
}
}  // namespace

ValueText::ValueText(NodeRef node, SendBudget::Lease lease)
    : source_(node), size_(node ? node->bytes() : nullText().size()), lease_(std::move(lease)), nothing_(!node),
      leaf_(node && node->isLeaf() ? node : nullptr), object_(node && !node->isLeaf() ? node : nullptr) {
    if (!object_) ready_.store(true, std::memory_order_release);
}

const std::string& ValueText::text() const {
    if (leaf_) return leaf_->text();
    return nothing_ ? nullText() : made_;
}

void ValueText::make() {
    NodeRef node;
    {
        std::unique_lock lock(mutex_);
        if (ready()) return;
        if (making_) {
            madeCondition_.wait(lock, [this] { return ready(); });
            return;
        }
        making_ = true;
        node = object_;
    }
    std::string text = node->jsonText();
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(mutex_);
        made_ = std::move(text);
        object_.reset();  // an older tree's nodes are not kept for it
        ready_.store(true, std::memory_order_release);
        // Taken out under the lock and run after it, so a callback may use this text again.
        // whenReady() checks under the same lock, so none is added too late to be run.
        waiting = std::move(waiting_);
        waiting_.clear();
    }
    madeCondition_.notify_all();
    for (auto& wake : waiting) wake();
}

void ValueText::whenReady(std::function<void()> wake) {
    {
        std::lock_guard lock(mutex_);
        if (!ready()) {
            waiting_.push_back(std::move(wake));
            return;
        }
    }
    wake();
}

bool ValueText::isTextOf(const NodeRef& node) const {
    // Neither owner before the other means the same control block, which the weak pointer keeps
    // from being reused even after the node is gone. A null node matches nothing, as an empty
    // pointer counts as expired.
    return !source_.owner_before(node) && !node.owner_before(source_) && !source_.expired();
}

}  // namespace service
