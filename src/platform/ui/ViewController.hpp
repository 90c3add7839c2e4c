#pragma once
// View controllers. Life cycle, as on the platform:
// - The view is made lazily: the first view() runs loadView() (a subclass builds its tree
//   there; the default is a plain view the size of the screen), then viewDidLoad(), once.
// - viewWillAppear/viewDidAppear when the controller's view enters a visible window (set as
//   root, pushed, presented, embedded in a visible parent), viewWillDisappear/viewDidDisappear
//   when it leaves; each only on a change.
// - viewWillLayoutSubviews/viewDidLayoutSubviews around every layout pass of its view.
// Ownership: a parent owns its children, a presenter the screen it presents; parent and
// presenter are known weakly. Controllers are always made with std::make_shared.
//
// Presentation: present() is answered by the controller's root-most ancestor. A screen that
// already presents something, or whose view is not in a window, refuses a second
// presentation (logged, completion not run), as the platform does. Transitions change the
// hierarchy at once; their completions run on the next turn of the main loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BarItem.hpp"
#include "platform/ui/View.hpp"

namespace platform::ui {

class NavigationController;
class Storyboard;

enum class ModalPresentationStyle { fullScreen, pageSheet, formSheet, currentContext, custom, overFullScreen,
                                    overCurrentContext, popover };
enum class ModalTransitionStyle { coverVertical, flipHorizontal, crossDissolve, partialCurl };

class ViewController : public std::enable_shared_from_this<ViewController>, public ViewOwner {
public:
    ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;
    ~ViewController() override;

    // The class name the text screen shows: the C++ type without namespaces.
    virtual std::string className() const;

    // View
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { (void)view(); }
    // Used by loadView() overrides (and by containers) to install the root view.
    void setView(std::shared_ptr<View> view);

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    // Between will- and did-appear, or will- and did-disappear, the state says where it goes.
    enum class Appearance { disappeared, appearing, appeared, disappearing };
    Appearance appearance() const { return appearance_; }
    bool isVisible() const { return appearance_ == Appearance::appeared || appearance_ == Appearance::appearing; }

    // Titles and items
    std::string title;
    NavigationItem& navigationItem() { return navigationItem_; }
    const NavigationItem& navigationItem() const { return navigationItem_; }
    TabBarItem tabBarItem;

    // Storyboard origin
    std::string storyboardIdentifier;
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
    void setStoryboard(std::shared_ptr<Storyboard> storyboard) { storyboard_ = std::move(storyboard); }

    // Containment
    void addChild(std::shared_ptr<ViewController> child);
    void removeFromParent();
    virtual void willMove(ViewController* /*parent*/) {}
    virtual void didMove(ViewController* /*parent*/) {}
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    std::shared_ptr<NavigationController> navigationController() const;

    // Presentation
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::fullScreen;
    ModalTransitionStyle modalTransitionStyle = ModalTransitionStyle::coverVertical;
    void present(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller (or its root-most ancestor) presents, or else this
    // controller itself when it was presented. Nothing to dismiss: the completion still runs.
    void dismiss(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;
    bool isBeingPresented() const { return !presenting_.expired(); }

    // What the screen shows as its content: for containers, the child in front (the
    // navigation controller's top, or the last child covering at least half of this view).
    virtual std::shared_ptr<ViewController> contentViewController() const;

    // ViewOwner
    void ownedViewWillLayoutSubviews() override { viewWillLayoutSubviews(); }
    void ownedViewDidLayoutSubviews() override { viewDidLayoutSubviews(); }
    void ownedViewVisibilityWillChange(bool visible) override;
    void ownedViewVisibilityDidChange(bool visible) override;
    bool ownedViewIsVisible() const override { return isVisible(); }

protected:
    // Whether the next appearance change is animated (containers set it around transitions).
    bool animatedTransition_ = false;

private:
    friend class Window;
    friend class NavigationController;
    std::shared_ptr<ViewController> rootAncestor();
    std::shared_ptr<ViewController> presentationRoot();
    // Takes every presented screen above this one off the window, the topmost first; with
    // restoreCovered, puts this controller's covered view back.
    void dismissPresentedChain(bool restoreCovered);

    std::shared_ptr<View> view_;
    bool loading_ = false;
    Appearance appearance_ = Appearance::disappeared;
    NavigationItem navigationItem_;
    std::shared_ptr<Storyboard> storyboard_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    // The presenter's view while a full-screen presentation covers it (taken off the window).
    std::weak_ptr<View> coveredView_;
};

// Runs on the next turn of the main loop (completions of transitions).
void postCompletion(std::function<void()> completion);

}  // namespace platform::ui
