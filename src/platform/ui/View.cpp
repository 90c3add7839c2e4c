/*
 * Maintains the view tree and what depends on it: coordinates, focus, layout and visibility. A
 * parent holds its children strongly and they point back weakly, so code that detaches a view must
 * hold its own reference. Changes of size, children or constraints only set `needsLayout_`; the
 * work happens when `layoutIfNeeded` walks down the tree. Entering or leaving a window tells the
 * subtree first and then the owners whose visibility changed. Later children lie in front, which
 * hit-testing relies on.
 */
#include "platform/ui/View.hpp"

#include <algorithm>

#include "platform/runtime/RunLoop.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/Window.hpp"

namespace platform::ui {

View::View() : layer_(std::make_shared<Layer>()) {}

View::View(Rect frame) : View() { setFrame(frame); }

View::~View() = default;

void View::setFrame(Rect frame) {
    // A move alone leaves the subviews valid, since their frames are relative to this view; only a
    // new size calls for layout.
    if (frame.size != frame_.size) needsLayout_ = true;
    frame_ = frame;
    layer_->frame = frame;
}

void View::setBoundsOrigin(Point origin) {
    // Setting the same offset again does not mark the view for layout.
    if (origin == boundsOrigin_) return;
    boundsOrigin_ = origin;
    needsLayout_ = true;
}

void View::setCenter(Point c) {
    // The size stays: centring a 20 by 10 view on (50, 50) puts its origin at (40, 45).
    setFrame({c.x - frame_.width() / 2, c.y - frame_.height() / 2, frame_.width(), frame_.height()});
}

Point View::convertToWindow(Point p) const {
    const View* v = this;
    // Each step adds the frame's origin and takes off the scrolled offset. From (0, 0) in a view
    // at (10, 20), whose parent sits at (0, 50) scrolled by (0, 100), the result is (10, 20), then
    // (10, -30). The root's own frame and offset are not applied, as the loop ends there.
    while (v) {
        auto parent = v->superview_.lock();
        if (!parent) break;
        // From v's own coordinates (its bounds' origin is the corner it shows) to its parent's.
        p.x += v->frame_.minX() - v->boundsOrigin_.x;
        p.y += v->frame_.minY() - v->boundsOrigin_.y;
        v = parent.get();
    }
    return p;
}

Point View::convertFromWindow(Point p) const {
    // The conversion only shifts points, with no scale or rotation, so subtracting the converted
    // origin reverses it.
    Point origin = convertToWindow({0, 0});
    return {p.x - origin.x, p.y - origin.y};
}

Rect View::frameInWindow() const { return {convertToWindow(boundsOrigin_), frame_.size}; }

// --- tree ---------------------------------------------------------------------------------

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), subviews_.size()); }

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    NV_UI_ASSERT_MAIN();
    // Refuses null, the view itself and its own ancestors; inserting an ancestor would close a
    // loop in the tree and the climbs to the root would never end.
    if (!view || view.get() == this || isDescendant(*view)) return;
    auto oldWindow = view->window();
    if (auto old = view->superview()) {
        if (old.get() == this) {
            // Within the same parent this is only a reorder, with no callbacks. The index counts
            // after the removal: moving A in [A, B, C] to 2 gives [B, C, A]. `addSubview` passes 3
            // here, which is clamped to 2, so adding a child again brings it to the front.
            auto it = std::find(subviews_.begin(), subviews_.end(), view);
            subviews_.erase(it);
            subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
            return;
        }
        // Focus is given up before the detach, while the window can still be reached from the
        // view. A move within one window keeps it.
        if (oldWindow && oldWindow != window()) oldWindow->resignFirstResponderIn(*view);
        view->detachFromSuperview();
    }
    view->superview_ = weak_from_this();
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), view);
    needsLayout_ = true;
    view->didMoveToSuperview();
    // Moving between parents in the same window, or between two detached trees, changes no window,
    // so these callbacks are left out.
    if (oldWindow != window()) {
        view->notifyDidMoveToWindow();
        view->updateVisibilityInSubtree();
    }
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(std::move(keep));
}

// Erasing from the parent's list may drop the last reference to this view, so callers hold one
// across the call.
void View::detachFromSuperview() {
    auto parent = superview_.lock();
    superview_.reset();
    if (!parent) return;
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& v) { return v.get() == this; });
    if (it != list.end()) list.erase(it);
    parent->needsLayout_ = true;
}

void View::removeFromSuperview() {
    NV_UI_ASSERT_MAIN();
    if (superview_.expired()) return;
    auto self = shared_from_this();  // the superview may hold the last reference
    // Read before detaching, since afterwards the climb no longer reaches the window.
    auto oldWindow = window();
    if (oldWindow) oldWindow->resignFirstResponderIn(*this);
    detachFromSuperview();
    didMoveToSuperview();
    if (oldWindow) {
        notifyDidMoveToWindow();
        updateVisibilityInSubtree();
    }
}

bool View::isDescendant(const View& ancestor) const {
    for (const View* v = this; v; ) {
        // A view counts as its own descendant; `insertSubview`, `endEditing` and the tap check
        // rely on that.
        if (v == &ancestor) return true;
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return false;
}

std::shared_ptr<View> View::viewWithTag(int wanted) {
    // Depth first with the view itself before its children, so of several views with the same tag
    // the first in tree order is returned.
    if (tag == wanted) return shared_from_this();
    for (auto& sub : subviews_)
        if (auto found = sub->viewWithTag(wanted)) return found;
    return nullptr;
}

std::shared_ptr<View> View::viewWithIdentifier(const std::string& identifier) {
    if (accessibilityIdentifier == identifier) return shared_from_this();
    for (auto& sub : subviews_)
        if (auto found = sub->viewWithIdentifier(identifier)) return found;
    return nullptr;
}

std::shared_ptr<Window> View::window() const {
    const View* v = this;
    // Holds the ancestor being looked at, so the raw pointer `v` stays valid as the climb goes on.
    // A tree whose root is no window gives null.
    std::shared_ptr<View> holder;
    while (auto parent = v->superview_.lock()) {
        holder = parent;
        v = holder.get();
    }
    if (auto* w = dynamic_cast<const Window*>(v)) return std::const_pointer_cast<Window>(w->sharedWindow());
    return nullptr;
}

bool View::isVisibleOnScreen() const {
    auto w = window();
    if (!w || w->isHidden()) return false;
    for (const View* v = this; v; ) {
        // Each ancestor is judged alone and the alphas are not multiplied: 0.1 inside 0.05 counts
        // as visible although the product is 0.005. Being scrolled away or off the edge is not
        // considered here.
        if (v->isHidden() || v->alpha < 0.01) return false;
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return true;
}

void View::collectOwners(std::vector<std::shared_ptr<ViewOwner>>& out) {
    if (auto o = owner_.lock()) out.push_back(std::move(o));
    auto children = subviews_;  // owners may rearrange the tree when told
    for (auto& sub : children) sub->collectOwners(out);
}

void View::notifyDidMoveToWindow() {
    didMoveToWindow();
    auto children = subviews_;
    for (auto& sub : children) sub->notifyDidMoveToWindow();
}

void View::updateVisibilityInSubtree() {
    std::vector<std::shared_ptr<ViewOwner>> owners;
    collectOwners(owners);
    auto w = window();
    // Only the window decides here; the hidden flags and alphas of the views between do not count.
    bool visible = w && !w->isHidden();
    std::vector<std::shared_ptr<ViewOwner>> changing;
    // The owners to tell are fixed before any callback runs, so each one that gets the "will" call
    // also gets the "did" call, even if a callback alters the state. Owners already in the right
    // state hear nothing.
    for (auto& o : owners)
        if (o->ownedViewIsVisible() != visible) changing.push_back(o);
    for (auto& o : changing) o->ownedViewVisibilityWillChange(visible);
    for (auto& o : changing) o->ownedViewVisibilityDidChange(visible);
}

// --- layout -------------------------------------------------------------------------------

void View::layoutIfNeeded() {
    NV_UI_ASSERT_MAIN();
    auto self = shared_from_this();
    if (needsLayout_) {
        // Cleared before the work, so a change made during layout sets it again and is handled by
        // the next pass instead of being lost.
        needsLayout_ = false;
        auto owner = owner_.lock();
        if (owner) owner->ownedViewWillLayoutSubviews();
        layoutSubviews();
        if (owner) owner->ownedViewDidLayoutSubviews();
    }
    // Children are visited even when this view was up to date, because a child's flag is not
    // passed up to its parent. The copy allows layout code to add or remove subviews meanwhile.
    auto children = subviews_;
    for (auto& sub : children) sub->layoutIfNeeded();
}

void View::layoutSubviews() { applyConstraints(*this); }

Size View::sizeThatFits(Size size) const {
    Size intrinsic = intrinsicContentSize();
    // A negative width or height means no natural size there, and one is enough to discard both.
    // An intrinsic size of (-1, 20) yields the current frame size, or the offered size if the
    // frame has no width.
    if (intrinsic.width < 0 || intrinsic.height < 0) return frame_.size.width > 0 ? frame_.size : size;
    return intrinsic;
}

void View::sizeToFit() {
    // Offers the current size, so a view without a natural size keeps the one it has.
    Size s = sizeThatFits(frame_.size);
    setFrame({frame_.origin, s});
}

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
    if (!constraint) return;
    // Adding a constraint twice has no effect.
    if (std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) return;
    constraint->holder_ = weak_from_this();
    constraint->active_ = true;
    constraints_.push_back(std::move(constraint));
    needsLayout_ = true;
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it == constraints_.end()) return;
    (*it)->active_ = false;
    (*it)->holder_.reset();
    constraints_.erase(it);
    needsLayout_ = true;
}

// --- events -------------------------------------------------------------------------------

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recogniser belongs to one view at a time. Adding it again to the same view moves it to the
    // end of the list.
    if (auto old = recognizer->view()) old->removeGestureRecognizer(recognizer);
    recognizer->view_ = weak_from_this();
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (it == recognizers_.end()) return;
    (*it)->view_.reset();
    recognizers_.erase(it);
}

std::shared_ptr<View> View::hitTest(Point point) {
    // Failing here rules out the whole subtree, so a child sticking out of a parent whose
    // `pointInside` rejects the point gets no touch there.
    if (isHidden() || alpha < 0.01 || !isUserInteractionEnabled || !pointInside(point)) return nullptr;
    // Goes from the front child to the back one. With a child at (20, 110), the point (30, 120)
    // becomes (10, 10) in the child, plus whatever the child itself is scrolled by.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const auto& sub = *it;
        // `point` is in this view's own coordinates, which already hold its scrolled offset.
        Point local{point.x - sub->frame_.minX() + sub->boundsOrigin_.x,
                    point.y - sub->frame_.minY() + sub->boundsOrigin_.y};
        if (auto hit = sub->hitTest(local)) return hit;
    }
    return shared_from_this();
}

bool View::becomeFirstResponder() {
    NV_UI_ASSERT_MAIN();
    if (!canBecomeFirstResponder()) return false;
    auto w = window();
    if (!w) return false;
    return w->makeFirstResponder(shared_from_this());
}

bool View::resignFirstResponder() {
    auto w = window();
    // Clears the window's focus only if this view has it; the answer is true either way.
    if (w && w->firstResponder().get() == this) w->makeFirstResponder(nullptr);
    return true;
}

bool View::isFirstResponder() const {
    auto w = window();
    return w && w->firstResponder().get() == this;
}

bool View::endEditing(bool) {
    auto w = window();
    if (!w) return false;
    auto fr = w->firstResponder();
    // False when the focus lies outside this subtree. Otherwise the focused view answers, and its
    // delegate may refuse; the flag passed in does not override that.
    if (!fr || !fr->isDescendant(*this)) return false;
    return fr->resignFirstResponder();
}

// --- animation ----------------------------------------------------------------------------

void View::animate(double duration, std::function<void()> animations, std::function<void(bool)> completion) {
    animate(duration, 0, {}, std::move(animations), std::move(completion));
}

void View::animate(double duration, double delay, AnimationOptions, std::function<void()> animations,
                   std::function<void(bool)> completion) {
    NV_UI_ASSERT_MAIN();
    // The changes apply at once, without intermediate frames; only the completion waits.
    if (animations) animations();
    if (!completion) return;
    // Negative times count as zero: 0.3 with a delay of 0.2 waits 0.5 seconds, and a total of 0
    // still goes through the run loop, so the completion never runs inside this call.
    double total = std::max(0.0, duration) + std::max(0.0, delay);
    auto finish = [completion = std::move(completion)] { completion(true); };
    auto& loop = runtime::RunLoop::main();
    if (total > 0)
        loop.postAfter(total, std::move(finish));
    else
        loop.post(std::move(finish));
}

void View::transition(const std::shared_ptr<View>&, double duration, std::function<void()> animations,
                      std::function<void(bool)> completion) {
    animate(duration, 0, {}, std::move(animations), std::move(completion));
}

void View::describe(ElementInfo& info) const {
    info.kind = "view";
    if (!recognizers_.empty()) {
        // Without an identifier the view is marked as not listed, though it still carries the
        // tappable state.
        info.listed = !accessibilityIdentifier.empty();
        info.set("tappable", true);
    }
}

}  // namespace platform::ui
