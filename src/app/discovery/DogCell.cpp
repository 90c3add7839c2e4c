#include "app/discovery/DogCell.hpp"

#include "app/common/ViewFunctions.hpp"
#include "platform/services/images/WebImage.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"

namespace norvanta {

using platform::ui::ImageView;
using platform::ui::Label;
using platform::ui::Rect;

namespace {
template <typename T>
std::shared_ptr<T> part(platform::ui::View& parent, const char* id) {
    auto view = std::make_shared<T>();
    view->accessibilityIdentifier = id;
    parent.addSubview(view);
    return view;
}
}  // namespace

DogCell::DogCell() : CollectionViewCell(reuseIdentifier) {}

std::shared_ptr<DogCell> DogCell::fromPrototype() {
    auto cell = std::shared_ptr<DogCell>(new DogCell());
    cell->setFrame({0, 0, 180, 235});
    // The parts sit on the cell itself: the content view is made before the cell is shared,
    // so it never learns its superview and a tap that reached it would not reach the cell.
    cell->contentView()->isUserInteractionEnabled = false;
    auto& content = *cell;
    cell->imgBottom = part<ImageView>(content, "imgBottom");
    cell->imgBottom->alpha = 0.3;  // the background behind the circular picture
    cell->imgTop = part<ImageView>(content, "imgTop");
    cell->lblUsername = part<Label>(content, "lblUsername");
    cell->lblDistance = part<Label>(content, "lblDistance");
    cell->imgGreen = part<ImageView>(content, "imgGreen");
    cell->lblOInline = part<Label>(content, "lblOInline");
    cell->imgCheck = part<ImageView>(content, "imgCheck");
    cell->layoutSubviews();
    cell->awakeFromNib();
    return cell;
}

void DogCell::awakeFromNib() { roundTopPicture(); }

// The prototype's arrangement, proportional to the item's size.
void DogCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const Rect b = bounds();
    const double w = b.width(), h = b.height();
    const double side = h * 0.4;
    imgBottom->setFrame({0, 0, w, h * 0.5});
    imgTop->setFrame({(w - side) / 2, 8, side, side});
    lblUsername->setFrame({6, side + 16, w - 12, 22});
    lblDistance->setFrame({6, side + 40, w - 12, 20});
    imgGreen->setFrame({6, side + 66, 12, 12});
    lblOInline->setFrame({24, side + 62, w - 30, 20});
    imgCheck->setFrame({w - 30, 6, 24, 24});
    layoutIfNeeded();
    roundTopPicture();
}

void DogCell::prepareForReuse() {
    CollectionViewCell::prepareForReuse();
    beginFill();
}

std::uint64_t DogCell::beginFill() {
    platform::services::WebImage::cancelCurrentImageLoad(*imgTop);
    platform::services::WebImage::cancelCurrentImageLoad(*imgBottom);
    return ++fill_;
}

void DogCell::roundTopPicture() { roundCorner(*imgTop, imgTop->frame().height() / 2); }

}  // namespace norvanta
