/*
 * Keeps the signed-in user's conversations in userProfile and feeds them to the table. Each
 * observer event goes through entryArrived, which looks up the partner's user record and then
 * calls insert or remove; both reload the table, so rows and vector stay in step. Separately,
 * getAllUsers fills userProfileDetail, which didSelectRowAt searches for the partner's profile
 * before it opens the chat. setupRefrences has to run before setUpChatListObserver, which does
 * nothing without the references.
 */
#include "app/chat/ChatListVC.hpp"

#include <algorithm>
#include <cmath>

#include "app/backend/User.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "app/chat/ChatListCell.hpp"
#include "app/chat/ChatPartners.hpp"
#include "app/chat/ChatViewController.hpp"
#include "app/chat/PartnerReads.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/realtime/Connectivity.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/DataSnapshot.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using platform::runtime::consoleLog;
using platform::runtime::DispatchQueue;

ChatListVC::ChatListVC() : dataManager(std::make_shared<ZoriZodDataManager>()) {}

ChatListVC::~ChatListVC() = default;

// Requires that a shared_ptr owns the screen, so it is usable from loading onwards but not in the
// constructor.
std::shared_ptr<ChatListVC> ChatListVC::self() { return std::static_pointer_cast<ChatListVC>(shared_from_this()); }

void ChatListVC::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->backgroundColor = Color::white();
    const double width = root->frame().width();
    bannerHeader = std::make_shared<View>(Rect{0, 20, width, 50});
    bannerHeader->accessibilityIdentifier = "bannerHeader";
    // The table begins where the banner ends, at 20 + 50, and leaves 56 points free below: on a
    // 667-point screen it is 541 high.
    tablview = std::make_shared<TableView>(Rect{0, 70, width, root->frame().height() - 70 - 56});
    tablview->accessibilityIdentifier = "tablview";
    tablview->registerCell(ChatListCell::reuseId, [] { return ChatListCell::fromPrototype(); });
    root->addSubview(bannerHeader);
    root->addSubview(tablview);
    setView(root);
}

// The table gets its data source before the requests and observers start, so the first arriving
// entry can already be shown by a reload.
void ChatListVC::viewDidLoad() {
    ViewController::viewDidLoad();
    prepareItemsForPresentation();
    internetConnection();
    userExist();
    setupRefrences();
    setUpChatListObserver();
    // Put off to a later turn of the main queue, so the banner is placed only after loading has
    // finished; the weak handle lets the screen go in the meantime.
    DispatchQueue::main().async([weak = std::weak_ptr<ChatListVC>(self())] {
        if (auto screen = weak.lock()) hostBanner(*screen->bannerHeader);
    });
}

void ChatListVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    tellDelegateAboutToAppear();
}

void ChatListVC::prepareItemsForPresentation() {
    tablview->rowHeight = TableView::automaticDimension;
    tablview->estimatedRowHeight = 44;
    // An empty footer stops the table from drawing separators for empty rows below the last
    // conversation.
    tablview->setTableFooterView(std::make_shared<View>(Rect{}));
    tablview->setDataSource(self());
    tablview->setDelegate(self());
}

// Offline, only the alert appears and userProfileDetail stays empty. Conversations can still be
// listed from the observers, but a tapped one then opens its chat with no profile and
// userProfileExist false.
void ChatListVC::internetConnection() {
    if (Connectivity::isConnectedToInternet()) {
        getAllUsers();
        return;
    }
    showAlert(*this, "", languageSelectedStringForKey("Please check your internet connection"));
}

void ChatListVC::userExist() {
    const std::string id = currentUserId();
    // The id becomes a path segment below, so it is checked before any path is built.
    if (!isUsableNodeKey(id)) return;
    auto ref = platform::database::Database::database().reference().child(FirebaseNode::users).child(id).child("activate_status");
    consoleLog("DeactiveRef ", ref.description());
    readStoredText({FirebaseNode::users, id, "activate_status"},
                   [weak = std::weak_ptr<ChatListVC>(self())](const StoredText& status) {
                       auto screen = weak.lock();
                       if (!screen) return;
                       // Three outcomes: "Deactivate" raises the alert, any other text is only
                       // logged, and a status that is missing or has no text passes silently.
                       if (status.text == "Deactivate") {
                           showAlertView(screen, "", languageSelectedStringForKey("User does not exist!"));
                       } else if (status.text) {
                           consoleLog("Nothing");
                       }
                   });
}

void ChatListVC::getAllUsers() {
    auto overlay = showHUD(*this);
    // Touches stay blocked until the reply. The request completes exactly once, on failure too, so
    // the block below always gets its chance to lift this.
    view()->isUserInteractionEnabled = false;
    dataManager->fetchallUsers(currentUserId(), "", [weak = std::weak_ptr<ChatListVC>(self()), overlay](bool, const std::string&) {
        // The completion runs on the URL session's queue, while views and the manager's rows
        // belong to the main queue.
        DispatchQueue::main().async([weak, overlay] {
            // Dismissed before the screen is checked, so the overlay goes even when the screen has
            // not survived the request.
            if (overlay) overlay->dismiss();
            auto screen = weak.lock();
            if (!screen) return;
            screen->userProfileDetail = receivedUsers(*screen->dataManager);
            screen->view()->isUserInteractionEnabled = true;
        });
    });
}

// Both references point at the same node, one for each observer. Without a usable id they stay
// empty, and setUpChatListObserver then returns at once.
void ChatListVC::setupRefrences() {
    const std::string id = currentUserId();
    if (!isUsableNodeKey(id)) return;
    auto ref = platform::database::Database::database().reference().child(FirebaseNode::chatList).child(id);
    chatListRef = ref;
    chatListChangedRef = ref;
}

void ChatListVC::setUpChatListObserver() {
    if (!chatListRef || !chatListChangedRef) return;
    auto weak = std::weak_ptr<ChatListVC>(self());
    // The query's order does not settle the order of the rows: each entry waits for its own record
    // lookup, and insert sorts again after every arrival.
    addedHandle_ = chatListRef->queryOrdered("timeStamp").observe(DataEventType::childAdded, [weak](const DataSnapshot& s) {
        if (auto screen = weak.lock()) screen->entryArrived(s, true);
    });
    changedHandle_ =
        chatListChangedRef->queryOrdered("timeStamp").observe(DataEventType::childChanged, [weak](const DataSnapshot& s) {
            if (auto screen = weak.lock()) screen->entryArrived(s, false);
        });
}

// Snapshots without data, or whose partner id cannot name a node, are dropped before any read. The
// rest wait for the partner's user record, so a row appears or goes only once that answer is in.
void ChatListVC::entryArrived(const DataSnapshot& snapshot, bool added) {
    if (!snapshot.exists()) return;
    ChatUser entry(snapshot);
    if (entry.userId.empty() || !isUsableNodeKey(entry.userId)) return;
    if (added) {
        auto ref = platform::database::Database::database().reference().child(FirebaseNode::users).child(entry.userId);
        consoleLog("useridRef ", ref.description());
    }
    readStoredText({FirebaseNode::users, entry.userId},
                   [weak = std::weak_ptr<ChatListVC>(self()), entry, added](const StoredText& record) {
                       auto screen = weak.lock();
                       if (!screen) return;
                       // An existing record adds or refreshes the row. Without one, a changed
                       // entry loses its row, while a newly added entry is simply not inserted.
                       if (record.exists) {
                           screen->insert(entry);
                       } else if (!added) {
                           screen->remove(entry.userId);
                       }
                   });
}

void ChatListVC::insert(const ChatUser& entry) {
    // The partner's old entry goes first, so a changed conversation replaces its row instead of
    // adding a second one.
    userProfile.erase(std::remove(userProfile.begin(), userProfile.end(), entry), userProfile.end());
    userProfile.push_back(entry);
    sortOthersUsersByTime();
    tablview->reloadData();
}

void ChatListVC::remove(const std::string& partner) {
    // The probe carries nothing but the partner id, so this relies on ChatUser comparing equal by
    // userId.
    ChatUser gone;
    gone.userId = partner;
    userProfile.erase(std::remove(userProfile.begin(), userProfile.end(), gone), userProfile.end());
    tablview->reloadData();
}

// Newest first. Times of 1000.2 and 1000.9 both truncate to 1000 and tie; the stable sort then
// leaves them in their present order, so a freshly inserted entry lands after its equals.
void ChatListVC::sortOthersUsersByTime() {
    std::stable_sort(userProfile.begin(), userProfile.end(), [](const ChatUser& a, const ChatUser& b) {
        // Whole milliseconds decide, compared as numbers: any client may write a time far
        // beyond what an integer holds.
        return std::trunc(a.timeStamp) > std::trunc(b.timeStamp);
    });
}

int ChatListVC::numberOfRowsInSection(TableView&, int) { return static_cast<int>(userProfile.size()); }

std::shared_ptr<TableViewCell> ChatListVC::cellForRowAt(TableView& table, IndexPath p) {
    auto cell = std::dynamic_pointer_cast<ChatListCell>(table.dequeueReusableCell(ChatListCell::reuseId));
    if (!cell) cell = ChatListCell::fromPrototype();
    // The row indexes userProfile directly. That holds because insert and remove reload the table
    // after each change; any new code that alters the vector must do the same.
    cell->fill(userProfile[static_cast<std::size_t>(p.row)], currentUserId(), self(), dataManager);
    return cell;
}

void ChatListVC::didSelectRowAt(TableView& table, IndexPath p) {
    if (p.row < 0 || p.row >= static_cast<int>(userProfile.size())) return;
    const ChatUser entry = userProfile[static_cast<std::size_t>(p.row)];
    auto chat = std::dynamic_pointer_cast<ChatViewController>(
        NavigationHelper::shared().viewController(VCIdentifier::chatVC, StoryboardName::tabBar));
    // When the storyboard yields no ChatViewController, the tap has no effect beyond the
    // deselection at the end.
    if (chat) {
        chat->isFromChat = true;
        chat->receiver = entry;
        chat->deleteUser = true;
        std::shared_ptr<User> partner;
        if (userProfileDetail) {
            const auto& users = *userProfileDetail;
            // Null when the partner is not in the received list; the chat then opens with no
            // profile and userProfileExist false.
            partner = findUser(users, entry.userId);
            // One line for each listed user compared before the match (every one without it).
            const auto compared = partner ? std::find(users.begin(), users.end(), partner) - users.begin()
                                          : static_cast<std::ptrdiff_t>(users.size());
            for (std::ptrdiff_t i = 0; i < compared; ++i) consoleLog("userNotExist");
        }
        chat->userProfile = partner;
        chat->userProfileExist = partner != nullptr;
        chat->openUserDetail = true;
        // The chat screen is pushed only from this completion, so isFavByOther is settled before
        // it appears. The closure keeps the chat alive while the mark is read but holds this
        // screen weakly: if the screen goes first, nothing is pushed and the chat is released.
        dataManager->isFaveUser(entry.userId, [weak = std::weak_ptr<ChatListVC>(self()), chat](bool marked) {
            auto screen = weak.lock();
            if (!screen) return;
            if (marked) chat->isFavByOther = true;
            if (auto nav = screen->navigationController()) nav->pushViewController(chat, true);
        });
    }
    // Runs right away, without waiting for the favourite read, so the highlight fades while the
    // push is still pending.
    table.deselectRow(p, true);
}

}  // namespace norvanta
