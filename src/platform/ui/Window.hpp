#pragma once
// The window: the root of the view tree on screen. It holds the root view controller and
// the screens presented above it (each presented screen's view is a subview of the window,
// on top of the root's), and the first responder. A window is hidden until
// makeKeyAndVisible(); the key window is the one the text screen renders.
//
// Replacing the root view controller dismisses what the old root presented (without
// animation or completions) and takes its views off the window, so the old hierarchy is
// freed once nothing else holds it.
#include <memory>

#include "platform/ui/View.hpp"

namespace platform::ui {

class ViewController;

class Window : public View {
public:
    Window();
    explicit Window(Rect frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    void makeKeyAndVisible();
    bool isKeyWindow() const;
    static std::shared_ptr<Window> keyWindow();

    bool isHidden() const override { return View::isHidden(); }
    void setHidden(bool hidden) override;

    // The root, or the screen presented highest above it.
    std::shared_ptr<ViewController> topViewController() const;

    std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }

    void layoutSubviews() override;
    void describe(ElementInfo& info) const override;

private:
    friend class View;
    friend class ViewController;
    std::shared_ptr<const Window> sharedWindow() const {
        return std::static_pointer_cast<const Window>(shared_from_this());
    }
    // Changes the first responder; posts the keyboard notifications when the keyboard
    // comes or goes.
    bool makeFirstResponder(std::shared_ptr<View> view);
    void resignFirstResponderIn(View& subtree);

    std::shared_ptr<ViewController> root_;
    std::weak_ptr<View> firstResponder_;
};

}  // namespace platform::ui
