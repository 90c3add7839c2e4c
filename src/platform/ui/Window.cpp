/*
 * Shows, hides and swaps the content of a top-level view, and tracks two weak references: one key
 * window for the process and one first responder per window. Showing and hiding both go through
 * setHidden(), which makes a responder inside the window resign before visibility is updated.
 * Layout stretches the subviews that have an owner.
 */
#include "platform/ui/Window.hpp"

#include "platform/ui/Keyboard.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {

namespace {
// Weak, so being key does not keep a window alive: once it is destroyed, keyWindow() returns null.
std::weak_ptr<Window>& keyWindowSlot() {
    static std::weak_ptr<Window> slot;
    return slot;
}
}  // namespace

Window::Window() : Window(Screen::main().bounds()) {}

// The base version is called because the override also does responder and visibility work, and no
// shared_ptr owns the window yet.
Window::Window(Rect frame) : View(frame) { View::setHidden(true); }

Window::~Window() = default;

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    NV_UI_ASSERT_MAIN();
    if (controller == root_) return;
    auto old = std::move(root_);
    // Set before the old root is torn down, so code run by the dismissal already sees the new one.
    root_ = std::move(controller);
    if (old) {
        old->dismissPresentedChain(false);
        if (auto v = old->viewIfLoaded()) v->removeFromSuperview();
    }
    if (root_) {
        auto v = root_->view();
        v->setFrame(bounds());
        // Index 0 keeps the root's view beneath presented screens.
        insertSubview(v, 0);
    }
}

void Window::makeKeyAndVisible() {
    NV_UI_ASSERT_MAIN();
    // The window must be owned by a shared_ptr, or shared_from_this() throws.
    keyWindowSlot() = std::static_pointer_cast<Window>(shared_from_this());
    setHidden(false);
}

bool Window::isKeyWindow() const { return keyWindowSlot().lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return keyWindowSlot().lock(); }

void Window::setHidden(bool hidden) {
    if (hidden == View::isHidden()) return;
    View::setHidden(hidden);
    if (hidden) resignFirstResponderIn(*this);
    updateVisibilityInSubtree();
}

std::shared_ptr<ViewController> Window::topViewController() const {
    auto top = root_;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

bool Window::makeFirstResponder(std::shared_ptr<View> view) {
    auto current = firstResponder_.lock();
    if (current == view) return true;
    firstResponder_ = view;
    if (current) current->resignFirstResponder();
    firstResponder_ = view;  // resigning the old one must not clear the new one
    if (view)
        Keyboard::shared().show();
    else
        Keyboard::shared().hide();
    return true;
}

void Window::resignFirstResponderIn(View& subtree) {
    auto current = firstResponder_.lock();
    if (current && current->isDescendant(subtree)) current->resignFirstResponder();
}

void Window::layoutSubviews() {
    View::layoutSubviews();
    // The root's and presented screens' views fill the window.
    for (const auto& sub : subviews()) {
        // Subviews without an owner keep their own frame.
        auto owner = sub->owner();
        if (owner) sub->setFrame(bounds());
    }
}

void Window::describe(ElementInfo& info) const { info.kind = "window"; }

}  // namespace platform::ui
