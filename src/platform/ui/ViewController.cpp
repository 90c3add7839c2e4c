/*
 * Builds a controller's view on first demand, turns that view's window changes into appearance
 * callbacks, and runs the parent-child tree and modal presentation. Appearance is driven by the
 * view tree: present() and dismiss() set animatedTransition_, then add or remove views, and the
 * views report back through the ViewOwner methods, which read the flag. Presentation links sit on
 * the root of a containment tree, so a call made on a child first climbs there.
 */
#include "platform/ui/ViewController.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/Window.hpp"

namespace platform::ui {

void postCompletion(std::function<void()> completion) {
    // An empty completion is dropped here, so callers can pass theirs on unchecked.
    if (completion) runtime::RunLoop::main().post(std::move(completion));
}

void BarButtonItem::sendAction() {
    NV_UI_ASSERT_MAIN();
    if (!isEnabled || !action_) return;
    auto action = action_;  // the action may replace itself
    action(*this);
}

ViewController::ViewController() = default;

ViewController::~ViewController() = default;

std::string ViewController::className() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below; on failure it gives
    // null, which free accepts, and the mangled name is used.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // "platform::ui::ViewController" becomes "ViewController". A name with '<' stays whole, since
    // its last "::" may lie inside a template argument.
    if (auto pos = name.rfind("::"); pos != std::string::npos && name.find('<') == std::string::npos)
        name = name.substr(pos + 2);
    return name;
}

// --- view ---------------------------------------------------------------------------------

std::shared_ptr<View> ViewController::view() {
    NV_UI_ASSERT_MAIN();
    // While loadView() runs, a nested view() returns what is installed so far, possibly null,
    // instead of recursing.
    if (view_ || loading_) return view_;
    loading_ = true;
    loadView();
    // Covers a loadView() override that installs nothing, so viewDidLoad() can count on a view.
    if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
    loading_ = false;
    viewDidLoad();
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ == view) return;
    // The old view must forget this controller, or its window changes would still be reported
    // here.
    if (view_) view_->setOwner({});
    view_ = std::move(view);
    if (view_) view_->setOwner(weak_from_this());
}

void ViewController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->backgroundColor = Color::white();
    setView(std::move(root));
}

void ViewController::ownedViewVisibilityWillChange(bool visible) {
    // Set before the callback, so isVisible() is already true in viewWillAppear() and already
    // false in viewWillDisappear().
    appearance_ = visible ? Appearance::appearing : Appearance::disappearing;
    if (visible)
        viewWillAppear(animatedTransition_);
    else
        viewWillDisappear(animatedTransition_);
}

void ViewController::ownedViewVisibilityDidChange(bool visible) {
    appearance_ = visible ? Appearance::appeared : Appearance::disappeared;
    // The flag is copied and cleared before the callback, so a transition started inside the
    // callback can set it anew without losing it here.
    bool animated = animatedTransition_;
    animatedTransition_ = false;
    if (visible)
        viewDidAppear(animated);
    else
        viewDidDisappear(animated);
}

// --- containment --------------------------------------------------------------------------

void ViewController::addChild(std::shared_ptr<ViewController> child) {
    NV_UI_ASSERT_MAIN();
    if (!child || child.get() == this) return;
    if (child->parent().get() == this) return;
    // Leaving the old parent comes first, so the child hears didMove(nullptr) before
    // willMove(this).
    child->removeFromParent();
    child->willMove(this);
    child->parent_ = weak_from_this();
    children_.push_back(std::move(child));
}

void ViewController::removeFromParent() {
    NV_UI_ASSERT_MAIN();
    auto parent = parent_.lock();
    if (!parent) return;
    auto self = shared_from_this();  // the parent may hold the last reference
    // Cleared before didMove(nullptr), so parent() is already null there. The view is not touched.
    parent_.reset();
    auto& list = parent->children_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    didMove(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto p = parent(); p; p = p->parent())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::contentViewController() const {
    if (!view_) return nullptr;
    double area = view_->bounds().width() * view_->bounds().height();
    // Runs from the last child back, so the frontmost match wins. In a 400 by 800 view, a 400 by
    // 400 child qualifies (160000 * 2 >= 320000), a 400 by 399 one does not.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        auto v = (*it)->viewIfLoaded();
        if (!v || v->isHidden() || !v->isDescendant(*view_)) continue;
        if (v->frame().width() * v->frame().height() * 2 >= area) return *it;
    }
    return nullptr;
}

// --- presentation -------------------------------------------------------------------------

std::shared_ptr<ViewController> ViewController::rootAncestor() {
    // The climb follows parents, not presenters, so it stops at a presented screen, which had no
    // parent when it was presented.
    auto v = shared_from_this();
    while (auto p = v->parent()) v = p;
    return v;
}

std::shared_ptr<ViewController> ViewController::presentationRoot() { return rootAncestor(); }

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    auto self = std::const_pointer_cast<ViewController>(shared_from_this());
    return self->rootAncestor()->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    for (auto v = std::const_pointer_cast<ViewController>(shared_from_this()); v; v = v->parent())
        if (auto p = v->presenting_.lock()) return p;
    return nullptr;
}

namespace {

// For these styles present() takes the presenter's view off the window; for the others it stays
// beneath, and the presenter gets no disappearance callbacks.
bool coversPresenter(ModalPresentationStyle style) {
    switch (style) {
        case ModalPresentationStyle::fullScreen:
        case ModalPresentationStyle::pageSheet:
        case ModalPresentationStyle::formSheet:
        case ModalPresentationStyle::currentContext: return true;
        default: return false;
    }
}

}  // namespace

void ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                             std::function<void()> completion) {
    NV_UI_ASSERT_MAIN();
    if (!controller) return;
    auto presenter = presentationRoot();
    auto warn = [&](const std::string& why) {
        runtime::consoleLog("Warning: ", "Attempt to present " + controller->className() + " on " +
                                             presenter->className() + " " + why);
    };
    if (presenter->presented_) return warn("which is already presenting " + presenter->presented_->className());
    if (controller->isBeingPresented() || controller->parent() || controller == presenter)
        return warn("which is already shown elsewhere");
    // viewIfLoaded() keeps a refused presentation from loading the presenter's view as a side
    // effect.
    auto presenterView = presenter->viewIfLoaded();
    auto window = presenterView ? presenterView->window() : nullptr;
    if (!window) return warn("whose view is not in the window hierarchy!");

    // Links and flag are set before view() and addSubview(), because viewDidLoad() may ask for the
    // presenter and viewWillAppear() receives the flag.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->animatedTransition_ = animated;
    auto shown = controller->view();
    shown->setFrame(window->bounds());
    window->addSubview(shown);
    if (coversPresenter(controller->modalPresentationStyle) && presenterView->superview() == window) {
        presenter->animatedTransition_ = animated;
        // Held weakly; the presenter's own view_ keeps the covered view alive.
        presenter->coveredView_ = presenterView;
        presenterView->removeFromSuperview();
    }
    postCompletion(std::move(completion));
}

void ViewController::dismissPresentedChain(bool restoreCovered) {
    // Emptied before any view moves, so a dismissal made from a disappearance callback finds
    // nothing left here. The local keeps the screen alive until the end.
    auto presented = std::move(presented_);
    presented_.reset();
    if (!presented) return;
    presented->dismissPresentedChain(false);  // the topmost goes first
    presented->presenting_.reset();
    auto shown = presented->viewIfLoaded();
    auto window = shown ? shown->window() : nullptr;
    std::size_t index = 0;
    // Read before the removal: with subviews [a, shown, b] the index is 1, and inserting at 1 into
    // [a, b] fills the same place.
    if (window) {
        const auto& list = window->subviews();
        index = static_cast<std::size_t>(std::find(list.begin(), list.end(), shown) - list.begin());
    }
    if (shown) shown->removeFromSuperview();
    auto covered = coveredView_.lock();
    coveredView_.reset();
    if (covered && restoreCovered && window) window->insertSubview(covered, index);
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    NV_UI_ASSERT_MAIN();
    // Keeps this controller alive, as dropping the presentation may release its last other
    // reference.
    auto self = shared_from_this();
    auto root = rootAncestor();
    std::shared_ptr<ViewController> presenter;
    // What the root presents goes before the root itself. If A presents B and B presents nothing,
    // a call on a child of B finds root B and takes A as presenter.
    if (root->presented_)
        presenter = root;
    else
        presenter = root->presenting_.lock();
    if (presenter) {
        if (auto p = presenter->presented_) p->animatedTransition_ = animated;
        presenter->animatedTransition_ = animated;
        presenter->dismissPresentedChain(true);
    }
    postCompletion(std::move(completion));
}

}  // namespace platform::ui
