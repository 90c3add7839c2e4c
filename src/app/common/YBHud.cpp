/*
 * Builds the overlay's dim view and label anew at each show, while the spinner is made once in the
 * constructor and placed into each new dim view. Colours, dim amount, font and text are read when
 * showing, so they have to be set before showInView. The animation blocks hold shared pointers to
 * the views and use no members, so they can finish even if the YBHud object is destroyed
 * meanwhile.
 */
#include "app/common/YBHud.hpp"

#include "app/common/Theme.hpp"
#include "platform/ui/LayoutConstraint.hpp"

namespace norvanta {

using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::Rect;
using platform::ui::Transform;
using platform::ui::View;

YBHud::YBHud(unsigned hudType, std::optional<std::string> initialText) : text(std::move(initialText)) {
    // The empty frame and white colour are only starting values; showInView sets both before the
    // spinner appears.
    indicator_ = std::make_shared<platform::ui::ActivityIndicatorView>(Rect{}, static_cast<int>(hudType),
                                                                       platform::ui::Color::white());
    indicator_->accessibilityIdentifier = "hudSpinner";
}

void YBHud::customLook() {
    tintColor = AppTheme::appHighlightColor();
    UserInteractionDisabled = true;
    hudColor = platform::ui::Color::clear();
    // A non-zero amount here also keeps showInView from putting in its default of 0.7.
    dimAmount = 0.5;
}

void YBHud::showInView(const std::shared_ptr<View>& host, bool animated) {
    if (!host) return;
    blockView_ = std::make_shared<View>(host->bounds());
    blockView_->accessibilityIdentifier = "hud";
    if (UserInteractionDisabled) blockView_->isUserInteractionEnabled = false;
    // Zero stands for "not set". The default is written back to the field, so later shows use 0.7
    // as well.
    if (dimAmount == 0) dimAmount = 0.7;
    blockView_->backgroundColor = hudColor.value_or(platform::ui::Color::black()).withAlphaComponent(dimAmount);
    indicator_->color = tintColor;
    indicator_->setFrame({0, 0, kIndicatorWidth, kIndicatorHeight});
    indicator_->setCenter(blockView_->bounds().center());
    indicator_->startAnimating();
    blockView_->addSubview(indicator_);
    // Drops the label of an earlier show, so a show without text does not animate or constrain an
    // old one.
    textLabel_.reset();
    if (text && !text->empty()) {
        // The width leaves 8 points on each side: a 375-point view gives 359. No height is fixed
        // here or in the constraints, and zero lines means no limit, so the text decides the
        // height.
        textLabel_ = std::make_shared<platform::ui::Label>(Rect{8, 72.5714, blockView_->bounds().width() - 16, 0});
        textLabel_->accessibilityIdentifier = "hudText";
        textLabel_->numberOfLines = 0;
        textLabel_->textAlignment = platform::ui::TextAlignment::center;
        textLabel_->textColor = tintColor;
        textLabel_->font = textFont;
        textLabel_->setText(*text);
        blockView_->addSubview(textLabel_);
    }
    if (!animated) {
        host->addSubview(blockView_);
    } else {
        // A scale of 0.001 is too small to see yet still an invertible transform, which a scale of
        // 0 would not be.
        indicator_->transform = Transform::scale(0.001, 0.001);
        if (textLabel_) textLabel_->transform = Transform::scale(0.001, 0.001);
        blockView_->alpha = 0.3;
        auto block = blockView_;
        auto indicator = indicator_;
        auto label = textLabel_;
        View::animate(kAnimationDuration, [=] {
            indicator->transform = Transform::identity();
            if (label) label->transform = Transform::identity();
            block->alpha = 1.0;
            // The block joins the host here, and the constraints activated after the animate call
            // tie the two together, so they count on animate running this block before it returns.
            host->addSubview(block);
        });
    }
    LayoutConstraint::activate({
        LayoutConstraint::make(blockView_, LayoutAttribute::trailing, host, LayoutAttribute::trailing),
        LayoutConstraint::make(blockView_, LayoutAttribute::leading, host, LayoutAttribute::leading),
        LayoutConstraint::make(blockView_, LayoutAttribute::bottom, host, LayoutAttribute::bottom),
        LayoutConstraint::make(blockView_, LayoutAttribute::top, host, LayoutAttribute::top),
        LayoutConstraint::fixed(indicator_, LayoutAttribute::width, kIndicatorWidth),
        LayoutConstraint::fixed(indicator_, LayoutAttribute::height, kIndicatorHeight),
        LayoutConstraint::make(indicator_, LayoutAttribute::centerX, blockView_, LayoutAttribute::centerX),
        LayoutConstraint::make(indicator_, LayoutAttribute::centerY, blockView_, LayoutAttribute::centerY),
    });
    // The label starts 72.5714 below the spinner's top; the spinner is 68.5714 high, which leaves
    // a gap of 4 points.
    if (textLabel_) {
        LayoutConstraint::activate({
            LayoutConstraint::make(textLabel_, LayoutAttribute::top, indicator_, LayoutAttribute::top, 72.5714),
            LayoutConstraint::make(textLabel_, LayoutAttribute::trailing, blockView_, LayoutAttribute::trailing, -8),
            LayoutConstraint::make(textLabel_, LayoutAttribute::leading, blockView_, LayoutAttribute::leading, 8),
            LayoutConstraint::make(textLabel_, LayoutAttribute::centerX, blockView_, LayoutAttribute::centerX),
        });
    }
}

void YBHud::dismissAnimated(bool animated) {
    if (!blockView_) return;
    // The member is not cleared, so blockView() still returns the last dim view after dismissal.
    auto block = blockView_;
    if (!animated) {
        block->removeFromSuperview();
        return;
    }
    auto indicator = indicator_;
    auto label = textLabel_;
    View::animate(
        kAnimationDuration,
        [=] {
            indicator->transform = Transform::scale(0.001, 0.001);
            if (label) label->transform = Transform::scale(0.001, 0.001);
            block->alpha = 0;
        },
        [block](bool) { block->removeFromSuperview(); });
}

}  // namespace norvanta
