/*
 * Keeps titles and enabled flags in two parallel lists, with the selection as an index into them.
 * Insertion and clearing change both lists and the selection together, so the three stay in step.
 * An index outside the lists is ignored by the title and enabled setters, and reads as no title or
 * as disabled.
 */
#include "platform/ui/SegmentedControl.hpp"

#include <algorithm>

namespace platform::ui {

SegmentedControl::SegmentedControl(std::vector<std::string> titles) {
    for (auto& t : titles) {
        titles_.emplace_back(std::move(t));
        enabled_.push_back(true);
    }
}

void SegmentedControl::setTitle(std::optional<std::string> title, int segment) {
    if (segment < 0 || segment >= numberOfSegments()) return;
    titles_[static_cast<std::size_t>(segment)] = std::move(title);
}

std::optional<std::string> SegmentedControl::titleForSegment(int segment) const {
    if (segment < 0 || segment >= numberOfSegments()) return std::nullopt;
    return titles_[static_cast<std::size_t>(segment)];
}

void SegmentedControl::insertSegment(std::string title, int at) {
    // Positions past either end are clamped, so inserting at 10 among three segments appends.
    auto index = static_cast<std::size_t>(std::clamp(at, 0, numberOfSegments()));
    titles_.insert(titles_.begin() + static_cast<std::ptrdiff_t>(index), std::move(title));
    enabled_.insert(enabled_.begin() + static_cast<std::ptrdiff_t>(index), true);
    // The selection follows its segment: with 1 selected, inserting at 0 or 1 makes it 2, and
    // inserting at 2 leaves it. kNoSegment is below the smallest index and stays.
    if (selected_ >= static_cast<int>(index)) ++selected_;
}

void SegmentedControl::removeAllSegments() {
    titles_.clear();
    enabled_.clear();
    selected_ = kNoSegment;
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    selected_ = index >= 0 && index < numberOfSegments() ? index : kNoSegment;
}

void SegmentedControl::setEnabled(bool enabled, int segment) {
    if (segment >= 0 && segment < numberOfSegments()) enabled_[static_cast<std::size_t>(segment)] = enabled;
}

bool SegmentedControl::isEnabledForSegment(int segment) const {
    return segment >= 0 && segment < numberOfSegments() && enabled_[static_cast<std::size_t>(segment)];
}

void SegmentedControl::describe(ElementInfo& info) const {
    Control::describe(info);
    info.kind = "segmented";
    std::string joined;
    for (std::size_t i = 0; i < titles_.size(); ++i) {
        if (i) joined += "|";
        // An untitled segment leaves an empty place, so later titles keep their position: A, none,
        // C gives "A||C".
        joined += titles_[i].value_or("");
    }
    info.text = joined;
    info.set("selectedSegment", static_cast<std::int64_t>(selected_));
}

}  // namespace platform::ui
