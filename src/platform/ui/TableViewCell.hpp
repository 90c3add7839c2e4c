#pragma once
// One row of a table: a content view (where a cell's own views go), the optional standard
// labels, the selection state, and the reuse identifier under which the table queues it.
//
// Self-sizing: a table whose rowHeight is TableView::automaticDimension asks a fresh cell for
// sizeThatFits({width, 0}); the default measures the content views laid out at that width
// (the lowest bottom edge), so a cell that arranges its views in layoutSubviews sizes itself.
// Cells whose text wraps override sizeThatFits with their own measurement.
#include <memory>
#include <string>

#include "platform/ui/Label.hpp"
#include "platform/ui/View.hpp"

namespace platform::ui {

class TableViewCell : public View {
public:
    enum class SelectionStyle { none, blue, gray, defaultStyle };
    enum class AccessoryType { none, disclosureIndicator, detailButton, checkmark };

    explicit TableViewCell(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    // Made on first use, in the content view.
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();

    SelectionStyle selectionStyle = SelectionStyle::defaultStyle;
    AccessoryType accessoryType = AccessoryType::none;
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    virtual void prepareForReuse() {}

    // Storyboard prototypes run this once when they are built (the platform's awakeFromNib).
    virtual void awakeFromNib() {}

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void describe(ElementInfo& info) const override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    bool selected_ = false;
};

}  // namespace platform::ui
