/*
 * Records the loading and appearance callbacks of view controllers and compares their order with
 * what is expected for window roots, navigation, presentation, alerts, embedded children and the
 * share sheet. Controllers made by the fixture write their name and the callback into one shared
 * trace, which is cleared after setup where a test wants just the step that follows. Weak pointers
 * show that replaced or dismissed controllers are freed. Completions of presentations run on a
 * later turn of the loop, so it has to run before they are checked.
 */
#include <gtest/gtest.h>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace platform::ui;

namespace {

using Trace = std::vector<std::string>;

class Traced : public ViewController {
public:
    Traced(std::string name, Trace& trace) : name_(std::move(name)), trace_(trace) {}
    std::string className() const override { return name_; }
    // Records first, then leaves the base version to make the view, so one loaded view shows up as
    // one loadView entry.
    void loadView() override {
        trace_.push_back(name_ + ".loadView");
        ViewController::loadView();
    }
    void viewDidLoad() override { trace_.push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { trace_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { trace_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { trace_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { trace_.push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
    Trace& trace_;
};

class ViewControllerTest : public testsupport::Harness {
protected:
    std::shared_ptr<Traced> make(const std::string& name) { return std::make_shared<Traced>(name, trace); }
    std::shared_ptr<Window> window = std::make_shared<Window>();
    Trace trace;
};

TEST_F(ViewControllerTest, ViewLoadsLazilyOnceAndAppearsWithTheWindow) {
    auto a = make("A");
    EXPECT_FALSE(a->isViewLoaded());
    window->setRootViewController(a);
    EXPECT_EQ(trace, (Trace{"A.loadView", "A.viewDidLoad"}));  // hidden window: no appearance yet
    window->makeKeyAndVisible();
    EXPECT_EQ(Window::keyWindow(), window);
    // Asking for the view again must add nothing to the trace: it was loaded once, when the
    // controller became the root.
    a->view();
    EXPECT_EQ(trace, (Trace{"A.loadView", "A.viewDidLoad", "A.willAppear", "A.didAppear"}));
    EXPECT_EQ(a->view()->frame(), window->bounds());
}

TEST_F(ViewControllerTest, ReplacingTheRootFreesTheOldHierarchyAndWhatItPresented) {
    auto nav = NavigationController::withRoot(make("A"));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto modal = make("M");
    nav->present(modal, false);
    // From here on the test watches through weak pointers and drops its own strong ones, so a
    // controller that the window or another object still held would show up as not expired.
    std::weak_ptr<ViewController> weakNav = nav, weakModal = modal, weakA = nav->topViewController();
    std::weak_ptr<View> weakView = modal->view();
    nav.reset();
    modal.reset();
    trace.clear();

    window->setRootViewController(make("B"));
    EXPECT_TRUE(weakNav.expired());
    EXPECT_TRUE(weakModal.expired());
    EXPECT_TRUE(weakA.expired());
    EXPECT_TRUE(weakView.expired());
    ASSERT_EQ(window->subviews().size(), 1u);
    // A is absent because the full-screen M had already made it disappear, before the trace was
    // cleared.
    EXPECT_EQ(trace, (Trace{"M.willDisappear", "M.didDisappear", "B.loadView", "B.viewDidLoad", "B.willAppear",
                            "B.didAppear"}));
}

TEST_F(ViewControllerTest, NavigationPushAndPopMoveAppearanceBetweenScreens) {
    auto a = make("A");
    auto nav = NavigationController::withRoot(a);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    trace.clear();
    auto b = make("B");
    nav->pushViewController(b, true);
    EXPECT_EQ(b->navigationController(), nav);
    // The new view loads first, then A leaves completely before B comes in; a presentation orders
    // this differently.
    EXPECT_EQ(trace, (Trace{"B.loadView", "B.viewDidLoad", "A.willDisappear", "A.didDisappear", "B.willAppear",
                            "B.didAppear"}));
    trace.clear();
    nav->pushViewController(b, true);  // already in the stack: refused
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    // pop returns the controller it removed, and null when just the root is left.
    EXPECT_EQ(nav->popViewController(true), b);
    EXPECT_EQ(trace, (Trace{"B.willDisappear", "B.didDisappear", "A.willAppear", "A.didAppear"}));
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(nav->popViewController(true), nullptr);  // the root stays

    nav->setViewControllers({a, make("C"), make("D")}, false);
    EXPECT_EQ(nav->topViewController()->className(), "D");
    // C and D go, leaving a; the returned list holds the two removed controllers.
    EXPECT_EQ(nav->popToRootViewController(false).size(), 2u);
    EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(ViewControllerTest, FullScreenPresentationCoversThePresenterUntilDismissed) {
    auto a = make("A");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    trace.clear();
    auto m = make("M");
    bool presented = false;
    a->present(m, true, [&] { presented = true; });
    EXPECT_FALSE(presented);  // completions run on the next turn of the loop
    runUntilIdle();
    EXPECT_TRUE(presented);
    EXPECT_EQ(a->presentedViewController(), m);
    EXPECT_EQ(m->presentingViewController(), a);
    EXPECT_EQ(window->topViewController(), m);
    // Unlike with a push, the new screen appears fully before the presenter disappears. Dismissing
    // takes the modal out first and then brings A back.
    EXPECT_EQ(trace, (Trace{"M.loadView", "M.viewDidLoad", "M.willAppear", "M.didAppear", "A.willDisappear",
                            "A.didDisappear"}));
    trace.clear();
    m->dismiss(true);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(trace, (Trace{"M.willDisappear", "M.didDisappear", "A.willAppear", "A.didAppear"}));
}

TEST_F(ViewControllerTest, ASecondPresentationIsRefusedAsThePlatformDoes) {
    auto a = make("A");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    platform::runtime::LogCapture log;
    auto first = AlertController::make("One", std::nullopt);
    auto second = AlertController::make("Two", std::nullopt);
    a->present(first, true);
    bool ran = false;
    // The refused presentation drops its completion too: the flag stays false even after the loop
    // has run.
    a->present(second, true, [&] { ran = true; });
    runUntilIdle();
    EXPECT_FALSE(ran);
    EXPECT_EQ(window->topViewController(), first);
    EXPECT_TRUE(log.contains("which is already presenting"));

    auto offscreen = make("Off");  // not in a window
    offscreen->present(make("X"), false);
    EXPECT_EQ(offscreen->presentedViewController(), nullptr);
    EXPECT_TRUE(log.contains("not in the window hierarchy"));
}

TEST_F(ViewControllerTest, AlertActionDismissesBeforeItsHandlerRuns) {
    auto a = make("A");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    auto alert = AlertController::make("Title", "Message");
    // Starts non-null, so finding null later proves that the handler ran and saw the alert already
    // gone.
    std::shared_ptr<ViewController> presentedDuringHandler = std::make_shared<ViewController>();
    alert->addAction(AlertAction::make("OK", AlertAction::Style::defaultStyle,
                                       [&](AlertAction&) { presentedDuringHandler = a->presentedViewController(); }));
    a->present(alert, true);
    std::weak_ptr<AlertController> weakAlert = alert;
    auto ok = alert->action("OK");
    alert.reset();
    trace.clear();
    // lock keeps the alert alive until performAction returns. Afterwards nothing may hold it, and
    // the action still held in ok must not keep it alive either.
    ASSERT_TRUE(weakAlert.lock()->performAction(ok));
    EXPECT_EQ(presentedDuringHandler, nullptr);
    EXPECT_TRUE(weakAlert.expired());
    EXPECT_TRUE(trace.empty());  // an alert does not make the screen beneath disappear
}

TEST_F(ViewControllerTest, ChildrenEmbeddedInAVisibleParentAppear) {
    auto parent = make("P");
    window->setRootViewController(parent);
    window->makeKeyAndVisible();
    trace.clear();
    auto child = make("C");
    // Embedding takes three steps: add the child controller, add its view, then call didMove.
    // Asking for child->view() loads it, and as the parent is already visible the appearance
    // callbacks follow.
    parent->addChild(child);
    parent->view()->addSubview(child->view());
    child->didMove(parent.get());
    EXPECT_EQ(trace, (Trace{"C.loadView", "C.viewDidLoad", "C.willAppear", "C.didAppear"}));
    EXPECT_EQ(parent->contentViewController(), child);  // it covers the parent
    // contentViewController gives a child whose view covers the parent's; at 320 by 50 it no
    // longer does, and the answer is null.
    child->view()->setFrame({0, 0, 320, 50});
    EXPECT_EQ(parent->contentViewController(), nullptr);  // a banner is no content
    trace.clear();
    child->view()->removeFromSuperview();
    child->removeFromParent();
    EXPECT_EQ(trace, (Trace{"C.willDisappear", "C.didDisappear"}));
    EXPECT_TRUE(parent->children().empty());
}

}  // namespace

#include "platform/ui/ActivityViewController.hpp"
#include "platform/ui/CommandInterpreter.hpp"

namespace {

TEST_F(ViewControllerTest, TheShareSheetReportsTheChosenActivityAfterItGoes) {
    auto a = make("A");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    auto sheet = std::make_shared<ActivityViewController>(std::vector<ActivityViewController::Item>{std::string("Join me")});
    sheet->excludedActivityTypes = {"print"};
    std::vector<std::string> outcomes;
    sheet->completionWithItemsHandler = [&](const std::optional<std::string>& type, bool completed) {
        // One string per outcome: the activity or none, then + for completed and - for not, so
        // mail+ is a share and none- a cancel.
        outcomes.push_back(type.value_or("none") + (completed ? "+" : "-"));
        EXPECT_EQ(window->topViewController(), a);  // already gone
    };
    a->present(sheet, true);
    trace.clear();
    CommandInterpreter commands([this] { return window; });
    // print was excluded above, so it is refused and the sheet stays open for the next command.
    // The handler is not called for it, which is why outcomes ends with two entries, not three.
    EXPECT_EQ(commands.execute("share print").message, "the share sheet does not offer print");
    EXPECT_TRUE(commands.execute("share mail").ok);
    EXPECT_EQ(commands.execute("share cancel").message, "no share sheet is showing");
    EXPECT_TRUE(trace.empty());  // the screen beneath stayed visible
    a->present(sheet, true);
    EXPECT_TRUE(commands.execute("share cancel").ok);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"mail+", "none-"}));
}

}  // namespace
