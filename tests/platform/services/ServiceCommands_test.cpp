/*
 * Drives simulated service screens through text commands. The fixture registers the sign-in and
 * places commands with one interpreter; a command is parsed, refused when malformed, and otherwise
 * handed to the screen or request that is waiting. A sign-in answer with nothing waiting is kept
 * for the next request, while a place needs its search screen to be shown. Delegates and handlers
 * write down what reached them, and the sign-in results are read after the run loop has drained.
 */
#include <memory>

#include "platform/services/places/AutocompleteViewController.hpp"
#include "platform/services/places/PlacesCommands.hpp"
#include "platform/services/signin/FacebookGraphRequest.hpp"
#include "platform/services/signin/FacebookGraphService.hpp"
#include "platform/services/signin/FacebookLoginManager.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"
#include "platform/services/signin/SignInCommands.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace platform::services;
using platform::ui::CommandInterpreter;

namespace {
// Turns the delegate calls into one ordered list of strings, with the text that matters after a
// colon. Clearing the list starts a new step; chosen and allowSelection are not touched by that
// and carry over.
struct PlaceRecorder : AutocompleteViewControllerDelegate {
    std::vector<std::string> events;
    Place chosen;
    bool allowSelection = true;
    void didAutocompleteWith(AutocompleteViewController&, const Place& place) override {
        events.push_back("chosen");
        chosen = place;
    }
    void didFailAutocompleteWithError(AutocompleteViewController&, const std::string& e) override {
        events.push_back("error:" + e);
    }
    void wasCancelled(AutocompleteViewController&) override { events.push_back("cancelled"); }
    void didRequestAutocompletePredictions(AutocompleteViewController&) override { events.push_back("request"); }
    void didUpdateAutocompletePredictions(AutocompleteViewController&) override { events.push_back("update"); }
    bool didSelectPrediction(AutocompleteViewController&, const std::string& p) override {
        events.push_back("select:" + p);
        return allowSelection;
    }
};

class ServiceCommandsTest : public testsupport::Harness {
protected:
    ServiceCommandsTest() {
        addSignInCommands(commands);
        addPlacesCommands(commands);
    }
    CommandInterpreter commands;
};
}  // namespace

TEST_F(ServiceCommandsTest, PlaceCommandDrivesTheShownAutocompleteScreen) {
    EXPECT_EQ(commands.execute("place A|B|1|2").message, "no places search is shown");

    auto window = std::make_shared<platform::ui::Window>();
    auto root = std::make_shared<platform::ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto screen = std::make_shared<AutocompleteViewController>();
    auto recorder = std::make_shared<PlaceRecorder>();
    screen->setDelegate(recorder);
    root->present(screen, false);
    runUntilIdle();

    // Typing brings a request first. Updates may follow, so just the front is checked, and the
    // list is emptied before the next step.
    EXPECT_TRUE(commands.execute("type tfSearch Ro").ok);
    EXPECT_EQ(recorder->events.front(), "request");
    recorder->events.clear();

    // The four parts are name, address, latitude and longitude. The name doubles as the prediction
    // put to the delegate, hence "select:Rosenweg 5" before "chosen".
    auto picked = commands.execute("place Rosenweg 5|Rosenweg 5, 10115 Berlin, Germany|52.53|13.38");
    ASSERT_TRUE(picked.ok) << picked.message;
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"select:Rosenweg 5", "chosen"}));
    EXPECT_EQ(recorder->chosen.name, "Rosenweg 5");
    EXPECT_EQ(recorder->chosen.formattedAddress, "Rosenweg 5, 10115 Berlin, Germany");
    EXPECT_DOUBLE_EQ(recorder->chosen.coordinate.latitude, 52.53);
    EXPECT_DOUBLE_EQ(recorder->chosen.coordinate.longitude, 13.38);

    recorder->events.clear();
    ASSERT_TRUE(commands.execute("place |Somewhere|0|0").ok);  // a place without a name
    EXPECT_FALSE(recorder->chosen.name);
    // The delegate can veto a prediction. The command is still well formed and succeeds, but the
    // last event is the question, with no "chosen" after it.
    recorder->allowSelection = false;
    ASSERT_TRUE(commands.execute("place X||1|1").ok);  // refused selection: nothing chosen
    EXPECT_EQ(recorder->events.back(), "select:X");

    // Each refusal says what is wrong before the usage line.
    const std::pair<const char*, const char*> refused[] = {
        {"place", "usage: place"},
        {"place A|B|1", "usage: place"},
        {"place A|B|north|2", "the latitude \"north\" is not a number of degrees; usage: place"},
        {"place A|B|95|13.4", "the latitude 95 is out of range (-90 to 90); usage: place"},
        {"place A|B|52|-200", "the longitude -200 is out of range (-180 to 180); usage: place"},
    };
    for (const auto& [bad, why] : refused) {
        auto result = commands.execute(bad);
        EXPECT_FALSE(result.ok) << bad;
        // rfind with start position 0 can match at the front alone, so this is a prefix test: the
        // message must begin with the reason, and whatever follows is left open.
        EXPECT_EQ(result.message.rfind(why, 0), 0u) << bad << ": " << result.message;
    }

    recorder->events.clear();
    EXPECT_TRUE(commands.execute("place error Network down").ok);
    // The button on the screen and the command on the next line both report a cancellation, so two
    // are expected. The recorder does not dismiss the screen on an event, so it is still there for
    // the second.
    EXPECT_TRUE(commands.execute("tap btnCancel").ok);
    EXPECT_TRUE(commands.execute("place cancel").ok);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"error:Network down", "cancelled", "cancelled"}));
}

TEST_F(ServiceCommandsTest, SignInCommandsAnswerTheShownLoginOrKeepTheAnswer) {
    std::vector<FacebookLoginResult::Kind> logins;
    FacebookLoginManager().logIn({"email"}, [&](const FacebookLoginResult& r) { logins.push_back(r.kind); });
    // The token is never echoed: not in the answer, not where the command is shown.
    EXPECT_EQ(commands.redacted("facebook-result token secret-token"), "facebook-result token ********");
    EXPECT_EQ(commands.redacted("facebook-result error no network"), "facebook-result error no network");
    auto r = commands.execute("facebook-result token secret-token");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message.find("secret-token"), std::string::npos);
    // The token has already ended the first login, even though its handler still waits for the
    // loop. This answer therefore finds no login and is held for the one on the next line.
    EXPECT_EQ(commands.execute("facebook-result cancel").message, "Facebook login cancelled (kept for the next one)");
    FacebookLoginManager().logIn({"email"}, [&](const FacebookLoginResult& r) { logins.push_back(r.kind); });
    // An unknown word is refused and leaves no answer behind; the two logins end with exactly the
    // two results given before.
    EXPECT_FALSE(commands.execute("facebook-result maybe").ok);
    runUntilIdle();
    EXPECT_EQ(logins, (std::vector<FacebookLoginResult::Kind>{FacebookLoginResult::Kind::success,
                                                              FacebookLoginResult::Kind::cancelled}));
    // The later cancellation leaves the token from the first login current.
    EXPECT_EQ(FacebookAccessToken::current(), "secret-token");

    std::vector<std::string> replies;
    // Reduces a reply to one string that keeps its three outcomes apart: a profile as compact
    // JSON, an error with its text, and "none" when both are absent.
    auto record = [&](const std::optional<nlohmann::json>& p, const std::optional<std::string>& e) {
        replies.push_back(p ? p->dump() : e ? "error:" + *e : "none");
    };
    // Three requests wait, and the three accepted commands below answer them oldest first. The
    // fourth, [1], is valid JSON but not an object, so it is refused and adds no reply.
    for (int i = 0; i < 3; ++i) FacebookGraphRequest("me?", {}, std::string("t")).start(record);
    EXPECT_TRUE(commands.execute(R"(facebook-profile {"name": "Ann"})").ok);
    EXPECT_TRUE(commands.execute("facebook-profile none").ok);
    EXPECT_TRUE(commands.execute("facebook-profile error Expired").ok);
    EXPECT_FALSE(commands.execute("facebook-profile [1]").ok);
    runUntilIdle();
    EXPECT_EQ(replies, (std::vector<std::string>{R"({"name":"Ann"})", "none", "error:Expired"}));

    GoogleSignIn::sharedInstance().signIn();
    // A name alone is not enough: the e-mail field after the bar is missing.
    EXPECT_FALSE(commands.execute("google-result Ann").ok);
    EXPECT_TRUE(commands.execute("google-result Ann Lee|ann@example.com|http://127.0.0.1:1/pic.png").ok);
    runUntilIdle();
    auto user = GoogleSignIn::sharedInstance().currentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name, "Ann Lee");
    EXPECT_EQ(user->imageURL(120), "http://127.0.0.1:1/pic.png?sz=120");
    EXPECT_TRUE(commands.execute("google-result |bob@example.com").ok);  // kept: no sign-in shown
    GoogleSignIn::sharedInstance().signIn();
    runUntilIdle();
    // The kept answer had an empty name and no third field, so the user who replaces Ann Lee has
    // neither a name nor a picture.
    EXPECT_FALSE(GoogleSignIn::sharedInstance().currentUser()->name);
    EXPECT_FALSE(GoogleSignIn::sharedInstance().currentUser()->hasImage);
}
