/*
 * Builds a row's view tree lazily and measures it by laying it out. The content view exists from
 * construction but joins the cell only when a label is first asked for or at the first layout.
 * Measuring runs that same layout at the asked width, so an overridden layoutSubviews also decides
 * the height.
 */
#include "platform/ui/TableViewCell.hpp"

#include <algorithm>

namespace platform::ui {

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<View>(bounds());
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>(Rect{15, 0, bounds().width() - 30, bounds().height()});
        if (!contentView_->superview()) addSubview(contentView_);
        contentView_->addSubview(textLabel_);
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>(Rect{15, bounds().height() / 2, bounds().width() - 30, 20});
        if (!contentView_->superview()) addSubview(contentView_);
        contentView_->addSubview(detailTextLabel_);
    }
    return detailTextLabel_;
}

void TableViewCell::setSelected(bool selected, bool) { selected_ = selected; }

Size TableViewCell::sizeThatFits(Size size) const {
    // Lay a copy of the geometry out at the asked width: the cell's own layout decides where
    // its views go, and the lowest bottom edge is the height.
    auto& self = const_cast<TableViewCell&>(*this);
    // The measuring below resizes the real cell, so its frame is kept here and put back before
    // returning. A width of 0 or less measures at the current width.
    Rect saved = frame();
    double width = size.width > 0 ? size.width : saved.width();
    self.setFrame({saved.origin, {width, saved.height()}});
    self.setNeedsLayout();
    self.layoutIfNeeded();
    double bottom = 0;
    bool any = false;
    for (const auto& v : contentView_->subviews()) {
        if (v->isHidden()) continue;
        bottom = std::max(bottom, v->frame().maxY());
        any = true;
    }
    for (const auto& v : subviews()) {
        // The content view is skipped because layout stretches it to the cell's bounds: counting
        // it would keep the result from falling below the present height.
        if (v == contentView_ || v->isHidden()) continue;
        bottom = std::max(bottom, v->frame().maxY());
        any = true;
    }
    self.setFrame(saved);
    return {width, any ? bottom : saved.height()};
}

void TableViewCell::layoutSubviews() {
    // Index 0 keeps the content view beneath views added straight to the cell.
    if (!contentView_->superview()) insertSubview(contentView_, 0);
    contentView_->setFrame(bounds());
    View::layoutSubviews();
}

void TableViewCell::describe(ElementInfo& info) const {
    info.kind = "cell";
    info.listed = true;
    if (textLabel_ && !textLabel_->text().empty()) info.text = textLabel_->text();
    if (selected_) info.set("selected", true);
}

}  // namespace platform::ui
