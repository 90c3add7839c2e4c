/*
 * Turns enum values into storyboard texts and back, swaps the window's root, and embeds child
 * screens and views. Both root switches end in replaceRoot, which takes the window from appRoutes;
 * openTabBarStoryBoard also records the registration status beforehand. Embedding works at two
 * levels: addTabChild links a child screen to a container and sizes its view by frame, while
 * addChildWithConstraint inserts a bare view and leaves its size to the constraints.
 */
#include "app/common/NavigationHelper.hpp"

#include <array>

#include "app/common/AppRoutes.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/Window.hpp"

namespace norvanta {

using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;

namespace {

// Indexed by the enum's value, so the order must match VCIdentifier: login is 2 and gives
// "LoginVC". An entry too few still compiles and leaves a null pointer at the end, from which
// rawValue cannot build a string.
constexpr std::array<const char*, kVCIdentifierCount> kIdentifiers = {
    "TabsController", "Register",     "LoginVC",    "ForgotPassword", "ChangePassword", "RegisterProfile",
    "ZoriZod",        "NavZoriZod",   "DogDetail",  "navFavVC",       "navProfile",     "Profile",
    "navChat",        "NavAppChat",   "navInfo",    "navSetting",     "DataProtection", "Notification",
    "DeleteVC",       "ChatVC",       "AdmobBannerVC",
};

// Without a window this returns quietly and the storyboard is never touched; with one,
// `storyboard` must not be null. The new root is set before the window is shown.
void replaceRoot(const std::shared_ptr<platform::ui::Storyboard>& storyboard) {
    auto window = appRoutes().window();
    if (!window) return;
    window->setRootViewController(storyboard->instantiateInitialViewController());
    window->makeKeyAndVisible();
}

}  // namespace

std::string rawValue(StoryboardName name) { return name == StoryboardName::main ? "Main" : "TabBar"; }

std::optional<StoryboardName> storyboardNameFrom(std::string_view raw) {
    if (raw == "Main") return StoryboardName::main;
    if (raw == "TabBar") return StoryboardName::tabBar;
    return std::nullopt;
}

std::string rawValue(VCIdentifier identifier) { return kIdentifiers[static_cast<std::size_t>(identifier)]; }

// The match is exact, including case: "ChatVC" gives chatVC, but "chatVC" gives nothing.
std::optional<VCIdentifier> vcIdentifierFrom(std::string_view raw) {
    for (std::size_t i = 0; i < kIdentifiers.size(); ++i)
        if (raw == kIdentifiers[i]) return static_cast<VCIdentifier>(i);
    return std::nullopt;
}

std::string rawValue(RegisterStatus status) { return status == RegisterStatus::success ? "Success" : "In_Progress"; }

std::optional<RegisterStatus> registerStatusFrom(std::string_view raw) {
    if (raw == "Success") return RegisterStatus::success;
    if (raw == "In_Progress") return RegisterStatus::inProgress;
    return std::nullopt;
}

std::optional<RegisterStatus> storedRegisterStatus() {
    auto stored = platform::foundation::UserDefaults::standard().string(kRegisterStatusKey);
    return stored ? registerStatusFrom(*stored) : std::nullopt;
}

void storeRegisterStatus(RegisterStatus status) {
    platform::foundation::UserDefaults::standard().set(kRegisterStatusKey, rawValue(status));
}

void removeRegisterStatus() { platform::foundation::UserDefaults::standard().removeObject(kRegisterStatusKey); }

NavigationHelper& NavigationHelper::shared() {
    static NavigationHelper helper;  // made once, thread-safe
    return helper;
}

std::shared_ptr<platform::ui::ViewController> NavigationHelper::viewController(VCIdentifier identifier,
                                                                               StoryboardName storyboard) const {
    return platform::ui::Storyboard::named(rawValue(storyboard))->instantiateViewController(rawValue(identifier));
}

void rootView(platform::ui::ViewController&) { replaceRoot(appRoutes().mainStoryBoard()); }

void openTabBarStoryBoard(platform::ui::ViewController&) {
    // Written first because replaceRoot may return early, and so that the status is already in
    // place when the new root screen is created.
    storeRegisterStatus(RegisterStatus::success);
    replaceRoot(appRoutes().tabBarStoryBoard());
}

void addTabChild(platform::ui::ViewController& container, const std::shared_ptr<platform::ui::ViewController>& child,
                 bool) {
    // A cross-cast: ViewController and TabChildHost are unrelated types, so it succeeds when the
    // container's class derives from both. A missing child takes the same logged exit below.
    auto* host = dynamic_cast<TabChildHost*>(&container);
    auto content = host ? host->contentView() : nullptr;
    if (!content || !child) {
        platform::runtime::consoleLog("addTabChild: ", "not a tab container with a content view");
        return;
    }
    // Follows the containment order known from UIKit: link the child to its parent, insert its
    // view, then report the move as done with didMove.
    container.addChild(child);
    auto view = child->view();
    content->addSubview(view);
    // The frame is in the content view's own coordinates, so the origin is 0,0 wherever that view
    // sits. A content view of 375 x 600 at y 88 gives {0, 0, 375, 600}. The size is copied at this
    // moment and no constraint is added to keep it in step.
    view->setFrame({0, 0, content->frame().width(), content->frame().height()});
    child->didMove(&container);
}

void addChildWithConstraint(const std::shared_ptr<platform::ui::View>& view,
                            const std::shared_ptr<platform::ui::View>& parent) {
    if (!view || !parent) return;
    // The view joins the parent before any constraint is activated, since Auto Layout needs the
    // two views in one hierarchy.
    parent->addSubview(view);
    // Left on, the autoresizing mask would produce constraints of its own that compete with the
    // four edge pins.
    view->translatesAutoresizingMaskIntoConstraints = false;
    addConstraint(view, parent, Contraint{});
}

void addConstraint(const std::shared_ptr<platform::ui::View>& view, const std::shared_ptr<platform::ui::View>& other,
                   const Contraint&) {
    if (!view || !other) return;
    // The view's edges meet the other view's margins, not its edges: with margins of 8 on both
    // sides, a parent 100 wide gives a view 84 wide.
    LayoutConstraint::activate({
        LayoutConstraint::make(view, LayoutAttribute::leading, other, LayoutAttribute::leadingMargin),
        LayoutConstraint::make(view, LayoutAttribute::trailing, other, LayoutAttribute::trailingMargin),
        LayoutConstraint::make(view, LayoutAttribute::bottom, other, LayoutAttribute::bottomMargin),
        LayoutConstraint::make(view, LayoutAttribute::top, other, LayoutAttribute::topMargin),
    });
}

}  // namespace norvanta
