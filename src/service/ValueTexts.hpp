#pragma once
// The texts of the database's values that replies and streams hold (ValueText.hpp), so that a
// value many of them send is made and held once. Rules:
// - get() finds the text of a node that a stream or reply holds still, or starts a new one,
//   counted against the budget; it takes no time in proportion to the value, so it may be
//   called under the database's lock.
// - makeSoon() makes a small text at once and hands a large one to a thread of its own, so
//   that neither the database's lock nor the server's thread waits for it.
// - Safe from any thread.
#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/runtime/DispatchQueue.hpp"
#include "service/SendBudget.hpp"
#include "service/ValueText.hpp"

namespace service {

class ValueTexts {
public:
    explicit ValueTexts(SendBudget budget);

    // The text of `node` (null: "null"). With `mayRefuse`, a new text the budget will not take
    // is refused (null).
    std::shared_ptr<ValueText> get(const NodeRef& node, bool mayRefuse);
    void makeSoon(const std::shared_ptr<ValueText>& text);

private:
    SendBudget budget_;
    std::mutex mutex_;
    std::unordered_map<const void*, std::weak_ptr<ValueText>> texts_;
    std::size_t pruneAt_;
    platform::runtime::SerialQueue maker_;
};

}  // namespace service
