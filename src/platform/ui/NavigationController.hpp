#pragma once
// A stack of screens. The top screen's view fills the navigation controller's view, under a
// navigation bar (the top's navigation item) unless the bar is hidden. Pushing a screen that
// is already in a stack, or a navigation controller, is refused (logged).
#include <memory>
#include <vector>

#include "platform/ui/ViewController.hpp"

namespace platform::ui {

class NavigationController;

// The bar on top of a navigation controller: the top screen's title and bar buttons, and a
// back button while there is a screen to go back to.
class NavigationBar : public View {
public:
    explicit NavigationBar(Rect frame) : View(frame) {}
    std::shared_ptr<NavigationController> navigationController() const { return nav_.lock(); }
    // Whether the back button shows (a screen below the top, and the top does not hide it).
    bool showsBackButton() const;
    std::optional<std::string> title() const;
    void describe(ElementInfo& info) const override;

private:
    friend class NavigationController;
    std::weak_ptr<NavigationController> nav_;
};

class NavigationController : public ViewController {
public:
    NavigationController() = default;
    static std::shared_ptr<NavigationController> withRoot(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The top screen, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // The popped screen; none when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& target,
                                                                     bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    static constexpr double kNavigationBarHeight = 64;
    const std::shared_ptr<NavigationBar>& navigationBar() { loadViewIfNeeded(); return bar_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::shared_ptr<ViewController> contentViewController() const override { return topViewController(); }

private:
    void showTop(bool animated);
    std::vector<std::shared_ptr<ViewController>> stack_;
    bool barHidden_ = false;
    std::shared_ptr<NavigationBar> bar_;
};

}  // namespace platform::ui
