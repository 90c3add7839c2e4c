/*
 * Shares one text among those who ask for the same node, through a map of weak pointers that keeps
 * no text alive itself. get() finds or creates the entry and counts its bytes; makeSoon() then has
 * the text written, here or on the queue.
 */
#include "service/ValueTexts.hpp"

#include <algorithm>

namespace service {

namespace {
// A text this small is made at once, wherever it is asked for.
constexpr std::size_t kMadeAtOnceBytes = 16u << 10;
constexpr std::size_t kFirstPrune = 64;
}  // namespace

ValueTexts::ValueTexts(SendBudget budget) : budget_(std::move(budget)), pruneAt_(kFirstPrune), maker_("service.texts") {}

std::shared_ptr<ValueText> ValueTexts::get(const NodeRef& node, bool mayRefuse) {
    const std::size_t size = node ? node->bytes() : 4;
    std::lock_guard lock(mutex_);
    if (node) {
        // The key is only an address, which a newer node may have reused, so isTextOf() confirms
        // the match.
        auto found = texts_.find(node.get());
        if (found != texts_.end())
            if (auto text = found->second.lock(); text && text->isTextOf(node)) return text;
    }
    std::optional<SendBudget::Lease> lease = mayRefuse ? budget_.tryTake(size) : budget_.take(size);
    if (!lease) return nullptr;
    auto text = std::make_shared<ValueText>(node, std::move(*lease));
    if (node) {
        texts_[node.get()] = text;
        if (texts_.size() >= pruneAt_) {
            std::erase_if(texts_, [](const auto& entry) { return entry.second.expired(); });
            // Doubling spreads the cost of the sweeps: 50 entries left put the next at 100, 10
            // left at 64.
            pruneAt_ = std::max(kFirstPrune, texts_.size() * 2);
        }
    }
    return text;
}

void ValueTexts::makeSoon(const std::shared_ptr<ValueText>& text) {
    if (text->ready()) return;
    if (text->size() <= kMadeAtOnceBytes) return text->make();
    if (text->claim()) maker_.async([text] { text->make(); });
}

}  // namespace service
