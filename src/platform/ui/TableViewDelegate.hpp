#pragma once
// What a table tells, and asks of, its delegate: row and header heights, display and
// selection. Every method has the platform's default.
#include <memory>
#include <optional>

#include "platform/ui/ScrollView.hpp"

namespace platform::ui {

class TableView;
class TableViewCell;

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Absent: the table's rowHeight (automaticDimension: the cell's own height).
    virtual std::optional<double> heightForRowAt(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int /*section*/) { return nullptr; }
    virtual void willDisplay(TableView&, TableViewCell&, IndexPath) {}
    virtual void didEndDisplaying(TableView&, TableViewCell&, IndexPath) {}
    // Absent: the row is not selected.
    virtual std::optional<IndexPath> willSelectRowAt(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didSelectRowAt(TableView&, IndexPath) {}
    virtual void didDeselectRowAt(TableView&, IndexPath) {}
};

}  // namespace platform::ui
