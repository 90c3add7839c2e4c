/*
 * Stores row heights as a uniform estimate plus a Fenwick tree of corrections, so a row's top is
 * row * estimate plus the corrections before it. setHeight records a height in known_ and passes
 * the change to the tree through add; top and rowAt read the sums back. rebuild derives the tree
 * from known_ again when the estimate changes or many rows arrive at once.
 */
#include "platform/ui/RowHeightIndex.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace platform::ui {

namespace {
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
// Gives the lowest set bit, which is how many rows node i covers: 12 gives 4, so node 12 sums rows
// 8 to 11.
inline std::size_t lowBit(std::size_t i) { return i & (~i + 1); }
}  // namespace

void RowHeightIndex::resize(int rows) {
    rows = std::max(0, rows);
    const int old = rows_;
    rows_ = rows;
    if (known_.empty()) return;
    const auto n = static_cast<std::size_t>(rows);
    if (rows <= old) {
        // A prefix of a Fenwick tree is the tree of the prefix.
        known_.resize(n);
        tree_.resize(n + 1);
        return;
    }
    known_.resize(n, kUnknown);
    // Going node by node costs two prefix walks per new row, so a larger jump takes the linear
    // rebuild.
    if (rows - old > 64) {
        rebuild();
        return;
    }
    // Each new node covers (i - lowbit(i), i]; the new rows themselves add nothing.
    tree_.resize(n + 1, 0.0);
    // Ascending order matters: node i reads sums from lower nodes, which must be ready.
    for (auto i = static_cast<std::size_t>(old) + 1; i <= n; ++i)
        tree_[i] = deltaBefore(static_cast<int>(i - 1)) - deltaBefore(static_cast<int>(i - lowBit(i)));
}

void RowHeightIndex::setEstimate(double estimate) {
    if (estimate <= 0) estimate = 1;
    if (estimate == estimate_) return;
    estimate_ = estimate;
    if (!known_.empty()) rebuild();
}

void RowHeightIndex::setHeight(int row, double height) {
    // The negated test also refuses NaN, which marks an unmeasured row in known_.
    if (row < 0 || row >= rows_ || !(height >= 0)) return;
    if (known_.empty()) {
        if (height == estimate_) return;  // nothing to remember yet
        known_.assign(static_cast<std::size_t>(rows_), kUnknown);
        tree_.assign(static_cast<std::size_t>(rows_) + 1, 0.0);
    }
    double& slot = known_[static_cast<std::size_t>(row)];
    // Only the change enters the tree: at estimate 44, going from 50 to 60 adds 16 - 6 = 10.
    double before = std::isnan(slot) ? 0 : slot - estimate_;
    slot = height;
    add(row, (height - estimate_) - before);
}

std::optional<double> RowHeightIndex::knownHeight(int row) const {
    if (row < 0 || row >= rows_ || known_.empty()) return std::nullopt;
    double h = known_[static_cast<std::size_t>(row)];
    if (std::isnan(h)) return std::nullopt;
    return h;
}

double RowHeightIndex::top(int row) const {
    row = std::clamp(row, 0, rows_);
    return row * estimate_ + deltaBefore(row);
}

int RowHeightIndex::rowAt(double y) const {
    if (rows_ <= 0 || y <= 0) return 0;
    if (known_.empty()) return std::min(rows_ - 1, static_cast<int>(std::floor(y / estimate_)));
    // Descend the tree: the largest count of leading rows that end at or above y. Heights are
    // never negative, so the running sums grow with the count.
    std::size_t pos = 0;
    double sum = 0;
    const auto n = static_cast<std::size_t>(rows_);
    // With four rows, row 0 at 60 and the rest at 44, y = 110 rejects 4 rows (192), accepts 2
    // (104), rejects 3 (148) and gives row 2.
    for (std::size_t step = std::bit_floor(n); step > 0; step >>= 1) {
        std::size_t next = pos + step;
        if (next > n) continue;
        double candidate = sum + static_cast<double>(step) * estimate_ + tree_[next];
        if (candidate <= y) {
            pos = next;
            sum = candidate;
        }
    }
    return std::min(rows_ - 1, static_cast<int>(pos));
}

void RowHeightIndex::rebuild() {
    const auto n = static_cast<std::size_t>(rows_);
    tree_.assign(n + 1, 0.0);
    // Children have lower numbers than their parent, so a node's sum is complete when it is passed
    // up.
    for (std::size_t i = 1; i <= n; ++i) {
        double h = known_[i - 1];
        if (!std::isnan(h)) tree_[i] += h - estimate_;
        std::size_t parent = i + lowBit(i);
        if (parent <= n) tree_[parent] += tree_[i];
    }
}

void RowHeightIndex::add(int row, double delta) {
    if (delta == 0) return;
    for (auto i = static_cast<std::size_t>(row) + 1; i < tree_.size(); i += lowBit(i)) tree_[i] += delta;
}

double RowHeightIndex::deltaBefore(int row) const {
    double sum = 0;
    for (auto i = static_cast<std::size_t>(std::max(0, row)); i > 0 && !tree_.empty(); i -= lowBit(i)) sum += tree_[i];
    return sum;
}

}  // namespace platform::ui
