// Account deletion: the reasons popup's radio group and reports, the reason and message sent,
// and what a confirmed, refused or unanswered deletion leaves behind.
#include <gtest/gtest.h>

#include "app/common/RadioButton.hpp"
#include "app/profile/DeleteAccViewController.hpp"
#include "app/profile/DeleteReasonsView.hpp"
#include "app/profile/PictureCache.hpp"
#include "platform/services/reachability/ReachabilityMonitor.hpp"
#include "platform/ui/Nib.hpp"
#include "ProfileTestSupport.hpp"

using namespace norvanta;
using nlohmann::json;
using platform::foundation::UserDefaults;

namespace {

// Tests the reasons popup alone and then the whole deletion as a user would do it. For the popup,
// this delegate records both kinds of call in one list, so their order is checked too. The screen
// tests pick a reason, confirm the alert, and compare the request the back end received with what
// was shown. Success must clear the sign-in, the device token and the cached picture, while each
// failure must leave the user id stored.
struct Reports : ReasonsDelegate {
    std::vector<std::string> trace;
    void reasonSelected(const std::string& reason, int index) override {
        // Text and index are joined, as in "Technical problems#2", so one comparison covers both.
        trace.push_back(reason + "#" + std::to_string(index));
    }
    void dismissView() override { trace.push_back("dismiss"); }
};

class DeleteAccountTest : public profiletest::ProfileTest {
protected:
    void open() {
        signIn();
        ok("tap btnSetting");
        ok("select tableView 3");
        ASSERT_EQ(screenName(), "DeleteAccViewController");
    }
    // The button's own text shows the chosen reason, or the placeholder while there is none.
    std::string title() { return element("btnTellus").value("text", ""); }
};

TEST_F(DeleteAccountTest, ThePopupReportsEveryReasonThatBecomesSelectedAndCancelReportsThePlaceholder) {
    registerScreens();
    auto popup = platform::ui::Nib::load<DeleteReasonsView>(DeleteReasonsView::kNibName);
    ASSERT_NE(popup, nullptr);
    auto reports = std::make_shared<Reports>();
    popup->OkAction(*popup->btnFirst);  // no delegate: nothing
    // Selected before the delegate is set, so the trace below has no entry ending in #1.
    popup->firstButtonAction(*popup->btnFirst);
    EXPECT_TRUE(popup->btnFirst->isSelected());
    popup->delegate = reports;
    popup->thirdButtonAction(*popup->btnThird);
    EXPECT_FALSE(popup->btnFirst->isSelected());
    EXPECT_TRUE(popup->btnThird->isSelected());
    // A report here would put a second #3 entry into the trace.
    popup->thirdButtonAction(*popup->btnThird);  // again: cleared, not reported
    EXPECT_FALSE(popup->btnThird->isSelected());
    popup->fifthButtonAction(*popup->btnFive);
    popup->cancelAction(*popup->btnFive);
    EXPECT_TRUE(popup->btnFive->isSelected()) << "Cancel leaves the radios";
    // The reports carry the English texts although the fixture sets the language to German. Cancel
    // sends the placeholder with index 5, the same index as the reason before it, and then
    // dismisses.
    EXPECT_EQ(reports->trace, (std::vector<std::string>{"Idea of the app is not working#3", "No answer from others users#5",
                                                       "Click here for pre-defined reasons#5", "dismiss"}));
    EXPECT_EQ(selectedReasonFrom("Technical problems"), SelectedReason::secondReason);
    EXPECT_FALSE(selectedReasonFrom("technical problems"));
}

TEST_F(DeleteAccountTest, AChosenReasonIsShownAndSentInTheLanguageAndTheAccountEnds) {
    open();
    EXPECT_EQ(title(), "Hier tippen für vorgegebene Gründe");
    ok("tap btnTellus");
    ok("tap btnSecond");
    ok("tap btnOk");
    EXPECT_EQ(title(), "Technische Probleme");
    // The choice is stored as a number counted from one: btnSecond gives 2.
    EXPECT_EQ(LoginDefaults().reason(), 2);
    // Reopened, the stored choice is marked.
    ok("tap btnTellus");
    EXPECT_TRUE(element("btnSecond").value("selected", false));
    // Confirming without a new tap keeps the choice, as the request below shows.
    ok("tap btnOk");
    ok("type txtViewMessage Thanks, we moved.");

    // Puts a picture into the cache so that its removal by the deletion can be seen.
    setImage(UserDefaults::standard(), std::make_shared<platform::ui::Image>(platform::graphics::Bitmap::make(2, 2)),
             "http://127.0.0.1/ann.png");
    ok("tap btnDelete");
    EXPECT_EQ(alert().value("message", ""), "Möchtest du dein Konto wirklich löschen?");
    // Declining must send nothing, so the later count of one request belongs to the second
    // attempt.
    ok("alert NEIN");
    EXPECT_TRUE(backend.requests("deactivate").empty());
    ok("tap btnDelete");
    ok("alert JA");
    // The deletion finishes only after the back end has answered; the change of root screen shows
    // that it is through.
    ASSERT_TRUE(waitUntil([&] { return rootName() != "TabsController"; }));
    ASSERT_EQ(backend.requests("deactivate").size(), 1u);
    EXPECT_EQ(backend.requests("deactivate")[0].json(),
              (json{{"user_id", me}, {"reason", "Technische Probleme"}, {"message", "Thanks, we moved."}}));
    EXPECT_EQ(screenName(), "MainViewController");
    // The realtime record takes "Deactivate", while the back end's account below holds
    // "deactivate"; the two spellings are not interchangeable.
    EXPECT_EQ(record("Users/" + me + "/activate_status"), "Deactivate");
    EXPECT_EQ(record("Users/" + me + "/device_token"), "");
    EXPECT_FALSE(LoginDefaults().userId());
    EXPECT_FALSE(storedRegisterStatus());
    // Cached pictures leave the store with a delay, so without this wait the key could still be
    // there.
    waitForPictureCacheWrites();
    EXPECT_FALSE(UserDefaults::standard().hasKey("http://127.0.0.1/ann.png"));
    EXPECT_EQ(dev.storedAccount(me).value("activateStatus", ""), "deactivate");
}

TEST_F(DeleteAccountTest, NoChoiceSendsThePlaceholderAndFailuresKeepTheUser) {
    open();
    // Offline: only the alert.
    platform::services::ReachabilityMonitor::setNetworkReachable(false);
    ok("tap btnDelete");
    ok("alert JA");
    EXPECT_EQ(alert().value("message", ""), "Bitte prüfe deine Internetverbindung");
    ok("alert OK");
    platform::services::ReachabilityMonitor::setNetworkReachable(true);
    // Offline, even a confirmed deletion sends no request, so index 0 below is the refused
    // attempt.
    EXPECT_TRUE(backend.requests("deactivate").empty());

    // A refusal: the overlay goes, nothing else.
    backend.replyOnce("deactivate", reply({{"status", "0"}, {"message", "No"}}));
    ok("tap btnDelete");
    ok("alert JA");
    auto screen = front<DeleteAccViewController>();
    // The overlay's end shows that the refusal has been handled; only then does the missing alert
    // mean anything.
    ASSERT_TRUE(waitForOverlayGone(screen->view()));
    EXPECT_EQ(backend.requests("deactivate")[0].json(),
              (json{{"user_id", me}, {"reason", "Hier tippen für vorgegebene Gründe"}, {"message", ""}}));
    EXPECT_TRUE(alert().is_null());
    EXPECT_EQ(LoginDefaults().userId(), me);

    // Unknown user: the alert leads to the start screen; the stored values stay.
    backend.replyOnce("deactivate", reply({{"status", "0"}, {"message", "User does not exist!"}}));
    // The status is "0" as in the refusal before; the message text alone leads to the alert and
    // the start screen.
    ok("tap btnDelete");
    ok("alert JA");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert().value("message", ""), "Benutzer existiert nicht!");
    ok("alert Ok");
    EXPECT_EQ(screenName(), "MainViewController");
    EXPECT_EQ(LoginDefaults().userId(), me);

    // The back end cannot be reached: the overlay goes and the screen says so.
    open();
    // Stopped only after open(), which needs the back end for the first tab. The network still
    // counts as reachable, so the request is tried and fails, giving a different alert from the
    // offline case.
    backend.stop();
    ok("tap btnDelete");
    ok("alert JA");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alert().value("message", ""), "Ein vorübergehender Fehler ist aufgetreten");
    EXPECT_EQ(LoginDefaults().userId(), me);
}

}  // namespace
