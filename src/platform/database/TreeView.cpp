/*
 * Reads a database value through a handle that holds a tree node, a shared piece of parsed JSON,
 * or nothing. Steps downwards stay on nodes until they meet a leaf; there the leaf is parsed, and
 * further steps point into that parsed JSON without copying it. Ordering and comparison work on
 * the nodes where they can and fall back to JSON for the rest.
 */
#include "platform/database/TreeView.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

namespace platform::database::detail {

using nlohmann::json;

namespace {

bool numberCharacter(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'; }

// Two texts of values that differ can still be the same value only through how a number is
// written (1 and 1.0): when they first differ inside two numbers of different values, or
// outside any number, they are different values.
bool mayBeSameValueWrittenOtherwise(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const bool inA = at < a.size() && numberCharacter(a[at]);
    const bool inB = at < b.size() && numberCharacter(b[at]);
    // For {"a":1} and {"a":1.0} the texts part at '}' against '.', right after a shared digit, so
    // both sides count as being in a number.
    const bool afterNumber = at > 0 && numberCharacter(a[at - 1]);
    if (!(inA || afterNumber) || !(inB || afterNumber)) return false;
    // Going back to the start of the run compares whole numbers: 12 and 13 part at their second
    // digit but are read as 12 and 13.
    std::size_t start = at;
    while (start > 0 && numberCharacter(a[start - 1])) --start;
    auto number = [start](const std::string& text) {
        std::size_t end = start;
        while (end < text.size() && numberCharacter(text[end])) ++end;
        double value = 0;
        auto read = std::from_chars(text.data() + start, text.data() + end, value);
        return read.ec == std::errc() ? std::optional<double>(value) : std::nullopt;
    };
    const auto x = number(a), y = number(b);
    // Only two numbers that were both read and differ settle the matter. A run that cannot be
    // read, such as a lone "e" in a string or a number out of range, gives true and so leads the
    // caller to the full comparison.
    return !x || !y || *x == *y;
}

}  // namespace

bool TreeView::isObject() const { return node_ ? node_->isObject() : part_ && part_->is_object(); }

TreeView TreeView::opened() const {
    if (node_ && node_->isLeaf()) return TreeView(std::make_shared<const json>(node_->toJson()));
    return *this;
}

TreeView TreeView::child(const std::string& key) const {
    if (node_ && !node_->isLeaf()) return TreeView(node_->child(key));
    if (node_) return node_->isObject() ? opened().child(key) : TreeView();
    if (!part_ || !part_->is_object()) return TreeView();
    auto it = part_->find(key);
    if (it == part_->end() || it->is_null()) return TreeView();
    // This pointer refers to the child but shares ownership of the whole parsed document, which
    // therefore lives as long as a view into it does.
    return TreeView(std::shared_ptr<const json>(part_, &*it));
}

TreeView TreeView::at(const Path& path, std::size_t from) const {
    TreeView value = *this;
    for (std::size_t i = from; i < path.size() && value.exists(); ++i) {
        // An opened value is a part, and so are its children, so one path parses at most one leaf
        // however far it continues.
        if (value.node_ && value.node_->isLeaf()) value = value.opened();
        value = value.child(path[i]);
    }
    return value;
}

std::vector<std::string> TreeView::orderedKeys(const Path& orderBy) const {
    if (!node_ || node_->isLeaf()) {
        TreeView open = opened();
        return open.part_ ? detail::orderedKeys(*open.part_, orderBy) : std::vector<std::string>{};
    }
    std::vector<std::string> keys;
    keys.reserve(node_->childCount());
    if (orderBy.empty()) {
        node_->forEachChild([&](const std::string& key, const NodeRef&) { keys.push_back(key); });
        // Keys are held in text order; only integer-like ones move.
        if (!std::is_sorted(keys.begin(), keys.end(), keyLess)) std::stable_sort(keys.begin(), keys.end(), keyLess);
        return keys;
    }
    // `rows` holds bare pointers, so `values` must keep the JSON alive until the sort is done. The
    // pointer is null for a child with nothing at `orderBy`.
    std::vector<std::shared_ptr<const json>> values;
    std::vector<std::pair<const json*, std::string>> rows;
    values.reserve(node_->childCount());
    rows.reserve(node_->childCount());
    node_->forEachChild([&](const std::string& key, const NodeRef& child) {
        values.push_back(TreeView(child).at(orderBy).toJson());
        rows.emplace_back(values.back().get(), key);
    });
    sortByOrderValue(rows);
    for (auto& row : rows) keys.push_back(std::move(row.second));
    return keys;
}

std::shared_ptr<const json> TreeView::toJson() const {
    if (part_) return part_;
    return node_ ? std::make_shared<const json>(node_->toJson()) : nullptr;
}

NodeRef TreeView::node() const {
    if (node_ || !part_) return node_;
    return TreeNode::fromJson(*part_);
}

bool operator==(const TreeView& a, const TreeView& b) {
    if (!a.exists() || !b.exists()) return a.exists() == b.exists();
    if (a.node_ && b.node_) {
        if (a.node_ == b.node_) return true;
        if (!a.node_->isLeaf() && !b.node_->isLeaf()) {
            // The walk below indexes `left` by position, so the counts must be equal first.
            if (a.node_->childCount() != b.node_->childCount()) return false;
            std::vector<std::pair<const std::string*, const NodeRef*>> left;
            left.reserve(a.node_->childCount());
            a.node_->forEachChild([&](const std::string& key, const NodeRef& child) { left.emplace_back(&key, &child); });
            std::size_t i = 0;
            bool same = true;
            b.node_->forEachChild([&](const std::string& key, const NodeRef& child) {
                // Children are paired by position, which relies on both nodes giving their keys in
                // the same order. The walk is not cut short, but once `same` is false the
                // remaining children are no longer compared.
                same = same && *left[i].first == key && TreeView(*left[i].second) == TreeView(child);
                ++i;
            });
            return same;
        }
        if (a.node_->isLeaf() && b.node_->isLeaf()) {
            if (a.node_->text() == b.node_->text()) return true;
            if (!mayBeSameValueWrittenOtherwise(a.node_->text(), b.node_->text())) return false;
        }
    }
    // What arrives here is a part on either side, a leaf against an inner node, or two leaves
    // whose texts differ but may mean the same.
    return *a.toJson() == *b.toJson();
}

}  // namespace platform::database::detail
