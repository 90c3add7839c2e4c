/*
 * Builds the chat's views in code, runs the conversation and handles its buttons. The
 * conversation's data manager holds the messages: the table callbacks turn them into bubbles, and
 * the manager's delegate calls reload the table. The route flag isFromChat decides whether partner
 * data comes from receiver or from userProfile. loadView must come first, as the header, the
 * keyboard observer and the conversation all use the views it makes. Replies that arrive later
 * reach the screen through weak pointers and do nothing once it has gone.
 */
#include "app/chat/ChatViewController.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/ResultTuple.hpp"
#include "app/backend/User.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "app/chat/ChatReceiverCell.hpp"
#include "app/chat/ChatSenderCell.hpp"
#include "app/chat/PartnerReads.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/AppRoutes.hpp"
#include "app/common/DateTime.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/PartnerPageInputs.hpp"
#include "app/common/PushRouting.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/common/ViewFunctions.hpp"
#include "app/realtime/ChatDataManager.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "app/realtime/RecentListHelper.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/keyboard/KeyboardManager.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Keyboard.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::runtime::consoleLog;

namespace {

constexpr double kBarHeight = 50;
// Leaves room for the header, whose lowest views end at 132.
constexpr double kTableTop = 150;

// The chat's root view: the input bar rides on the keyboard by its bottom constraint's
// constant, and the message table fills the room above it.
class ChatRootView : public View {
public:
    using View::View;
    // Weak, because the root already owns both views as subviews; layout is skipped when either
    // has gone.
    std::weak_ptr<View> table, bar;
    std::weak_ptr<LayoutConstraint> barBottom;
    // Works out both frames from the bounds and the constraint's constant. In bounds 375 wide and
    // 667 high with no lift, the bar's top is 667 - 50 = 617 and the table is 617 - 150 = 467
    // high. A lift of 300 moves the bar's top to 317 and leaves the table 167.
    void layoutSubviews() override {
        auto t = table.lock();
        auto b = bar.lock();
        auto c = barBottom.lock();
        if (!t || !b) return;
        const double lift = c ? c->constant() : 0;
        const double barTop = bounds().height() - kBarHeight - lift;
        b->setFrame({0, barTop, bounds().width(), kBarHeight});
        // The lower limit of 0 matters when the bar rises above the table's top: a bar top of 117
        // would otherwise give a height of -33.
        t->setFrame({0, kTableTop, bounds().width(), std::max(0.0, barTop - kTableTop)});
    }
};

std::shared_ptr<Label> chatLabel(const char* id, Rect frame, double size) {
    auto label = std::make_shared<Label>(frame);
    label->accessibilityIdentifier = id;
    label->font = Font::systemFont(size);
    return label;
}

std::shared_ptr<Button> makeButton(const char* id, const std::string& title, Rect frame) {
    auto button = std::make_shared<Button>(frame);
    button->accessibilityIdentifier = id;
    // The title doubles as the translation key. An empty one sets no title at all and is never
    // looked up.
    button->setTitle(title.empty() ? std::optional<std::string>() : languageSelectedStringForKey(title), ControlStates::normal);
    return button;
}


}  // namespace

ChatViewController::ChatViewController() : dataManager(std::make_shared<ZoriZodDataManager>()) {}

ChatViewController::~ChatViewController() = default;

// Works only while a shared pointer owns the screen, so it must not be called from the constructor
// or the destructor.
std::shared_ptr<ChatViewController> ChatViewController::self() {
    return std::static_pointer_cast<ChatViewController>(shared_from_this());
}

// Gives the header fixed frames, while the frames of the table and the bar are only starting
// values that ChatRootView replaces at layout. The views are targets and delegates of this screen,
// so it must already be owned by a shared pointer.
void ChatViewController::loadView() {
    auto root = std::make_shared<ChatRootView>(Screen::main().bounds());
    root->backgroundColor = Color::white();
    const double width = root->frame().width();
    auto me = self();

    bannerHeader = std::make_shared<View>(Rect{0, 20, width, 50});
    bannerHeader->accessibilityIdentifier = "bannerHeader";
    btnBack = makeButton("btnBack", "Back", {4, 90, 34, 30});
    btnBack->addTarget(me, &ChatViewController::backAction, ControlEvent::touchUpInside);
    imgUser = std::make_shared<ImageView>(Rect{40, 78, 54, 54});
    imgUser->accessibilityIdentifier = "imgUser";
    imgOffline = std::make_shared<ImageView>(Rect{84, 120, 12, 12});
    imgOffline->accessibilityIdentifier = "imgOffline";
    lblName = chatLabel("lblName", {104, 78, 220, 20}, 16);
    lblDistance = chatLabel("lblDistance", {104, 98, 150, 16}, 12);
    lblOnline = chatLabel("lblOnline", {104, 116, 70, 16}, 12);
    lblDate = chatLabel("lblDate", {176, 116, 190, 16}, 12);
    imgFav = std::make_shared<ImageView>(Rect{width - 34, 80, 24, 24});
    imgFav->accessibilityIdentifier = "imgFav";
    // The header's button to the partner's page lies over the picture and the name.
    gotoProfileBtn = makeButton("gotoProfileBtn", "", {40, 78, 230, 54});
    gotoProfileBtn->addTarget(me, &ChatViewController::backFromView, ControlEvent::touchUpInside);

    tablview = std::make_shared<TableView>(Rect{0, kTableTop, width, 400});
    tablview->accessibilityIdentifier = "tablview";
    tablview->separatorStyle = TableView::SeparatorStyle::none;
    // Both cells are registered under the ids that cellForRowAt dequeues with, so the two places
    // must change together.
    tablview->registerCell(ChatSenderCell::reuseId, [] { return ChatSenderCell::fromPrototype(); });
    tablview->registerCell(ChatReceiverCell::reuseId, [] { return ChatReceiverCell::fromPrototype(); });

    auto bar = std::make_shared<View>(Rect{0, 0, width, kBarHeight});
    bar->accessibilityIdentifier = "actionBar";
    txtView = std::make_shared<TextView>(Rect{8, 5, width - 86, kBarHeight - 10});
    txtView->accessibilityIdentifier = "txtView";
    txtView->setDelegate(me);
    btnSend = makeButton("btnSend", "Send", {width - 72, 5, 64, kBarHeight - 10});
    btnSend->addTarget(me, &ChatViewController::sendMessageAction, ControlEvent::touchUpInside);
    bar->addSubview(txtView);
    bar->addSubview(btnSend);

    // Later views lie over earlier ones, so gotoProfileBtn has to follow imgUser and lblName to
    // receive the taps on them.
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{
             bannerHeader, imgUser, imgOffline, lblName, lblDistance, lblOnline, lblDate, imgFav, gotoProfileBtn, btnBack,
             tablview, bar})
        root->addSubview(v);
    // The constant starts at 0, which puts the bar at the bottom edge. keyboardNotification hands
    // this same constraint on at each keyboard change, and ChatRootView reads its constant as the
    // lift.
    actionBarBottom = std::make_shared<LayoutConstraint>(bar, LayoutAttribute::bottom, LayoutRelation::equal, root,
                                                         LayoutAttribute::bottom, 1.0, 0.0);
    root->addConstraint(actionBarBottom);
    root->table = tablview;
    root->bar = bar;
    root->barBottom = actionBarBottom;
    setView(root);
}

// Until initializeDataManager has run there is no chatManager_, so the table callbacks report no
// rows and sending does nothing.
void ChatViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    prepareItemsForPresentation();
    regiterNotifications();
    initializeDataManager();
    if (deleteUser) partnerAccountCheck();
    hostBanner(*bannerHeader);
}

// Reading starts on appearing and not on loading, so coming back from a pushed page counts as
// reading again.
void ChatViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    setReading(true);
}

void ChatViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    platform::services::KeyboardManager::sharedInstance().setEnableAutoToolbar(true);
    setReading(false);
}

// The flag alone picks the source: with isFromChat set, a missing receiver gives an empty id even
// when userProfile is there. The age and distance getters below follow the same rule.
std::string ChatViewController::partnerId() const {
    if (isFromChat) return receiver ? receiver->userId : std::string();
    return userProfile ? userProfile->userId : std::string();
}

std::string ChatViewController::partnerAge() const {
    if (isFromChat) return receiver ? receiver->age : std::string();
    return userProfile ? userProfile->age : std::string();
}

std::string ChatViewController::partnerDistance() const {
    if (isFromChat) return receiver ? receiver->distance : std::string();
    return userProfile ? userProfile->distance : std::string();
}

// Reads the partner's data once, so receiver or userProfile must be set before the view loads. The
// table gets its delegate and data source only after the manager exists.
void ChatViewController::initializeDataManager() {
    const std::string favourite =
        isFromChat ? (receiver ? receiver->favourite : "") : (userProfile ? userProfile->favourite : "");
    chatManager_ = ChatDataManager::create(currentUserId(), partnerId(), partnerAge(), partnerDistance(), favourite);
    chatManager_->delegate = std::static_pointer_cast<ChatDataManagerDelegate>(self());
    tablview->setDelegate(self());
    tablview->setDataSource(self());
    // The manager can hold messages as soon as it is made; the table then opens at the newest one.
    if (!chatManager_->messages.empty()) scrollToLastMessage();
}

// Does nothing without a manager and its recentHelper. The read status is written both ways, but
// the count is reset only when reading starts.
void ChatViewController::setReading(bool reading) {
    if (!chatManager_ || !chatManager_->recentHelper) return;
    chatManager_->recentHelper->setOwnReadStatus(reading);
    if (!reading) return;
    // Opening the conversation reads what was waiting: the own entry's count goes to zero
    // (only an entry that exists; a new conversation has none yet).
    const std::string mine = currentUserId();
    const std::string partner = partnerId();
    // Setting the count on a missing entry would create one that holds nothing else, so "_id" is
    // read first as proof that the entry exists. The callback takes copies of both ids and no
    // pointer to the screen, so the reset also works after the chat has closed.
    readStoredText({FirebaseNode::chatList, mine, partner, "_id"}, [mine, partner](const StoredText& entry) {
        if (!entry.exists) return;
        platform::database::Database::database()
            .reference()
            .child(FirebaseNode::chatList)
            .child(mine)
            .child(partner)
            .child(FirebaseNode::unreadMessage)
            .setValue(0);
    });
}

// Turns the chat read-only when the partner's stored status is "Deactivate". A missing receiver, a
// reply without text or any other status leaves the screen as it is.
void ChatViewController::partnerAccountCheck() {
    if (!receiver) return;
    readStoredText({FirebaseNode::users, receiver->userId, "activate_status"},
                   [weak = std::weak_ptr<ChatViewController>(self())](const StoredText& status) {
                       auto screen = weak.lock();
                       if (!screen || !status.text) return;
                       if (*status.text != "Deactivate") {
                           consoleLog("Nothing");
                           return;
                       }
                       screen->gotoProfileBtn->isUserInteractionEnabled = false;
                       // The input field doubles as the notice. The send button is disabled with
                       // it, because sendMessageAction would otherwise send the notice as a
                       // message.
                       screen->txtView->setText("Account doesn't Exist");
                       screen->txtView->isUserInteractionEnabled = false;
                       screen->btnSend->isUserInteractionEnabled = false;
                   });
}

// ---- Conversation ------------------------------------------------------------------------

void ChatViewController::sendMessageAction(Control&) {
    // Takes a copy of the text, so clearing the field below does not touch what is being sent.
    const std::string text = txtView->text();
    if (isEmpty(text) || !chatManager_) return;
    chatManager_->sendMessage(text);
    txtView->setText("");
    if (!chatManager_->messages.empty()) scrollToLastMessage();
}

// The reload comes first, so that the table knows the new last row before it is told to scroll
// there.
void ChatViewController::messageReceived() {
    tablview->reloadData();
    scrollToLastMessage();
}

void ChatViewController::reloadMessages() { messageReceived(); }

void ChatViewController::messageNotSent(const std::string&) {
    // The bubble is gone already or goes now; the user is told that it did not go out.
    tablview->reloadData();
    showAlert(*this, "", languageSelectedStringForKey(kTemporaryError));
}

void ChatViewController::scrollToLastMessage() {
    // Rows count from 0, so 5 messages scroll to row 4. Without this check an empty conversation
    // would ask for row -1.
    if (!chatManager_ || chatManager_->messages.empty()) return;
    tablview->scrollToRow({0, static_cast<int>(chatManager_->messages.size()) - 1}, TableView::ScrollPosition::bottom,
                          true);
}

int ChatViewController::numberOfRowsInSection(TableView&, int) {
    return chatManager_ ? static_cast<int>(chatManager_->messages.size()) : 0;
}

// Expects a manager and a row within its messages, and checks neither. numberOfRowsInSection keeps
// to this by reporting 0 rows without a manager and the message count with one.
std::shared_ptr<TableViewCell> ChatViewController::cellForRowAt(TableView& table, IndexPath p) {
    const auto& message = chatManager_->messages[static_cast<std::size_t>(p.row)];
    std::shared_ptr<ChatBubbleCell> cell;
    // The sender's id alone picks the side, so anything not sent by the signed-in user becomes a
    // receiver bubble.
    if (message.senderId == currentUserId()) {
        cell = std::dynamic_pointer_cast<ChatBubbleCell>(table.dequeueReusableCell(ChatSenderCell::reuseId));
        // A failed dequeue or a cell of another type leaves a null pointer; building one here
        // keeps the cell non-null for the lines below.
        if (!cell) cell = ChatSenderCell::fromPrototype();
    } else {
        cell = std::dynamic_pointer_cast<ChatBubbleCell>(table.dequeueReusableCell(ChatReceiverCell::reuseId));
        if (!cell) cell = ChatReceiverCell::fromPrototype();
    }
    // A reused cell still carries its old row's text, so both labels are set each time, and before
    // the bubble is sized to fit them.
    cell->lblMessage->setText(message.message);
    cell->lblTime->setText(messageTime(unixToLocal(message.timeStamp)));
    cell->viewBubble->sizeToFit();
    return cell;
}

// The observer's token is kept in a member, and the callback holds the screen weakly so that the
// notification centre does not keep a closed chat alive.
void ChatViewController::regiterNotifications() {
    keyboardObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        kKeyboardWillChangeFrameNotification,
        [weak = std::weak_ptr<ChatViewController>(self())](const platform::foundation::Notification& n) {
            if (auto screen = weak.lock()) screen->keyboardNotification(n);
        });
}

// Dereferences the view and the constraint unchecked. Both come from loadView, which has run
// before viewDidLoad adds the observer.
void ChatViewController::keyboardNotification(const platform::foundation::Notification& notification) {
    keyboardForChat(*view(), notification, *actionBarBottom);
}

void ChatViewController::textViewDidBeginEditing(TextView&) { scrollToLastMessage(); }

void ChatViewController::backAction(Control&) {
    // Holds the screen until the method ends, because showing the root or popping may release its
    // last other owner while members are still in use.
    auto keep = self();
    if (isFromNotification()) appRoutes().showRootController();
    if (auto nav = navigationController()) nav->popViewController(true);
}

// Goes back when openUserDetail is off and otherwise opens the partner's page, which is pushed
// only after the favourite read has answered.
void ChatViewController::backFromView(Control&) {
    if (!openUserDetail) {
        if (auto nav = navigationController()) nav->popViewController(true);
        return;
    }
    // Without the partner's row there is no page to open; the button does nothing.
    if (!userProfile) return;
    auto screen = NavigationHelper::shared().viewController(VCIdentifier::dogDetail, StoryboardName::tabBar);
    auto page = std::dynamic_pointer_cast<PartnerPageInputs>(screen);
    // A screen that does not accept PartnerPageInputs cannot be given the partner, so the tap ends
    // here.
    if (!page) return;
    // The page shows the chat's own row; each tap opens its own page once its read answers.
    page->userProfile = userProfile;
    // The callback owns the new page until the answer comes but holds the chat weakly, so closing
    // the chat first drops the push.
    dataManager->isFaveUser(userProfile->userId, [weak = std::weak_ptr<ChatViewController>(self()), screen,
                                                  page](bool marked) {
        auto chat = weak.lock();
        if (!chat) return;
        // Set before the push, so the page has the mark when it is shown. An unmarked reply leaves
        // the page's own value alone.
        if (marked) page->isFav = true;
        if (auto nav = chat->navigationController()) nav->pushViewController(screen, true);
    });
}

}  // namespace norvanta
