/*
 * Keeps one content view filling a cell's bounds, resizing it before the base class lays out, and
 * describes the cell as a listed element, marked selected only when it is.
 */
#include "platform/ui/CollectionViewCell.hpp"

namespace platform::ui {

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : View(Rect{0, 0, 50, 50}), reuseIdentifier_(std::move(reuseIdentifier)) {
    contentView_ = std::make_shared<View>(bounds());
    addSubview(contentView_);
}

void CollectionViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    View::layoutSubviews();
}

void CollectionViewCell::describe(ElementInfo& info) const {
    info.kind = "cell";
    info.listed = true;
    if (selected_) info.set("selected", true);
}

}  // namespace platform::ui
