// The chat screens on the process database and a fake back end: user 7 is signed in on this
// device; user 12 writes from another device on the same database server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/discovery/DogPartnerDetailViewController.hpp"

#include "app/backend/User.hpp"
#include "app/chat/ChatListCell.hpp"
#include "app/chat/ChatListVC.hpp"
#include "app/chat/ChatReceiverCell.hpp"
#include "app/chat/ChatSenderCell.hpp"
#include "app/chat/ChatViewController.hpp"
#include "app/chat/PartnerReads.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/PushRouting.hpp"
#include "app/realtime/ChatDataManager.hpp"
#include "app/shell/ShellTestSupport.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/services/keyboard/KeyboardManager.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Keyboard.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TextScreen.hpp"
#include "platform/ui/Window.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::ui;
using platform::database::Database;
using platform::database::DatabaseTestHooks;
namespace services = platform::services;

namespace {

json userRow(const std::string& id, const std::string& name) {
    return {{"user_id", id}, {"Name", name}, {"age", "31"}, {"distance", "4"}, {"status", "Offline"},
            {"favourite", "0"}, {"Image", ""}};
}

class ChatScreensTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        signIn("7");
        backend.reply("all_users", testsupport::ScriptedReply::json(
                                       {{"status", "1"}, {"data", json::array({userRow("12", "Anna")})}}));
        auto root = Database::database().reference();
        root.child("Users/7").setValue({{"name", "Me"}, {"status", "Online"}});
        root.child("Users/12").setValue({{"name", "Anna%20Berg"}, {"status", "Offline"}, {"time_stamp", 1000}});
        window->makeKeyAndVisible();
        runUntilIdle();
    }
    void TearDown() override {
        setIsFromNotification(false);
        ShellTest::TearDown();
    }
    // A chat with 12 opened as the partner page opens it (the profile route).
    std::shared_ptr<ChatViewController> openProfileRoute() {
        auto chat = std::make_shared<ChatViewController>();
        chat->userProfile = std::make_shared<User>(userRow("12", "Anna"));
        chat->userProfileExist = true;
        chat->lastSeenUserID = "12";
        window->setRootViewController(NavigationController::withRoot(chat));
        runUntilIdle();
        return chat;
    }
    std::vector<std::string> bubbles(ChatViewController& chat) {
        chat.tablview->layoutIfNeeded();
        std::vector<std::string> out;
        for (auto& p : chat.tablview->indexPathsForVisibleRows()) {
            auto cell = std::dynamic_pointer_cast<ChatBubbleCell>(chat.tablview->cellForRow(p));
            out.push_back((dynamic_cast<ChatSenderCell*>(cell.get()) ? "me: " : "them: ") + cell->lblMessage->text());
        }
        return out;
    }
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<Database> phone12 = DatabaseTestHooks::connectAnotherDevice();
};

TEST_F(ChatScreensTest, TwoUsersWriteAndTheListsAndCountsFollow) {
    auto chat = openProfileRoute();
    EXPECT_EQ(chat->lblName->text(), "Anna Berg, 31");  // stored percent-encoded, shown decoded
    EXPECT_FALSE(services::KeyboardManager::sharedInstance().enableAutoToolbar());

    // Whitespace only is not sent.
    chat->txtView->setText("  \n ");
    chat->btnSend->sendActions(ControlEvent::touchUpInside);
    runUntilIdle();
    EXPECT_EQ(chat->txtView->text(), "  \n ");
    EXPECT_TRUE(bubbles(*chat).empty());

    chat->txtView->setText(" Hello ");
    chat->btnSend->sendActions(ControlEvent::touchUpInside);
    EXPECT_EQ(chat->txtView->text(), "");
    runUntil([&] { return bubbles(*chat).size() == 1; });
    EXPECT_EQ(bubbles(*chat), (std::vector<std::string>{"me:  Hello "}));

    // 12 has not opened the chat: the entry in 12's list counts one unread message.
    runUntil([&] { return DatabaseTestHooks::dump("RecentChatUserList/12/7").is_object(); });
    EXPECT_EQ(DatabaseTestHooks::dump("RecentChatUserList/12/7/unReadMessageCount"), 1);
    EXPECT_EQ(DatabaseTestHooks::dump("RecentChatUserList/12/7/last_message"), " Hello ");

    // 12 answers from the other device; the bubble appears here live.
    auto answer = ChatDataManager::create("12", "7", "30", "4", "0", *phone12);
    runUntilIdle();
    answer->sendMessage("Hi there");
    runUntil([&] { return bubbles(*chat).size() == 2; });
    EXPECT_EQ(bubbles(*chat), (std::vector<std::string>{"me:  Hello ", "them: Hi there"}));
    // 7 is reading: its own count stays at zero.
    runUntilIdle();
    EXPECT_EQ(DatabaseTestHooks::dump("RecentChatUserList/7/12/unReadMessageCount"), 0);
}

TEST_F(ChatScreensTest, TheListShowsNewestFirstAndOpensTheChatOnItsRoute) {
    auto root = Database::database().reference();
    root.child("Users/13").setValue({{"name", "Ben"}});
    root.child("RecentChatUserList/7/12")
        .setValue({{"_id", "12"}, {"last_message", "old"}, {"timeStamp", 1000}, {"age", "31"}, {"distance", "4"},
                   {"unReadMessageCount", 2}});
    root.child("RecentChatUserList/7/13").setValue({{"_id", "13"}, {"last_message", "newer"}, {"timeStamp", 2000}});
    root.child("RecentChatUserList/7/99").setValue({{"_id", "99"}, {"last_message", "nobody"}, {"timeStamp", 3000}});
    root.child("RecentChatUserList/7/x").setValue({{"favourite", "1"}});  // no partner: never shown
    root.child("Favourite/7/12/Favourite").setValue("1");
    auto list = std::dynamic_pointer_cast<ChatListVC>(
        std::dynamic_pointer_cast<NavigationController>(
            NavigationHelper::shared().viewController(VCIdentifier::navChat, StoryboardName::tabBar))
            ->viewControllers()
            .front());
    auto nav = NavigationController::withRoot(list);
    window->setRootViewController(nav);
    runUntil([&] { return list->userProfile.size() == 2 && list->userProfileDetail.has_value(); });
    auto ids = [&] {
        std::vector<std::string> out;
        for (auto& u : list->userProfile) out.push_back(u.userId);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string>{"13", "12"}));
    EXPECT_EQ(list->userProfile[1].unreadMessageCount, 2);
    list->tablview->layoutIfNeeded();  // the rows fill, and their reads answer
    runUntilIdle();
    auto row = std::static_pointer_cast<ChatListCell>(list->tablview->cellForRow({0, 1}));
    EXPECT_EQ(row->lblsername->text(), "Anna Berg, 31");
    EXPECT_EQ(row->lblLastMessage->text(), "old");
    EXPECT_EQ(row->lblDistance->text(), "4 km entfernt");  // a fresh installation speaks German

    // A new message in 12's conversation moves it to the top, still one row for 12.
    root.child("RecentChatUserList/7/12/timeStamp").setValue(5000);
    runUntil([&] { return list->userProfile.front().userId == "12"; });
    EXPECT_EQ(ids(), (std::vector<std::string>{"12", "13"}));

    // The tap opens the chat on the list route once the favourite read has answered.
    list->tablview->userSelectRow({0, 0});
    runUntil([&] { return nav->viewControllers().size() == 2; });
    auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->viewControllers().back());
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->isFromChat && chat->deleteUser && chat->openUserDetail && chat->isFavByOther);
    ASSERT_TRUE(chat->receiver.has_value());
    EXPECT_EQ(chat->receiver->userId, "12");
    ASSERT_NE(chat->userProfile, nullptr);
    EXPECT_TRUE(chat->userProfileExist);
    EXPECT_FALSE(list->tablview->indexPathForSelectedRow().has_value());
    // Opening the chat reads what was waiting.
    runUntil([&] { return DatabaseTestHooks::dump("RecentChatUserList/7/12/unReadMessageCount") == 0; });

    // The profile button opens the partner's page with the chat's own row and 12's mark on me.
    backend.reply("create_user_favourite", testsupport::ScriptedReply::json({{"status", "1"}}));
    chat->backFromView(*chat->gotoProfileBtn);
    runUntil([&] { return nav->viewControllers().size() == 3; });
    auto page = std::dynamic_pointer_cast<DogPartnerDetailViewController>(nav->viewControllers().back());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userProfile, chat->userProfile);
    EXPECT_TRUE(page->isFav);
    runUntilIdle();
    EXPECT_NE(page->view(), nullptr);  // the page loads with its inputs
}

TEST_F(ChatScreensTest, MessagesThatAreNotUTF8OrHugeStillShow) {
    auto chat = openProfileRoute();
    auto partner = ChatDataManager::create("12", "7", "30", "4", "0", *phone12);
    partner->sendMessage("caf\xC3 \xFF\xFE broken");
    partner->sendMessage(std::string(100 * 1024, 'w'));
    runUntil([&] { return chat->tablview->numberOfRows(0) == 2; });
    chat->tablview->layoutIfNeeded();
    auto last = chat->tablview->cellForRow({0, 1});
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last->frame().height(), 1000);  // the whole text, wrapped
    chat->tablview->scrollToRow({0, 0}, TableView::ScrollPosition::top, false);
    chat->tablview->layoutIfNeeded();
    for (auto format : {TextScreen::Format::text, TextScreen::Format::json})
        EXPECT_NE(TextScreen::render(*window, format).find("broken"), std::string::npos);
}

TEST_F(ChatScreensTest, ADeactivatedPartnerTakesNoInputButMessagesStillShow) {
    Database::database().reference().child("Users/12/activate_status").setValue("Deactivate");
    ChatUser entry;
    entry.userId = "12";
    auto chat = std::make_shared<ChatViewController>();
    chat->isFromChat = true;
    chat->deleteUser = true;
    chat->receiver = entry;
    window->setRootViewController(NavigationController::withRoot(chat));
    runUntilIdle();
    EXPECT_EQ(chat->txtView->text(), "Account doesn't Exist");
    EXPECT_FALSE(chat->txtView->isUserInteractionEnabled);
    EXPECT_FALSE(chat->btnSend->isUserInteractionEnabled);
    EXPECT_FALSE(chat->gotoProfileBtn->isUserInteractionEnabled);
    auto answer = ChatDataManager::create("12", "7", "30", "4", "0", *phone12);
    answer->sendMessage("still here");
    runUntil([&] { return bubbles(*chat).size() == 1; });
}

TEST_F(ChatScreensTest, TheKeyboardLiftsTheInputBarAndAClosedChatHearsNothing) {
    auto chat = openProfileRoute();
    const double screenHeight = chat->view()->bounds().height();
    auto post = [&](double top, double height) {
        platform::foundation::NotificationCenter::defaultCenter().post(
            kKeyboardWillChangeFrameNotification,
            {{"UIKeyboardFrameEndUserInfoKey", {{"x", 0}, {"y", top}, {"width", 375}, {"height", height}}},
             {"UIKeyboardAnimationDurationUserInfoKey", 0.25},
             {"UIKeyboardAnimationCurveUserInfoKey", 7}});
    };
    post(screenHeight - 260, 260);
    EXPECT_DOUBLE_EQ(chat->actionBarBottom->constant(), 195);
    post(screenHeight, 260);
    EXPECT_DOUBLE_EQ(chat->actionBarBottom->constant(), 0);

    // Leaving the chat frees it: its observers go with it.
    std::weak_ptr<ChatViewController> gone = chat;
    chat.reset();
    window->setRootViewController(std::make_shared<ViewController>());
    runUntilIdle();
    EXPECT_TRUE(services::KeyboardManager::sharedInstance().enableAutoToolbar());
    EXPECT_TRUE(gone.expired());
    post(screenHeight - 260, 260);  // nobody left to hear it
}

TEST_F(ChatScreensTest, BubbleCellsComeDressedAndSizeToTheirText) {
    for (std::shared_ptr<ChatBubbleCell> cell :
         {std::shared_ptr<ChatBubbleCell>(ChatSenderCell::fromPrototype()),
          std::shared_ptr<ChatBubbleCell>(ChatReceiverCell::fromPrototype())}) {
        ASSERT_NE(cell->chatBubble->image, nullptr);
        EXPECT_EQ(cell->chatBubble->image, cell->chatBubbleborder->image);
        EXPECT_EQ(cell->chatBubble->image->renderingMode(), Image::RenderingMode::alwaysTemplate);
        EXPECT_EQ(cell->chatBubble->image->capInsets(), (EdgeInsets{17, 21, 17, 21}));
        EXPECT_EQ(cell->chatBubble->tintColor, Color::white());
        cell->lblTime->setText("Just Now");
        cell->lblMessage->setText("short");
        double one = cell->sizeThatFits({375, 0}).height;
        cell->lblMessage->setText(std::string(100 * 1024, 'x'));  // 100 KB of text
        EXPECT_GT(cell->sizeThatFits({375, 0}).height, one * 100);
    }
    EXPECT_EQ(ChatSenderCell::fromPrototype()->chatBubble->image->name(), "chatBubbleSender");
    EXPECT_EQ(ChatReceiverCell::fromPrototype()->chatBubble->image->name(), "chatBubbleReceiver");
}

TEST(ChatPrivacyRulesTest, PictureAndLastSeenRulesByStoredValue) {
    auto stored = [](std::optional<std::string> text) { return StoredText{true, std::move(text)}; };
    EXPECT_EQ(pictureRule(StoredText{}), PictureRule::show);
    EXPECT_EQ(pictureRule(stored("Anybody")), PictureRule::show);
    EXPECT_EQ(pictureRule(stored("Nobody")), PictureRule::placeholder);
    EXPECT_EQ(pictureRule(stored("Only Favourite")), PictureRule::askFavourite);
    EXPECT_EQ(pictureRule(stored(std::nullopt)), PictureRule::askFavourite);  // stored, not text
    EXPECT_EQ(rowLastSeenRule(StoredText{}), LastSeenRule::show);
    EXPECT_EQ(rowLastSeenRule(stored("Nobody")), LastSeenRule::hide);
    EXPECT_EQ(rowLastSeenRule(stored("whatever")), LastSeenRule::askFavourite);
    EXPECT_EQ(headerShowsLastSeen("Nobody", true), false);
    EXPECT_EQ(headerShowsLastSeen("Anybody", false), true);
    EXPECT_EQ(headerShowsLastSeen("Only Favourite", true), true);
    EXPECT_EQ(headerShowsLastSeen("Only Favourite", false), false);
    EXPECT_EQ(headerShowsLastSeen("whatever", true), std::nullopt);
}

// ---- The chat opened from a push -----------------------------------------------------------

class PushRouteTest : public ChatScreensTest {
protected:
    void SetUp() override {
        ChatScreensTest::SetUp();
        platform::foundation::UserDefaults::standard().set("RegisterStatus", "Success");
        launch();
    }
    // Opens a push with that payload; the completion count.
    int open(const json& userInfo) {
        services::NotificationResponse response;
        response.notification.userInfo = userInfo;
        int completions = 0;
        appDelegate().didReceive(services::UserNotificationCenter::current(), response, [&] { ++completions; });
        return completions;
    }
    static json chatPush(const json& sender) {
        return {{"aps", {{"alert", {{"title", "Anna"}, {"body", "Hi"}}}}}, {"custom", {{"a", {{"postID", sender}}}}}};
    }
};

TEST_F(PushRouteTest, OpeningAChatPushMakesTheChatWithItsSenderTheRoot) {
    Database::database().reference().child("Favourite/7/12/Favourite").setValue("1");
    EXPECT_EQ(open(chatPush("12")), 1);
    runUntil([&] { return frontClass() == "ChatViewController"; });
    auto nav = std::dynamic_pointer_cast<NavigationController>(root());
    ASSERT_NE(nav, nullptr);
    auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->viewControllers().front());
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->openUserDetail && chat->userProfileExist && chat->isFavByOther);
    EXPECT_FALSE(chat->isFromChat);
    EXPECT_EQ(chat->lastSeenUserID, "12");
    EXPECT_EQ(appDelegate().recevierId, "12");
    EXPECT_TRUE(isFromNotification());

    // Back: the tab container is built anew and its first tab shows the chat list, once.
    chat->btnBack->sendActions(ControlEvent::touchUpInside);
    runUntilIdle();
    EXPECT_EQ(root()->className(), "TabsController");
    EXPECT_FALSE(isFromNotification());
}

TEST_F(PushRouteTest, PushesThatNameNoReachableSenderOpenNothing) {
    const auto before = root();
    const json cases[] = {
        json{{"aps", "text"}, {"custom", {{"a", {{"postID", "12"}}}}}},  // aps not a dictionary
        json{{"aps", {{"alert", {{"body", "x"}}}}}},                      // no "custom"
        json{{"aps", {{"alert", {{"body", "x"}}}}}, {"custom", {{"a", {{"postID", 12}}}}}},  // id not text
        json{{"aps", {{"alert", "plain text"}}}, {"custom", {{"a", {{"postID", "13"}}}}}},  // alert not a dictionary
        chatPush("55"),  // sender not in the user list
    };
    for (const auto& payload : cases) {
        EXPECT_EQ(open(payload), 1) << payload.dump();
        runUntilIdle();
        EXPECT_EQ(root(), before) << payload.dump();
    }
    EXPECT_EQ(appDelegate().recevierId, "55");  // the plain-text push kept its sender until then
    EXPECT_FALSE(isFromNotification());

    unsigned options = 0;
    int calls = 0;
    appDelegate().willPresent(services::UserNotificationCenter::current(), services::UserNotification{},
                              [&](unsigned o) {
                                  options = o;
                                  ++calls;
                              });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(options, services::presentationAlert | services::presentationSound | services::presentationBadge);
}

}  // namespace
