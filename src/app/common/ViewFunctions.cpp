/*
 * Writes looks and layout straight onto the views and buttons passed in and keeps no state of its
 * own. Both keyboard functions share followKeyboard and differ only in the margin they take off.
 * It sets the constraint first and animates the layout afterwards, so the view moves with the
 * keyboard's own timing. The functions that call shared_from_this need a view already owned by a
 * shared_ptr.
 */
#include "app/common/ViewFunctions.hpp"

#include "app/common/Constants.hpp"
#include "app/common/Theme.hpp"
#include "platform/ui/Keyboard.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;

void roundCorner(platform::ui::View& view, double radius) {
    view.layer().cornerRadius = radius;
    // Clipping makes the content, such as a picture, follow the rounded corners too.
    view.setClipsToBounds(true);
}

namespace {

void followKeyboard(platform::ui::View& view, const platform::foundation::Notification& notification,
                    platform::ui::LayoutConstraint& constraint, double margin) {
    auto change = platform::ui::readKeyboardChange(notification);
    // Without user info there is nothing to follow, so neither the constraint nor the layout is
    // touched.
    if (!change.hasUserInfo) return;
    double y = change.endFrame ? change.endFrame->minY() : 0;
    // A keyboard whose top edge is at or below the screen's bottom counts as hidden, and so does a
    // missing end frame. On a 667-point screen, a frame starting at 667 gives 0, while one
    // starting at 409 with height 258 and margin 75 gives 183.
    if (y >= platform::ui::Screen::main().bounds().height() || !change.endFrame)
        constraint.setConstant(0);
    else if (change.endFrame->height() != constraint.constant())
        constraint.setConstant(change.endFrame->height() - margin);
    platform::ui::AnimationOptions options;
    options.curve = static_cast<int>(change.curve.value_or(0));
    // The owning pointer keeps the view alive for as long as the animation block is held.
    auto self = view.shared_from_this();
    // Laying out inside the block is what animates the new constant. A missing duration or curve
    // falls back to 0.
    platform::ui::View::animate(change.duration.value_or(0), 0, options, [self] { self->layoutIfNeeded(); });
}

}  // namespace

void keyboard(platform::ui::View& view, const platform::foundation::Notification& notification,
              platform::ui::LayoutConstraint& constraint) {
    followKeyboard(view, notification, constraint, 75);
}

void keyboardForChat(platform::ui::View& view, const platform::foundation::Notification& notification,
                     platform::ui::LayoutConstraint& constraint) {
    followKeyboard(view, notification, constraint, 65);
}

void addSubviewWitParentSize(platform::ui::View& parent, const std::shared_ptr<platform::ui::View>& view) {
    if (!view) return;
    auto self = parent.shared_from_this();
    // The view has to be in the parent's tree before the constraints tying the two are activated.
    // The autoresizing translation is turned off so it adds no constraints that compete with the
    // four edges.
    parent.addSubview(view);
    view->translatesAutoresizingMaskIntoConstraints = false;
    LayoutConstraint::activate({
        LayoutConstraint::make(view, LayoutAttribute::top, self, LayoutAttribute::top),
        LayoutConstraint::make(view, LayoutAttribute::trailing, self, LayoutAttribute::trailing),
        LayoutConstraint::make(view, LayoutAttribute::bottom, self, LayoutAttribute::bottom),
        LayoutConstraint::make(view, LayoutAttribute::leading, self, LayoutAttribute::leading),
    });
}

void border(platform::ui::View& view, double width, const platform::ui::Color& color) {
    view.layer().borderWidth = width;
    view.layer().borderColor = color;
    view.setClipsToBounds(true);
}

void dropShadow(platform::ui::View& view, bool) {
    auto& layer = view.layer();
    // The shadow falls outside the layer's bounds, so masking has to be off for it to show.
    layer.masksToBounds = false;
    layer.shadowColor = platform::ui::Color::gray();
    layer.shadowOpacity = 0.5;
    layer.shadowOffset = {0, 0};
    layer.shadowRadius = 5;
}

void deselected(platform::ui::Button& button) {
    button.setTitleColor(platform::ui::Color::darkGray(), platform::ui::ControlStates::normal);
}

void selected(platform::ui::Button& button) {
    // This appHighlightColor is a hex text, not the AppTheme method of the same name, so it is
    // parsed again at each call.
    button.setTitleColor(colorFromHexString(appHighlightColor), platform::ui::ControlStates::normal);
}

void inFocus(platform::ui::Button& button, bool flag) { button.alpha = flag ? 1.0 : 0.6; }

// Ties the dimming to the enabled state; inFocus alone changes only the opacity and leaves the
// button's response to taps as it was.
void enable(platform::ui::Button& button, bool flag) {
    button.setEnabled(flag);
    inFocus(button, flag);
}

std::string buttonTitle(const platform::ui::Button& button) { return button.titleLabel()->text(); }

}  // namespace norvanta
