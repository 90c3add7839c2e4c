#pragma once
// A row of segments, each with a title, one of them selected (or none, -1). Setting the
// selection in code sends nothing; a user's choice of another segment sends valueChanged.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.hpp"

namespace platform::ui {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    SegmentedControl() = default;
    explicit SegmentedControl(std::vector<std::string> titles);

    int numberOfSegments() const { return static_cast<int>(titles_.size()); }
    // Titles for segments that do not exist are ignored.
    void setTitle(std::optional<std::string> title, int segment);
    std::optional<std::string> titleForSegment(int segment) const;
    void insertSegment(std::string title, int at);
    void removeAllSegments();

    int selectedSegmentIndex() const { return selected_; }
    // Out of range means none.
    void setSelectedSegmentIndex(int index);
    void setEnabled(bool enabled, int segment);
    bool isEnabledForSegment(int segment) const;

    void describe(ElementInfo& info) const override;

private:
    std::vector<std::optional<std::string>> titles_;
    std::vector<bool> enabled_;
    int selected_ = kNoSegment;
};

}  // namespace platform::ui
