/*
 * Builds the signed-in container, a content area above a bar of six icon buttons with a share
 * popup over the content, and switches tabs in it. A tap calls the button's action, which passes a
 * screen identifier to showTab; that highlights the icon, has the screen built, hands it this
 * controller as delegate and adds it as a child. The first tab opens through the same path when
 * the view loads. A "distanceFire" notification brings up the popup, and either of its buttons
 * hides it again.
 */
#include "app/shell/TabsController.hpp"

#include "app/common/Constants.hpp"
#include "app/common/InspectableLocalization.hpp"
#include "app/common/PushRouting.hpp"
#include "app/common/Theme.hpp"
#include "app/common/ViewFunctions.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/ActivityViewController.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::Control;
using platform::ui::ControlEvent::touchUpInside;
using platform::ui::ControlStates::normal;
using platform::ui::Image;
using platform::ui::ImageView;
using platform::ui::LayoutAttribute;
using platform::ui::LayoutConstraint;
using platform::ui::Rect;
using platform::ui::View;

namespace {

// The six tabs in bar order: the button's identifier, its icon's asset name, and the screen
// it opens. The buttons show only icons; their accessibility label names that screen, so that
// a user who cannot see the icons knows where each tab leads.
struct TabButton {
    const char* identifier;
    const char* icon;
    // Used only as the button's accessibility label. The action chooses the screen itself, so a
    // change to one needs the same change to the other.
    const char* opens;
    void (TabsController::*action)(Control&);
};
// An entry's position becomes its button's tag and its index in tabIcons, and sets its place in
// the bar. The first entry also becomes btnSearch, the tab opened at load.
const TabButton kTabs[] = {
    {"btnSearch", "tab_search", "ZoriZodViewController", &TabsController::openSearchVC},
    {"btnFavourite", "tab_favourite", "FavouriteViewController", &TabsController::openFavouriteVC},
    {"btnChat", "tab_chat", "ChatListVC", &TabsController::openChatVC},
    {"btnInfo", "tab_info", "ImfoViewController", &TabsController::openInfo},
    {"btnProfile", "tab_profile", "UserProfileViewController", &TabsController::openProfile},
    {"btnSetting", "tab_setting", "SetingViewController", &TabsController::openSettings},
};

}  // namespace

// Subviews are added from back to front: content, bar, then the popup, which has to come last to
// lie over the content. The controller must already be owned by a shared_ptr, since
// shared_from_this() supplies the target of the buttons.
void TabsController::loadView() {
    const Rect screen = platform::ui::Screen::main().bounds();
    const double width = screen.size.width;
    const double height = screen.size.height;
    auto root = std::make_shared<View>(screen);
    root->backgroundColor = Color::white();

    contentView_ = std::make_shared<View>(Rect{0, 0, width, height - kTabBarHeight});
    contentView_->accessibilityIdentifier = "contentView";
    root->addSubview(contentView_);

    tabBar = std::make_shared<View>(Rect{0, height - kTabBarHeight, width, kTabBarHeight});
    tabBar->accessibilityIdentifier = "tabBar";
    tabBar->backgroundColor = Color::white();
    root->addSubview(tabBar);
    auto self = std::static_pointer_cast<TabsController>(shared_from_this());
    // Equal cells across the bar: a width of 375 gives 62.5 each, and the 28-point icon of tag 2
    // starts at 62.5 * 2 + (62.5 - 28) / 2 = 142.25.
    const double cell = width / std::size(kTabs);
    int tag = 0;
    for (const auto& tab : kTabs) {
        auto icon = std::make_shared<ImageView>(Rect{cell * tag + (cell - 28) / 2, 8, 28, 28});
        icon->image = Image::named(tab.icon);
        icon->highlightedImage = Image::named(std::string(tab.icon) + "_selected");
        tabBar->addSubview(icon);
        tabIcons.push_back(icon);
        // Added after the icon and as large as the whole cell, so a tap on the icon or beside it
        // reaches the button.
        auto button = std::make_shared<Button>(Rect{cell * tag, 0, cell, kTabBarHeight});
        button->accessibilityIdentifier = tab.identifier;
        button->accessibilityLabel = tab.opens;
        button->tag = tag;
        button->addTarget(self, tab.action, touchUpInside);
        tabBar->addSubview(button);
        if (tag == 0) btnSearch = button;
        ++tag;
    }

    // The content area ends at the tab bar; increaseContentSize moves that edge.
    containerBottom = LayoutConstraint::make(contentView_, LayoutAttribute::bottom, tabBar, LayoutAttribute::top, 1.0);
    LayoutConstraint::activate({containerBottom});

    // The share popup, drawn over the content area.
    shareView = std::make_shared<View>(Rect{0, 0, width, height - kTabBarHeight});
    shareView->accessibilityIdentifier = "shareView";
    shareView->backgroundColor = Color::rgba(0, 0, 0, 0.5);
    alertView = std::make_shared<View>(Rect{(width - 300) / 2, 180, 300, 190});
    alertView->accessibilityIdentifier = "alertView";
    alertView->backgroundColor = Color::white();
    shareView->addSubview(alertView);
    auto message = std::make_shared<platform::ui::Label>(Rect{16, 16, 268, 80});
    message->accessibilityIdentifier = "lblShareMessage";
    message->numberOfLines = 0;
    xibLocKey(*message, "Your partner lives far away. Invite dog owners near you to Norvanta!");
    alertView->addSubview(message);
    shareApp = std::make_shared<Button>(Rect{16, 104, 268, 36});
    shareApp->accessibilityIdentifier = "shareApp";
    xibLocKey(*shareApp, "Share");
    shareApp->addTarget(self, &TabsController::shareAction, touchUpInside);
    alertView->addSubview(shareApp);
    auto cancel = std::make_shared<Button>(Rect{16, 146, 268, 36});
    cancel->accessibilityIdentifier = "btnShareCancel";
    xibLocKey(*cancel, "Cancel");
    cancel->addTarget(self, &TabsController::shareCancelction, touchUpInside);
    alertView->addSubview(cancel);
    root->addSubview(shareView);

    setView(root);
}

void TabsController::viewDidLoad() {
    ViewController::viewDidLoad();
    platform::runtime::consoleLog("isFromNotification ", isFromNotification() ? "true" : "false");
    shareView->setHidden(true);
    // The box has its own hidden flag besides that of the dimmed backdrop it sits in. The methods
    // that show or hide the popup set both; clearing only the backdrop's would dim the content
    // with no box to dismiss it.
    alertView->setHidden(true);
    roundCorner(*alertView, 8);
    roundCorner(*shareApp, 8);
    // Passes the real button, because showTab reads its tag to pick the icon. A waiting push is
    // therefore used up here, at load.
    openSearchVC(*btnSearch);
    // The callback holds a weak pointer, so the registration does not keep this controller alive;
    // once it is gone, a notification does nothing.
    distanceObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        "distanceFire", [weak = std::weak_ptr<ViewController>(shared_from_this())](const auto& notification) {
            if (auto self = std::static_pointer_cast<TabsController>(weak.lock())) self->distanceNotifyFire(notification);
        });
}

// Clears every icon before setting one, so at most one is highlighted. A tag outside the bar, such
// as -1 or 6, leaves none highlighted.
void TabsController::highlightIcon(int tag) {
    for (auto& icon : tabIcons) icon->isHighlighted = false;
    if (tag >= 0 && static_cast<std::size_t>(tag) < tabIcons.size()) tabIcons[static_cast<std::size_t>(tag)]->isHighlighted = true;
}

void TabsController::showTab(Control& sender, VCIdentifier identifier, TabExtra extra) {
    highlightIcon(sender.tag);
    auto navigation = NavigationHelper::shared().viewController(identifier, StoryboardName::tabBar);
    if (!navigation) return;  // logged by the factory
    // The delegates belong to the screen itself, not to the navigation stack around it, so the
    // stack's root is taken when there is one. A controller that is no stack, or an empty stack,
    // is used as it is.
    std::shared_ptr<ViewController> first = navigation;
    if (auto stack = std::dynamic_pointer_cast<platform::ui::NavigationController>(navigation);
        stack && !stack->viewControllers().empty())
        first = stack->viewControllers().front();
    auto self = std::static_pointer_cast<TabsController>(shared_from_this());
    // Set before addTabChild, so that a screen which tells its delegate that it is about to
    // appear, as TabScreenPlaceholder does, already has one. A screen that is no holder is
    // skipped.
    if (auto* holder = dynamic_cast<TabBarDelegateHolder*>(first.get())) holder->delegate = self;
    if (extra == TabExtra::userDelegate)
        if (auto* holder = dynamic_cast<UpdateUserDataHolder*>(first.get())) holder->delegateUser = self;
    // Cleared only once the screen exists: a failed lookup has returned above, and the flag still
    // stands for the next tap on the first tab.
    if (extra == TabExtra::consumePushRouting) setIsFromNotification(false);
    addTabChild(*this, navigation, false);
    // A tab's content is opaque: the earlier tabs under it are out of sight (and out of reach).
    if (auto shown = navigation->viewIfLoaded(); shown && !shown->backgroundColor) shown->backgroundColor = Color::white();
}

// The icon follows the sender's tag, so a chat list opened from here shows under the first icon
// rather than the chat one. The next tap finds the flag cleared and opens the usual screen.
void TabsController::openSearchVC(Control& sender) {
    // A push opened a chat: the first tab shows the chat list instead, once.
    if (isFromNotification())
        showTab(sender, VCIdentifier::navChat, TabExtra::consumePushRouting);
    else
        showTab(sender, VCIdentifier::navZoriZod);
}

void TabsController::openFavouriteVC(Control& sender) { showTab(sender, VCIdentifier::navFavVC); }
void TabsController::openChatVC(Control& sender) { showTab(sender, VCIdentifier::navChat); }
void TabsController::openInfo(Control& sender) { showTab(sender, VCIdentifier::navInfo); }
void TabsController::openProfile(Control& sender) { showTab(sender, VCIdentifier::navProfile, TabExtra::userDelegate); }
void TabsController::openSettings(Control& sender) { showTab(sender, VCIdentifier::navSetting); }

void TabsController::increaseContentSize(bool increase) {
    // The constant is the distance of the content's bottom edge from the bar's top: true lifts the
    // edge to 56 points above the bar, false returns it to the 1-point overlap set in loadView.
    // Before loadView there is no constraint and the call does nothing.
    if (containerBottom) containerBottom->setConstant(increase ? -56.0 : 1.0);
}

// The notification's content is not read; its arrival alone shows the popup.
void TabsController::distanceNotifyFire(const platform::foundation::Notification&) {
    platform::runtime::consoleLog("notification fire distance");
    shareView->setHidden(false);
    alertView->setHidden(false);
}

void TabsController::shareAction(Control&) {
    // The popup is hidden before the share sheet is presented, so it is not still there when the
    // sheet closes, whether or not the user shared anything.
    shareView->setHidden(true);
    alertView->setHidden(true);
    auto sheet = std::make_shared<platform::ui::ActivityViewController>(
        std::vector<platform::ui::ActivityViewController::Item>{ShareAppLink()});
    present(sheet, true);
}

void TabsController::shareCancelction(Control&) {
    shareView->setHidden(true);
    alertView->setHidden(true);
}

void TabsController::onlyImage(const std::string&) {}
void TabsController::updateParam(const nlohmann::json&) {}

}  // namespace norvanta
