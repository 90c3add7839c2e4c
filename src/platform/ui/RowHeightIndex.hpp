#pragma once
// The heights of a table section's rows: the heights measured so far, every other row at the
// estimate. Answers where a row starts and which row holds a point in logarithmic time (a
// Fenwick tree over each known height's difference from the estimate), and keeps what it
// knows when the row count changes, so a reload of a long table of varied rows keeps its
// content height and its visible rows.
//
// A section whose rows all measure the estimate allocates nothing.
#include <cstddef>
#include <optional>
#include <vector>

namespace platform::ui {

class RowHeightIndex {
public:
    explicit RowHeightIndex(double estimate = 44) : estimate_(estimate > 0 ? estimate : 1) {}

    int rows() const { return rows_; }
    double estimate() const { return estimate_; }
    // Rows below `rows` keep their known heights; new rows start at the estimate.
    void resize(int rows);
    // Unknown rows then count with the new estimate (a rebuild, once per change).
    void setEstimate(double estimate);
    void setHeight(int row, double height);
    std::optional<double> knownHeight(int row) const;
    // The row's height: known, else the estimate.
    double height(int row) const { return knownHeight(row).value_or(estimate_); }

    // The sum of the heights of the rows before `row` (0 ≤ row ≤ rows()).
    double top(int row) const;
    double total() const { return top(rows_); }
    // The row whose span holds y (rows before it end at or above y), clamped to the rows;
    // 0 for an empty section.
    int rowAt(double y) const;

private:
    void rebuild();
    void add(int row, double delta);
    double deltaBefore(int row) const;

    double estimate_;
    int rows_ = 0;
    // Allocated on the first height that differs from the estimate.
    std::vector<double> known_;  // NaN: not measured
    std::vector<double> tree_;   // 1-based Fenwick tree of (known - estimate), 0 for unknown
};

}  // namespace platform::ui
