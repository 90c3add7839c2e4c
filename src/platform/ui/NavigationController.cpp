/*
 * Keeps a stack of screens and makes the container's view show the last one. The public operations
 * change stack_ first and then call showTop, which compares the container's subviews with the new
 * top and swaps views as needed. Before the view is loaded showTop does nothing, so the stack can
 * be built early; loadView ends with the same call and catches up. Parent links are set before a
 * screen's view goes in and cleared after it has come out. The bar reads its title and back button
 * from the stack on demand, through a weak pointer.
 */
#include "platform/ui/NavigationController.hpp"

#include <algorithm>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/Screen.hpp"

namespace platform::ui {

bool NavigationBar::showsBackButton() const {
    auto nav = nav_.lock();
    if (!nav || nav->viewControllers().size() < 2) return false;
    return !nav->topViewController()->navigationItem().hidesBackButton;
}

// The navigation item's title wins even when it is an empty string; the controller's own title is
// used only when it is not empty.
std::optional<std::string> NavigationBar::title() const {
    auto nav = nav_.lock();
    auto top = nav ? nav->topViewController() : nullptr;
    if (!top) return std::nullopt;
    if (top->navigationItem().title) return top->navigationItem().title;
    if (!top->title.empty()) return top->title;
    return std::nullopt;
}

void NavigationBar::describe(ElementInfo& info) const {
    info.kind = "navigationBar";
    info.text = title().value_or("");
    if (showsBackButton()) info.set("back", true);
}

std::shared_ptr<NavigationController> NavigationController::withRoot(std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) nav->setViewControllers({std::move(root)}, false);
    return nav;
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

void NavigationController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    bar_ = std::make_shared<NavigationBar>(Rect{0, 0, root->bounds().width(), kNavigationBarHeight});
    // shared_from_this() requires the controller to be owned by a shared pointer, as withRoot()
    // arranges. The bar's link is weak because the controller owns the bar, and a strong one would
    // form a cycle.
    bar_->nav_ = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Applies a hidden state that was set before the bar existed.
    bar_->setHidden(barHidden_);
    root->addSubview(bar_);
    // The view must be set before showTop, which returns early while none is loaded.
    setView(root);
    showTop(false);
}

void NavigationController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    if (!root) return;
    bar_->setFrame({0, 0, root->bounds().width(), kNavigationBarHeight});
    if (auto top = topViewController())
        if (auto v = top->viewIfLoaded(); v && v->superview() == root) v->setFrame(root->bounds());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
}

// Puts the top screen's view in place of whatever screen view the container shows.
void NavigationController::showTop(bool animated) {
    auto root = viewIfLoaded();
    if (!root) return;
    auto top = topViewController();
    std::shared_ptr<View> topView = top ? top->view() : nullptr;
    // A copy of the list, because removing views in the loop changes the original.
    auto shown = root->subviews();
    for (const auto& v : shown) {
        if (v == bar_ || v == topView) continue;
        // Subviews without an owner are not screen views and stay in place.
        if (auto owner = v->owner()) {
            if (auto vc = std::dynamic_pointer_cast<ViewController>(owner)) vc->animatedTransition_ = animated;
            v->removeFromSuperview();
        }
    }
    if (topView && topView->superview() != root) {
        // The flag is set before the view moves, so it already holds during the insertion.
        top->animatedTransition_ = animated;
        topView->setFrame(root->bounds());
        // Index 0 puts the screen's view ahead of the bar in the subview list, so the bar stays
        // above it.
        root->insertSubview(topView, 0);
    }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    NV_UI_ASSERT_MAIN();
    if (!controller) return;
    if (std::dynamic_pointer_cast<NavigationController>(controller) || controller->parent() ||
        controller->isBeingPresented()) {
        runtime::consoleLog("Warning: ", "Pushing " + controller->className() + " refused: it is already shown elsewhere");
        return;
    }
    addChild(controller);
    stack_.push_back(controller);
    showTop(animated);
    controller->didMove(this);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    NV_UI_ASSERT_MAIN();
    // The root is never popped; with one screen or none the stack is left unchanged.
    if (stack_.size() <= 1) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    popped->willMove(nullptr);
    showTop(animated);
    popped->removeFromParent();
    return popped;
}

// Takes off every screen above the target and returns them from lowest to highest: with A, B, C, D
// and target B the result is C, D. A target that is already on top, or not in the stack, gives an
// empty result.
std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& target, bool animated) {
    NV_UI_ASSERT_MAIN();
    auto it = std::find(stack_.begin(), stack_.end(), target);
    if (it == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    showTop(animated);
    for (auto& vc : popped) vc->removeFromParent();
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    // front() on an empty vector is undefined, hence the check.
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

// Replaces the whole stack. Nulls, navigation controllers, repeats and children of another parent
// are dropped without a log line, while screens already in this stack may be reused.
void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    NV_UI_ASSERT_MAIN();
    std::vector<std::shared_ptr<ViewController>> accepted;
    for (auto& vc : controllers) {
        if (!vc || std::dynamic_pointer_cast<NavigationController>(vc) ||
            std::find(accepted.begin(), accepted.end(), vc) != accepted.end())
            continue;
        if (vc->parent() && vc->parent().get() != this) continue;
        accepted.push_back(vc);
    }
    // The old stack is kept until the new top is showing, so that the screens left out can then be
    // detached.
    auto old = std::move(stack_);
    stack_ = accepted;
    // Reused screens are already children and must not be added twice.
    for (auto& vc : stack_)
        if (vc->parent().get() != this) addChild(vc);
    showTop(animated);
    for (auto& vc : old)
        if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end()) vc->removeFromParent();
    for (auto& vc : stack_) vc->didMove(this);
}

}  // namespace platform::ui
