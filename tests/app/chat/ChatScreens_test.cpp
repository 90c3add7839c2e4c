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
#include "app/common/Localisation.hpp"
#include "app/common/Theme.hpp"
#include "app/realtime/StatusHandler.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/PushRouting.hpp"
#include "app/realtime/ChatDataManager.hpp"
#include "app/shell/ShellTestSupport.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/keyboard/KeyboardManager.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Keyboard.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TextScreen.hpp"
#include "platform/ui/Window.hpp"
#include "service/DatabaseService.hpp"
#include "support/TestImages.hpp"

using nlohmann::json;
using namespace norvanta;
using namespace platform::ui;
using platform::database::Database;
using platform::database::DatabaseTestHooks;
namespace services = platform::services;

namespace {

// Builds one row of the user list. The numbers travel as text, as in "31" and "4". The same JSON
// serves as an entry of the scripted "all_users" answer and as the source of a User handed
// straight to a chat, so both carry the same partner.
json userRow(const std::string& id, const std::string& name) {
    return {{"user_id", id}, {"Name", name}, {"age", "31"}, {"distance", "4"}, {"status", "Offline"},
            {"favourite", "0"}, {"Image", ""}};
}

// Fixture with one database server and two connections to it: the process database that the
// screens use, and phone12, through which user 12 writes. Tests seed the tree, drive the screens
// through their outlets, and read the outcome back from the server with DatabaseTestHooks::dump.
// PushRouteTest builds on it for chats opened from a push.
class ChatScreensTest : public shelltest::ShellTest {
protected:
    // The order matters: the base sets up the shell first, then user 7 is signed in and the data
    // is stored, and a screen is made only afterwards, so its first reads find all of it.
    void SetUp() override {
        ShellTest::SetUp();
        signIn("7");
        // The scripted answer stands for later "all_users" requests. A test that needs another
        // user list calls reply again before it opens the list.
        backend.reply("all_users", devbackend::ScriptedReply::json(
                                       {{"status", "1"}, {"data", json::array({userRow("12", "Anna")})}}));
        auto root = Database::database().reference();
        root.child("Users/7").setValue({{"name", "Me"}, {"status", "Online"}});
        // The stored name differs from "Anna" in the user list, so a label reading "Anna Berg"
        // shows that the name came from this record and not from the list row.
        root.child("Users/12").setValue({{"name", "Anna%20Berg"}, {"status", "Offline"}, {"time_stamp", 1000}});
        window->makeKeyAndVisible();
        runUntilIdle();
    }
    void TearDown() override {
        // The flag is global state that outlives a test. A push test that ends before Back is
        // pressed would otherwise leave it set for the next one.
        setIsFromNotification(false);
        ShellTest::TearDown();
    }
    // A chat with 12 opened as the partner page opens it (the profile route).
    std::shared_ptr<ChatViewController> openProfileRoute() {
        // The inputs go in before the chat becomes part of the window, because the view reads them
        // while it loads. Setting lastSeenUserID and leaving isFromChat alone is what makes this
        // the profile route; the list route sets isFromChat and receiver instead.
        auto chat = std::make_shared<ChatViewController>();
        chat->userProfile = std::make_shared<User>(userRow("12", "Anna"));
        chat->userProfileExist = true;
        chat->lastSeenUserID = "12";
        window->setRootViewController(NavigationController::withRoot(chat));
        runUntilIdle();
        return chat;
    }
    // The recent-chat list as the chat tab makes it, in the window; its rows once the list
    // holds `rows` entries and the user list has come.
    std::shared_ptr<ChatListVC> showList(std::size_t rows) {
        // The helper returns the list already wrapped in its navigation controller, which the
        // tests need later to see what a tap pushes onto the stack.
        auto stack = std::dynamic_pointer_cast<NavigationController>(
            NavigationHelper::shared().viewController(VCIdentifier::navChat, StoryboardName::tabBar));
        auto list = std::dynamic_pointer_cast<ChatListVC>(stack->viewControllers().front());
        window->setRootViewController(stack);
        // Both conditions are needed. The conversations and the user list arrive separately, and a
        // tap looks the partner up in userProfileDetail. With rows = 0 the first condition holds
        // from the start, so the wait then rests on the user list alone.
        runUntil([&] { return list->userProfile.size() == rows && list->userProfileDetail.has_value(); });
        list->tablview->layoutIfNeeded();  // the rows fill, and their reads answer
        runUntilIdle();
        return list;
    }
    // Gives the partner ids in the order the list holds them, so one comparison checks both which
    // rows exist and how they are sorted.
    static std::vector<std::string> listed(const ChatListVC& list) {
        std::vector<std::string> out;
        for (auto& u : list.userProfile) out.push_back(u.userId);
        return out;
    }
    // Reads the conversation from the cells on screen, not from the model. The layout pass comes
    // first because new rows have no cells before it. Rows scrolled out of view are left out, so
    // this suits short conversations; "me: " or "them: " follows from the cell's class.
    std::vector<std::string> bubbles(ChatViewController& chat) {
        chat.tablview->layoutIfNeeded();
        std::vector<std::string> out;
        for (auto& p : chat.tablview->indexPathsForVisibleRows()) {
            auto cell = std::dynamic_pointer_cast<ChatBubbleCell>(chat.tablview->cellForRow(p));
            out.push_back((dynamic_cast<ChatSenderCell*>(cell.get()) ? "me: " : "them: ") + cell->lblMessage->text());
        }
        return out;
    }
    // The members are initialised before SetUp runs, and gtest makes a new fixture object per
    // test, so each test gets its own window.
    std::shared_ptr<Window> window = std::make_shared<Window>();
    // A second client of the same server. What it writes reaches the screens as a change from
    // elsewhere, by the same path as a real partner's message.
    std::shared_ptr<Database> phone12 = DatabaseTestHooks::connectAnotherDevice();
};

// Follows a message both ways: from the text field to a bubble and to the partner's list entry,
// then from the partner's device to a bubble here, with the unread counts on both sides.
TEST_F(ChatScreensTest, TwoUsersWriteAndTheListsAndCountsFollow) {
    auto chat = openProfileRoute();
    EXPECT_EQ(chat->lblName->text(), "Anna Berg, 31");  // stored percent-encoded, shown decoded
    EXPECT_FALSE(services::KeyboardManager::sharedInstance().enableAutoToolbar());

    // Whitespace only is not sent.
    chat->txtView->setText("  \n ");
    // The press goes through the button's control event, so the wiring from button to action is
    // tested too. A refused text stays in the field, as the next check shows.
    chat->btnSend->sendActions(ControlEvent::touchUpInside);
    runUntilIdle();
    EXPECT_EQ(chat->txtView->text(), "  \n ");
    EXPECT_TRUE(bubbles(*chat).empty());

    chat->txtView->setText(" Hello ");
    chat->btnSend->sendActions(ControlEvent::touchUpInside);
    // Checked before the run loop gets a turn: the field is emptied during the press itself,
    // without waiting for the server.
    EXPECT_EQ(chat->txtView->text(), "");
    runUntil([&] { return bubbles(*chat).size() == 1; });
    // The text is sent untrimmed. The helper's prefix "me: " followed by " Hello " gives the two
    // spaces after the colon.
    EXPECT_EQ(bubbles(*chat), (std::vector<std::string>{"me:  Hello "}));

    // 12 has not opened the chat: the entry in 12's list counts one unread message.
    runUntil([&] { return DatabaseTestHooks::dump("RecentChatUserList/12/7").is_object(); });
    // The path reads owner first, then partner: 12/7 is the entry for 7 in the list of 12, and
    // 7/12 the reverse. One message therefore touches two entries with separate counts.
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
    // Waiting for idle comes first because a zero proves nothing while a late increment could
    // still be under way.
    EXPECT_EQ(DatabaseTestHooks::dump("RecentChatUserList/7/12/unReadMessageCount"), 0);
}

// Walks the list route from start to end: which entries become rows, how they sort, what a tap
// hands to the chat, and what the chat hands on to the partner's page.
TEST_F(ChatScreensTest, TheListShowsNewestFirstAndOpensTheChatOnItsRoute) {
    auto root = Database::database().reference();
    root.child("Users/13").setValue({{"name", "Ben"}});
    // Four entries are stored but two rows are expected. Partner 99 has no record under Users and
    // is left out, although its time of 3000 would put it on top; the entry x carries no "_id".
    root.child("RecentChatUserList/7/12")
        .setValue({{"_id", "12"}, {"last_message", "old"}, {"timeStamp", 1000}, {"age", "31"}, {"distance", "4"},
                   {"unReadMessageCount", 2}});
    root.child("RecentChatUserList/7/13").setValue({{"_id", "13"}, {"last_message", "newer"}, {"timeStamp", 2000}});
    root.child("RecentChatUserList/7/99").setValue({{"_id", "99"}, {"last_message", "nobody"}, {"timeStamp", 3000}});
    root.child("RecentChatUserList/7/x").setValue({{"favourite", "1"}});  // no partner: never shown
    // The path reads marked user first, then the one who marked: this is 12's mark on 7. It is
    // what later turns up as isFavByOther in the chat and as isFav on the partner's page.
    root.child("Favourite/7/12/Favourite").setValue("1");
    auto list = showList(2);
    auto nav = list->navigationController();
    auto ids = [&] { return listed(*list); };
    EXPECT_EQ(ids(), (std::vector<std::string>{"13", "12"}));
    EXPECT_EQ(list->userProfile[1].unreadMessageCount, 2);
    // Row 1 is partner 12, since 1000 sorts below the 2000 of partner 13. The label joins the
    // decoded name from the user record with the age stored in the entry.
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
    // The push waits for a database read, so the stack still holds one controller right after the
    // tap. Its size is the sign that the chat has been opened.
    runUntil([&] { return nav->viewControllers().size() == 2; });
    auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->viewControllers().back());
    ASSERT_NE(chat, nullptr);
    // The first three flags select the behaviour of the list route; the fourth is the result of
    // the favourite read, here the "1" stored above.
    EXPECT_TRUE(chat->isFromChat && chat->deleteUser && chat->openUserDetail && chat->isFavByOther);
    ASSERT_TRUE(chat->receiver.has_value());
    EXPECT_EQ(chat->receiver->userId, "12");
    // The tapped entry is not enough for this: the profile is the row for 12 found in the user
    // list.
    ASSERT_NE(chat->userProfile, nullptr);
    EXPECT_TRUE(chat->userProfileExist);
    EXPECT_FALSE(list->tablview->indexPathForSelectedRow().has_value());
    // Opening the chat reads what was waiting.
    runUntil([&] { return DatabaseTestHooks::dump("RecentChatUserList/7/12/unReadMessageCount") == 0; });

    // The profile button opens the partner's page with the chat's own row and 12's mark on me.
    backend.reply("create_user_favourite", devbackend::ScriptedReply::json({{"status", "1"}}));
    chat->backFromView(*chat->gotoProfileBtn);
    runUntil([&] { return nav->viewControllers().size() == 3; });
    auto page = std::dynamic_pointer_cast<DogPartnerDetailViewController>(nav->viewControllers().back());
    ASSERT_NE(page, nullptr);
    // Compares pointers: the page gets the very User object that the chat holds, not an equal
    // copy.
    EXPECT_EQ(page->userProfile, chat->userProfile);
    EXPECT_TRUE(page->isFav);
    runUntilIdle();
    EXPECT_NE(page->view(), nullptr);  // the page loads with its inputs
}

// 1e300 is a valid JSON number but fits no integer type, and in C++ converting such a double to an
// integer is undefined. The sort has to handle it by size: above 1000 when positive, below it when
// negative.
TEST_F(ChatScreensTest, AnEntryTimedBeyondWhatAnIntegerHoldsSortsAsTheNewest) {
    // Any client of the shared service may write any number there.
    auto root = Database::database().reference();
    root.child("Users/13").setValue({{"name", "Ben"}});
    root.child("RecentChatUserList/7/12").setValue({{"_id", "12"}, {"last_message", "old"}, {"timeStamp", 1000}});
    root.child("RecentChatUserList/7/13").setValue({{"_id", "13"}, {"last_message", "far"}, {"timeStamp", 1e300}});
    auto list = showList(2);
    EXPECT_EQ(listed(*list), (std::vector<std::string>{"13", "12"}));
    root.child("RecentChatUserList/7/13/timeStamp").setValue(-1e300);
    // The same entry goes from the top to the bottom when its time turns to -1e300, so the far
    // negative end is ordered correctly too and both rows remain.
    runUntil([&] { return list->userProfile.front().userId == "12"; });
    EXPECT_EQ(listed(*list), (std::vector<std::string>{"12", "13"}));
}

TEST_F(ChatScreensTest, MessagesThatAreNotUTF8OrHugeStillShow) {
    auto chat = openProfileRoute();
    auto partner = ChatDataManager::create("12", "7", "30", "4", "0", *phone12);
    // \xC3 opens a two-byte sequence that the following space does not complete, and \xFF and \xFE
    // occur nowhere in UTF-8. The space before "broken" also ends the last escape; without it the
    // b would be read as another hex digit.
    partner->sendMessage("caf\xC3 \xFF\xFE broken");
    partner->sendMessage(std::string(100 * 1024, 'w'));
    // Counts rows in the table instead of using bubbles(), because the huge second message can
    // push the first one off the screen.
    runUntil([&] { return chat->tablview->numberOfRows(0) == 2; });
    chat->tablview->layoutIfNeeded();
    auto last = chat->tablview->cellForRow({0, 1});
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last->frame().height(), 1000);  // the whole text, wrapped
    // The first message has to be scrolled back into view before the window is rendered. The
    // search is for the word after the bad bytes, so rendering must neither fail on them nor stop
    // at them.
    chat->tablview->scrollToRow({0, 0}, TableView::ScrollPosition::top, false);
    chat->tablview->layoutIfNeeded();
    for (auto format : {TextScreen::Format::text, TextScreen::Format::json})
        EXPECT_NE(TextScreen::render(*window, format).find("broken"), std::string::npos);
}

// Over the database service, which refuses what does not fit in its tree: the refused
// message's bubble goes when the refusal comes and an alert in the screen's language says it
// was not sent; the message before it stays.
TEST_F(ChatScreensTest, ARefusedMessageLosesItsBubbleAndAnAlertSaysSoInTheScreensLanguage) {
    // The hosted service works on the same server object as the test hooks, so dump() still shows
    // what was really stored even though the screens now talk over HTTP.
    auto server = DatabaseTestHooks::processServer();
    service::DatabaseServiceOptions limits;
    // The inner dump() gives the tree and the outer one its JSON text, so the limit is the present
    // size plus 8 KB. "hello" fits into that room, while the later message of 10 KB exceeds it by
    // its text alone.
    limits.maxTreeBytes = DatabaseTestHooks::dump().dump().size() + 8 * 1024;
    service::DatabaseService hosted(server, limits);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real number is
    // read back with port() for the link.
    ASSERT_TRUE(hosted.start("127.0.0.1", 0));
    platform::database::DatabaseOptions options;
    options.link = "http://127.0.0.1:" + std::to_string(hosted.port()) + "/";
    // Has to happen before the chat is opened, so that its database calls go to the hosted service
    // and can be refused.
    DatabaseTestHooks::useHostedServer(options, server);
    appDelegate().setWindow(window);
    auto chat = openProfileRoute();
    auto send = [&](const std::string& text) {
        chat->txtView->setText(text);
        chat->sendMessageAction(*chat->btnSend);
    };
    send("hello");
    // Waits until the message has reached the partner's entry on the server. A bubble alone would
    // not show this, since bubbles can appear before the server has answered.
    ASSERT_TRUE(runUntil([&] { return DatabaseTestHooks::dump("RecentChatUserList/12/7/last_message") == "hello"; }));
    ASSERT_EQ(bubbles(*chat), std::vector<std::string>{"me: hello"});

    struct Case {
        const char* language;
        const char* told;
    };
    // Two refusals in the same chat, with the language switched in between, show that the alert's
    // text is chosen when it is raised and not when the screen loads.
    for (const Case& c : {Case{"en", "Temporary error occured"}, Case{"de", "Ein vorübergehender Fehler ist aufgetreten"}}) {
        SCOPED_TRACE(c.language);
        platform::foundation::UserDefaults::standard().set("languageCode", std::string(c.language));
        send(std::string(10 * 1024, 'z'));
        ASSERT_TRUE(runUntil([&] { return chat->presentedViewController() != nullptr; }));
        auto alert = std::dynamic_pointer_cast<AlertController>(chat->presentedViewController());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message.value_or(""), c.told);
        // By the time the alert is up the refused bubble has already gone, and the accepted
        // message is still the only one on screen.
        EXPECT_EQ(bubbles(*chat), std::vector<std::string>{"me: hello"});
        // The alert has to be gone before the next round. Otherwise the wait for a presented
        // controller would be met at once by the old alert with the text of the previous language.
        alert->performAction(alert->action("OK"));
        runUntil([&] { return chat->presentedViewController() == nullptr; });
    }
    // A refusal leaves no trace on the server: neither the message nor the partner's preview line
    // was written.
    EXPECT_EQ(DatabaseTestHooks::dump("Norvanta_Chat/7_12/Messages").size(), 1u);
    EXPECT_EQ(DatabaseTestHooks::dump("RecentChatUserList/12/7/last_message"), "hello");

    // The chat is held here and by the window, so both let go before the database is reset. All of
    // this happens while the hosted service is still running, as it ends with the scope of the
    // test.
    chat.reset();
    window->setRootViewController(std::make_shared<ViewController>());
    runUntilIdle();
    DatabaseTestHooks::resetProcessDatabase();
}

TEST_F(ChatScreensTest, ADeactivatedPartnerTakesNoInputButMessagesStillShow) {
    // Stored before the chat is made, so the status is found by the first read of the screen.
    Database::database().reference().child("Users/12/activate_status").setValue("Deactivate");
    ChatUser entry;
    entry.userId = "12";
    auto chat = std::make_shared<ChatViewController>();
    // The list route put together by hand, without a list: isFromChat and receiver name the
    // partner, and no User is supplied.
    chat->isFromChat = true;
    chat->deleteUser = true;
    chat->receiver = entry;
    window->setRootViewController(NavigationController::withRoot(chat));
    runUntilIdle();
    // The notice takes the place of the typed text in the input field itself. With the button
    // still active it could be sent as a message, which is why both are disabled.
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
    // Imitates the keyboard's own notification. The frame is given as the top edge and the height,
    // so a test can move the keyboard without changing its size.
    auto post = [&](double top, double height) {
        platform::foundation::NotificationCenter::defaultCenter().post(
            kKeyboardWillChangeFrameNotification,
            {{"UIKeyboardFrameEndUserInfoKey", {{"x", 0}, {"y", top}, {"width", 375}, {"height", height}}},
             {"UIKeyboardAnimationDurationUserInfoKey", 0.25},
             {"UIKeyboardAnimationCurveUserInfoKey", 7}});
    };
    post(screenHeight - 260, 260);
    // With a keyboard 260 high whose top is 260 above the lower edge, the bar rises by 195, which
    // is 65 less than the keyboard's height.
    EXPECT_DOUBLE_EQ(chat->actionBarBottom->constant(), 195);
    // The height is still 260, but the top edge now lies at the bottom of the screen. The bar must
    // go by the position; going by the height would leave it raised.
    post(screenHeight, 260);
    EXPECT_DOUBLE_EQ(chat->actionBarBottom->constant(), 0);

    // Leaving the chat frees it: its observers go with it.
    std::weak_ptr<ChatViewController> gone = chat;
    chat.reset();
    window->setRootViewController(std::make_shared<ViewController>());
    runUntilIdle();
    // An open chat switches the toolbar off, as the first test checks. Leaving has to switch it on
    // again, because the keyboard manager is shared by the whole app.
    EXPECT_TRUE(services::KeyboardManager::sharedInstance().enableAutoToolbar());
    EXPECT_TRUE(gone.expired());
    post(screenHeight - 260, 260);  // nobody left to hear it
}

TEST_F(ChatScreensTest, BubbleCellsComeDressedAndSizeToTheirText) {
    // The elements are converted to the base pointer by hand, since a braced list cannot deduce
    // one common type from two different cell types.
    for (std::shared_ptr<ChatBubbleCell> cell :
         {std::shared_ptr<ChatBubbleCell>(ChatSenderCell::fromPrototype()),
          std::shared_ptr<ChatBubbleCell>(ChatReceiverCell::fromPrototype())}) {
        ASSERT_NE(cell->chatBubble->image, nullptr);
        // Fill and border use one image object. As a template image it takes its colour from the
        // tint of the view that shows it, so the two views can be coloured differently.
        EXPECT_EQ(cell->chatBubble->image, cell->chatBubbleborder->image);
        EXPECT_EQ(cell->chatBubble->image->renderingMode(), Image::RenderingMode::alwaysTemplate);
        EXPECT_EQ(cell->chatBubble->image->capInsets(), (EdgeInsets{17, 21, 17, 21}));
        EXPECT_EQ(cell->chatBubble->tintColor, Color::white());
        cell->lblTime->setText("Just Now");
        cell->lblMessage->setText("short");
        // The width of 375 is the limit and the height of 0 is left for the cell to work out. The
        // result for "short" includes the time label and the margins, which makes it a cautious
        // unit for the comparison below.
        double one = cell->sizeThatFits({375, 0}).height;
        cell->lblMessage->setText(std::string(100 * 1024, 'x'));  // 100 KB of text
        EXPECT_GT(cell->sizeThatFits({375, 0}).height, one * 100);
    }
    EXPECT_EQ(ChatSenderCell::fromPrototype()->chatBubble->image->name(), "chatBubbleSender");
    EXPECT_EQ(ChatReceiverCell::fromPrototype()->chatBubble->image->name(), "chatBubbleReceiver");
}

// The rows on screen: the check is the signed-in user's own mark on the partner (not the
// partner's on them), the online mark follows the stored status, and an offline partner's
// last-seen line follows the partner's choice (with the partner's mark for "Only Favourite").
TEST_F(ChatScreensTest, TheRowsShowTheOwnMarkThePresenceAndTheLastSeenLineByChoice) {
    auto root = Database::database().reference();
    // Partner 12 is online, which hides the line. 13 has no stored status and counts as offline,
    // and the partner's own mark sets no check. 14 stored no choice, so the line shows. 15 and 16
    // both chose "Only Favourite": 15 has marked user 7 and shows the line, 16 has not and hides
    // it.
    const struct {
        std::string partner;
        json user;
        json myMark, theirMark, lastSeenStatus;  // null: nothing stored
        bool checked, online, lastSeenShown;
    } rows[] = {
        {"12", {{"name", "Anna"}, {"status", "Online"}}, "1", nullptr, nullptr, true, true, false},
        {"13", {{"name", "Ben"}}, "0", "1", "Nobody", false, false, false},
        {"14", {{"name", "Cleo"}, {"status", "Offline"}}, nullptr, nullptr, nullptr, false, false, true},
        {"15", {{"name", "Dora"}, {"status", "Offline"}}, nullptr, "1", "Only Favourite", false, false, true},
        {"16", {{"name", "Emil"}, {"status", "Offline"}}, "1", nullptr, "Only Favourite", true, false, false},
    };
    int time = 10000;
    for (const auto& r : rows) {
        root.child("Users/" + r.partner).setValue(r.user);
        // The time is lowered before it is used, so the entries get 9000, 8000 and so on down to
        // 5000. Newest first then equals the order of the table, and row i belongs to rows[i].
        root.child("RecentChatUserList/7/" + r.partner).setValue({{"_id", r.partner}, {"timeStamp", time -= 1000}});
        // The two paths differ just in the order of the ids: partner/7 is the user's mark on the
        // partner, 7/partner the partner's mark on the user.
        if (!r.myMark.is_null()) root.child("Favourite/" + r.partner + "/7/Favourite").setValue(r.myMark);
        if (!r.theirMark.is_null()) root.child("Favourite/7/" + r.partner + "/Favourite").setValue(r.theirMark);
        if (!r.lastSeenStatus.is_null()) root.child("DataProtection/" + r.partner + "/lastseen_status").setValue(r.lastSeenStatus);
    }
    auto list = showList(std::size(rows));
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.partner);
        auto cell = std::dynamic_pointer_cast<ChatListCell>(list->tablview->cellForRow({0, i}));
        ASSERT_NE(cell, nullptr);
        // Confirms that the row belongs to this case before anything else is compared. No age
        // follows the name because these entries store none.
        ASSERT_EQ(cell->lblsername->text(), r.user["name"]);
        EXPECT_EQ(cell->iconFav->image ? cell->iconFav->image->name().value_or("") : "", r.checked ? "icon_check" : "");
        EXPECT_EQ(cell->lblOnline->text(), languageSelectedStringForKey(r.online ? "Online" : "Offline"));
        EXPECT_EQ(cell->iconOfflibe->image ? cell->iconOfflibe->image->name().value_or("") : "",
                  r.online ? "" : "offlineGreen");
        // The two states use different means: online is a coloured background without an image,
        // offline an image on a clear background. A reused cell has to reset both.
        EXPECT_EQ(cell->iconOfflibe->backgroundColor, r.online ? AppTheme::appOnlineColor() : Color::clear());
        EXPECT_EQ(!cell->lblDate->isHidden(), r.lastSeenShown);
    }
    advance(1);  // overlays fade out
    runUntilIdle();
    EXPECT_EQ(list->view()->viewWithIdentifier("hud"), nullptr) << "every favourite check let its overlay go";
}

// The header on both routes: the check is the signed-in user's own mark on the partner, the
// online mark follows the stored status, the last-seen line reads "Last Seen: " and the time
// on the profile route and the bare time on the list route, and the picture follows the
// partner's choice (the profile route takes the listed link, the list route reads the record).
TEST_F(ChatScreensTest, TheHeaderShowsMarkPresenceLastSeenAndPictureOnBothRoutes) {
    auto png = platform::graphics::encodePNG(testsupport::solidBitmap(4, 4, 10, 200, 10));
    // Serves the picture for one path and declines the others. The image content is a tiny real
    // PNG, so the whole way from download to decoding is run.
    backend.setGetHandler([&](const std::string& path) -> std::optional<devbackend::ScriptedReply> {
        if (path != "/anna.png") return std::nullopt;
        return devbackend::ScriptedReply::text(std::string(png->begin(), png->end()), 200, "image/png");
    });
    const std::string photo = backend.hostLink() + "anna.png";
    std::string time;
    // The expected time text comes from the app's own handler, for the time_stamp of 1000 from
    // SetUp that each case stores again. The test therefore does not depend on time zone or date
    // format.
    StatusHandler().lastSeenOnline("12", [&](const std::string& text) { time = text; });
    runUntil([&] { return !time.empty(); });
    const std::string profileForm = languageSelectedStringForKey("Last Seen") + ": " + time;
    // The cases pair each route with both states. Where the choice is "Nobody" the placeholder
    // shows although a link exists; with "Anybody" or nothing stored the photo shows. The two
    // online cases also carry the partner's mark, which must not set the check.
    const struct {
        const char* name;
        bool listRoute;
        std::string status;
        json myMark, theirMark, imgStatus;  // null: nothing stored
        bool checked, online;
        std::optional<std::string> lastSeen;  // the line's text; none: hidden
        bool photoShown;
    } cases[] = {
        {"profile route, offline", false, "Offline", "1", nullptr, "Nobody", true, false, profileForm, false},
        {"profile route, online", false, "Online", "0", "1", "Anybody", false, true, std::nullopt, true},
        {"list route, offline", true, "Offline", "1", nullptr, "Nobody", true, false, time, false},
        {"list route, online", true, "Online", nullptr, "1", nullptr, false, true, std::nullopt, true},
    };
    auto root = Database::database().reference();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null in the table means nothing stored, so leftovers have to go. Without this the
        // fourth case, which has no own mark, would still find the "1" of the third and show a
        // check.
        root.child("Favourite").removeValue();
        root.child("DataProtection").removeValue();
        root.child("Users/12").setValue(
            {{"name", "Anna"}, {"status", c.status}, {"time_stamp", 1000}, {"profilePic", photo}});
        if (!c.myMark.is_null()) root.child("Favourite/12/7/Favourite").setValue(c.myMark);
        if (!c.theirMark.is_null()) root.child("Favourite/7/12/Favourite").setValue(c.theirMark);
        if (!c.imgStatus.is_null()) root.child("DataProtection/12/img_status").setValue(c.imgStatus);
        auto chat = std::make_shared<ChatViewController>();
        json row = userRow("12", "Anna");
        // The list row and the database record get the same status and picture, so the expectation
        // holds whichever of the two a route reads.
        row["status"] = c.status;
        row["Image"] = photo;
        chat->userProfile = std::make_shared<User>(row);
        chat->userProfileExist = true;
        // The routes differ in these few inputs alone; the User is supplied on both.
        if (c.listRoute) {
            ChatUser entry;
            entry.userId = "12";
            chat->isFromChat = true;
            chat->receiver = entry;
        } else {
            chat->lastSeenUserID = "12";
        }
        window->setRootViewController(NavigationController::withRoot(chat));
        runUntilIdle();
        // The picture comes over HTTP and may arrive after the queue is idle. A decoded photo has
        // no name while the bundled placeholder has one, so an image without a name means the
        // photo is there.
        if (c.photoShown) runUntil([&] { return chat->imgUser->image && !chat->imgUser->image->name(); });
        EXPECT_EQ(chat->imgFav->image ? chat->imgFav->image->name().value_or("") : "", c.checked ? "icon_check" : "");
        EXPECT_EQ(chat->lblOnline->text(), c.status);
        EXPECT_EQ(chat->imgOffline->image ? chat->imgOffline->image->name().value_or("") : "",
                  c.online ? "" : "offlineGreen");
        EXPECT_EQ(chat->imgOffline->backgroundColor, c.online ? AppTheme::appOnlineColor() : Color::clear());
        EXPECT_EQ(chat->lblDate->isHidden(), !c.lastSeen);
        if (c.lastSeen) {
            EXPECT_EQ(chat->lblDate->text(), *c.lastSeen);
        }
        ASSERT_NE(chat->imgUser->image, nullptr);
        // Uses the same distinction: a missing name is read as "photo", and the placeholder
        // reports its own name.
        EXPECT_EQ(chat->imgUser->image->name().value_or("photo"), c.photoShown ? "photo" : "default_user_image");
    }
}

// The list checks the signed-in user's own account once: a deactivated one is told so, and
// "Ok" returns to the start screen; any other mark shows nothing.
TEST_F(ChatScreensTest, TheListTellsADeactivatedOwnAccountAndOkReturnsToTheStartScreen) {
    appDelegate().setWindow(window);
    // The deactivated account comes last because its "Ok" leaves the list for the start screen.
    for (const char* status : {"activate", "Deactivate"}) {
        SCOPED_TRACE(status);
        // Written before the list is made, since the list reads this mark once and would not pick
        // up a later change.
        Database::database().reference().child("Users/7/activate_status").setValue(status);
        // There are no conversations, so this waits for the user list and then for idle. That
        // makes the missing alert in the first round a real result and not just an early look.
        auto list = showList(0);
        auto alert = std::dynamic_pointer_cast<AlertController>(list->navigationController()->presentedViewController());
        if (std::string(status) != "Deactivate") {
            EXPECT_EQ(alert, nullptr);
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title, "");
        EXPECT_EQ(alert->message.value_or(""), languageSelectedStringForKey("User does not exist!"));
        ASSERT_EQ(alert->actions().size(), 1u);
        alert->performAction(alert->action("Ok"));
        runUntilIdle();
        EXPECT_EQ(frontClass(), "MainViewController");
    }
}

// Opening a row looks its partner up in the user list in list order, and writes one line for
// each user it compares without a match.
TEST_F(ChatScreensTest, OpeningARowLogsEachListedUserComparedBeforeThePartner) {
    // "120" and "012" are near misses for "12": one contains it and the other equals it as a
    // number. Both must count as different, so the ids have to be compared as whole text.
    backend.reply("all_users", devbackend::ScriptedReply::json(
                                   {{"status", "1"},
                                    {"data", json::array({userRow("120", "A"), userRow("012", "B"), userRow("12", "Anna"),
                                                          userRow("13", "Ben")})}}));
    auto root = Database::database().reference();
    // The line counts follow from the positions in the user list: "12" stands third, so two users
    // are compared in vain; "13" stands fourth, which gives three; "99" is missing, so all four
    // are logged.
    const struct {
        std::string partner;
        std::size_t lines;
        bool found;
    } cases[] = {{"12", 2, true}, {"13", 3, true}, {"99", 4, false}};
    int time = 10000;
    for (const auto& c : cases) {
        // A record under Users is needed for a conversation to be listed at all. Partner 99 gets
        // one here but stays absent from the user list, which is the difference this test needs.
        root.child("Users/" + c.partner + "/name").setValue("x");
        root.child("RecentChatUserList/7/" + c.partner).setValue({{"_id", c.partner}, {"timeStamp", time -= 1000}});
    }
    auto list = showList(std::size(cases));
    auto nav = list->navigationController();
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.partner);
        // Made anew in each round, so the count covers the lines of this tap alone.
        platform::runtime::LogCapture log;
        ASSERT_TRUE(list->tablview->userSelectRow({0, i}));
        runUntil([&] { return nav->viewControllers().size() == 2; });
        auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->viewControllers().back());
        ASSERT_NE(chat, nullptr);
        // The chat opens even for a partner the user list lacks; the flag is what tells the two
        // situations apart.
        EXPECT_EQ(chat->userProfileExist, c.found);
        const auto lines = log.lines();
        EXPECT_EQ(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "userNotExist")), c.lines);
        // Takes the stack back to one controller. Otherwise the next round's wait for two would be
        // met by the chat that is already open.
        nav->popViewController(false);
        runUntilIdle();
    }
}

// Checks the choices as plain functions, without screens or database. Unknown text is treated
// differently: picture and row fall back to asking for the favourite mark, while the header
// function gives no answer.
TEST(ChatPrivacyRulesTest, PictureAndLastSeenRulesByStoredValue) {
    // The true says that a value exists. A default StoredText means nothing is stored, and true
    // with no text means the stored value is not a string; the picture rule gives different
    // results for those two.
    auto stored = [](std::optional<std::string> text) { return StoredText{true, std::move(text)}; };
    EXPECT_EQ(pictureRule(StoredText{}), PictureRule::show);
    EXPECT_EQ(pictureRule(stored("Anybody")), PictureRule::show);
    EXPECT_EQ(pictureRule(stored("Nobody")), PictureRule::placeholder);
    EXPECT_EQ(pictureRule(stored("Only Favourite")), PictureRule::askFavourite);
    EXPECT_EQ(pictureRule(stored(std::nullopt)), PictureRule::askFavourite);  // stored, not text
    EXPECT_EQ(rowLastSeenRule(StoredText{}), LastSeenRule::show);
    EXPECT_EQ(rowLastSeenRule(stored("Nobody")), LastSeenRule::hide);
    EXPECT_EQ(rowLastSeenRule(stored("whatever")), LastSeenRule::askFavourite);
    // The second argument is the partner's favourite mark. It decides the result for "Only
    // Favourite" and changes nothing for "Nobody".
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
        // Must be stored before launch(), which starts the app with the settings present at that
        // moment.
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
    // The sender sits at custom.a.postID. It is passed as JSON and not as a string, so other types
    // can be put there as well.
    static json chatPush(const json& sender) {
        return {{"aps", {{"alert", {{"title", "Anna"}, {"body", "Hi"}}}}}, {"custom", {{"a", {{"postID", sender}}}}}};
    }
};

TEST_F(PushRouteTest, OpeningAChatPushMakesTheChatWithItsSenderTheRoot) {
    Database::database().reference().child("Favourite/7/12/Favourite").setValue("1");
    platform::runtime::LogCapture log;
    // The completion is reported at once, while the chat appears later, after the user list and
    // the favourite mark have been read.
    EXPECT_EQ(open(chatPush("12")), 1);
    runUntil([&] { return frontClass() == "ChatViewController"; });
    EXPECT_TRUE(log.contains("userData [")) << log.text();
    auto nav = std::dynamic_pointer_cast<NavigationController>(root());
    ASSERT_NE(nav, nullptr);
    auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->viewControllers().front());
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->openUserDetail && chat->userProfileExist && chat->isFavByOther);
    // A chat from a push takes the profile route: the partner is named by lastSeenUserID, and
    // there is no list beneath it to go back to.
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
    // The order counts, because the stored sender persists. The first three payloads are dropped
    // before a sender is stored; the fourth stores "13" but goes no further; "55" loads the list
    // and finds no match. Signed out comes last, since the user id is removed and not put back.
    const struct {
        json payload;
        bool signedIn;
        bool loadsTheList;     // under the overlay
        std::string receiver;  // the stored sender afterwards
    } cases[] = {
        {json{{"aps", "text"}, {"custom", {{"a", {{"postID", "12"}}}}}}, true, false, ""},  // aps not a dictionary
        {json{{"aps", {{"alert", {{"body", "x"}}}}}}, true, false, ""},                      // no "custom"
        {json{{"aps", {{"alert", {{"body", "x"}}}}}, {"custom", {{"a", {{"postID", 12}}}}}}, true, false, ""},  // id not text
        {json{{"aps", {{"alert", "plain text"}}}, {"custom", {{"a", {{"postID", "13"}}}}}}, true, false, "13"},  // alert not a dictionary
        {chatPush("55"), true, true, "55"},   // sender not in the user list
        {chatPush("12"), false, false, "12"},  // signed out: a sender the list holds, but nobody to open it for
    };
    // A list's answer has been handled once its overlay has gone.
    auto overlayGone = [&] {
        const bool faded = runUntil([&] {
            auto hud = before->view()->viewWithIdentifier("hud");
            return !hud || hud->alpha == 0;
        });
        advance(1);
        runUntilIdle();
        return faded && !before->view()->viewWithIdentifier("hud");
    };
    // The start screen loads a list of its own with an overlay. It must be gone first, or the
    // check after the first push would take it for one raised by the push.
    ASSERT_TRUE(overlayGone());  // the first tab's own list
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.dump());
        if (!c.signedIn) defaults().removeObject("userId");
        EXPECT_EQ(open(c.payload), 1);
        // Looked at before the run loop turns, because the overlay goes up while the push is
        // handled and would have gone again after the wait.
        EXPECT_EQ(before->view()->viewWithIdentifier("hud") != nullptr, c.loadsTheList);
        ASSERT_TRUE(overlayGone());
        // Compares the controller itself, so a root rebuilt with the same class would count as a
        // failure.
        EXPECT_EQ(root(), before);
        EXPECT_EQ(appDelegate().recevierId, c.receiver);
    }
    EXPECT_FALSE(isFromNotification());

    unsigned options = 0;
    int calls = 0;
    // A push that arrives while the app is in front takes this other delegate call, which answers
    // with a set of flags. The exact comparison also rules out additional flags.
    appDelegate().willPresent(services::UserNotificationCenter::current(), services::UserNotification{},
                              [&](unsigned o) {
                                  options = o;
                                  ++calls;
                              });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(options, services::presentationAlert | services::presentationSound | services::presentationBadge);
}

}  // namespace
