/*
 * Drives small screens through text commands and checks what comes back, as command results and as
 * text or JSON renderings of the window. The fixture registers a storyboard, roots the window in a
 * navigation controller and makes it key; tests then put a sign-in or picture-picking screen into
 * it and compare messages with the state of the controls. Further tests cover lookups that fail,
 * views hidden under others, pictures decoded off the main thread, broken UTF-8, long input and
 * the masking of secrets in echoed commands.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Button.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "platform/ui/CommandInterpreter.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Nib.hpp"
#include "platform/ui/Storyboard.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextScreen.hpp"
#include "platform/ui/UserInput.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"
#include "support/TestImages.hpp"

using namespace platform::ui;

namespace {

// A small sign-in screen built the way the application's builders build: outlets named,
// actions wired weakly to the controller.
class SignInScreen : public ViewController {
public:
    // These stay null until loadView has run, so a test reaches for them after the push, which
    // loads the view.
    std::shared_ptr<TextField> tfEmail;
    std::shared_ptr<TextField> tfPassword;
    std::shared_ptr<Button> btnLogin;
    int logins = 0;

    void loadView() override {
        auto root = std::make_shared<View>(Rect{0, 0, 375, 667});
        auto title = std::make_shared<Label>(Rect{20, 80, 335, 30});
        title->accessibilityIdentifier = "lblTitle";
        title->setText("Welcome");
        tfEmail = std::make_shared<TextField>(Rect{20, 120, 335, 40});
        tfEmail->accessibilityIdentifier = "tfEmail";
        tfEmail->placeholder = "E-Mail";
        tfPassword = std::make_shared<TextField>(Rect{20, 170, 335, 40});
        tfPassword->accessibilityIdentifier = "tfPassword";
        tfPassword->isSecureTextEntry = true;
        btnLogin = std::make_shared<Button>(Rect{20, 230, 335, 44});
        btnLogin->accessibilityIdentifier = "btnLogin";
        btnLogin->setTitle("Login", ControlStates::normal);
        for (auto v : std::initializer_list<std::shared_ptr<View>>{title, tfEmail, tfPassword, btnLogin})
            root->addSubview(v);
        setView(root);
    }
    void viewDidLoad() override {
        // shared_from_this needs a shared_ptr that already owns the controller, and btnLogin must
        // exist. Both hold here, after loadView; in a constructor neither would.
        btnLogin->addTarget(std::static_pointer_cast<SignInScreen>(shared_from_this()), &SignInScreen::login,
                            ControlEvent::touchUpInside);
        navigationItem().title = "Login";
    }
    void login() {
        ++logins;
        auto alert = AlertController::make("Login", "Email is not valid");
        alert->addAction(AlertAction::make("OK", AlertAction::Style::defaultStyle));
        present(alert, true);
    }
};

class TextScreenTest : public testsupport::Harness {
protected:
    void SetUp() override {
        auto& registry = StoryboardRegistry::shared();
        registry.registerInitial("Main", [] { return NavigationController::withRoot(std::make_shared<ViewController>()); });
        registry.registerScreen("Main", "LoginVC", [] { return std::make_shared<SignInScreen>(); });
        window->setRootViewController(Storyboard::named("Main")->instantiateInitialViewController());
        window->makeKeyAndVisible();
    }
    std::shared_ptr<NavigationController> nav() {
        return std::dynamic_pointer_cast<NavigationController>(window->rootViewController());
    }
    std::shared_ptr<Window> window = std::make_shared<Window>();
    CommandInterpreter commands;
};

// Follows one sign-in from typing to the alert and back to the root. The login method presents its
// alert whatever was typed, so the later steps can count on it being there.
TEST_F(TextScreenTest, ARegisteredScreenIsDrivenByCommandsAndRenderedAsJson) {
    auto screen = std::dynamic_pointer_cast<SignInScreen>(Storyboard::named("Main")->instantiateViewController("LoginVC"));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->storyboardIdentifier, "LoginVC");
    EXPECT_EQ(screen->storyboard()->name(), "Main");
    nav()->pushViewController(screen, true);

    EXPECT_TRUE(commands.execute("type tfEmail anna@example").ok);
    EXPECT_TRUE(commands.execute("type tfPassword secret word").ok);
    EXPECT_EQ(screen->tfPassword->text(), "secret word");
    auto tap = commands.execute("tap btnLogin");
    EXPECT_TRUE(tap.ok) << tap.message;
    EXPECT_EQ(screen->logins, 1);

    auto json = nlohmann::json::parse(commands.execute("show json").message);
    EXPECT_EQ(json["screen"], "SignInScreen");
    EXPECT_EQ(json["title"], "Login");
    EXPECT_EQ(json["stack"], nlohmann::json({"NavigationController", "SignInScreen"}));
    EXPECT_EQ(json["back"], true);
    EXPECT_EQ(json["alert"], nlohmann::json({{"style", "alert"}, {"title", "Login"},
                                             {"message", "Email is not valid"}, {"buttons", {"OK"}}}));
    // Returns a copy, or a null value for an id that is not listed; null compares unequal, so a
    // missing element fails the expectation instead of crashing the test.
    auto element = [&](const std::string& id) {
        for (auto& e : json["elements"])
            if (e["id"] == id) return e;
        return nlohmann::json();
    };
    // Comparing whole objects also proves that no further keys are written for a plain field.
    EXPECT_EQ(element("tfEmail"), nlohmann::json({{"id", "tfEmail"}, {"kind", "textField"},
                                                  {"text", "anna@example"}, {"placeholder", "E-Mail"}}));
    EXPECT_EQ(element("tfPassword")["text"], "***********");  // never the password itself
    EXPECT_EQ(element("btnLogin")["text"], "Login");
    EXPECT_EQ(element("lblTitle")["kind"], "label");

    // An open alert blocks going back, so it has to be answered first. The pop then leaves just
    // the root, from which there is nowhere to go back, and the flag turns false.
    auto blocked = commands.execute("back");
    EXPECT_FALSE(blocked.ok);
    EXPECT_EQ(blocked.message, "an alert is showing");
    EXPECT_TRUE(commands.execute("alert OK").ok);
    // topViewController follows presentations, not the navigation stack: with the alert gone it
    // gives nav, not the sign-in screen pushed onto it.
    EXPECT_EQ(window->topViewController(), nav());
    auto back = commands.execute("back");
    EXPECT_TRUE(back.ok) << back.message;
    EXPECT_EQ(nav()->viewControllers().size(), 1u);
    EXPECT_FALSE(commands.execute("back").ok);
    EXPECT_EQ(nlohmann::json::parse(commands.execute("show json").message)["back"], false);
}

TEST_F(TextScreenTest, CommandsExplainWhatDidNotHappen) {
    auto screen = std::make_shared<SignInScreen>();
    nav()->pushViewController(screen, false);
    struct Case {
        std::string line;
        std::string message;
    };
    // The two switch lines show the order of the checks: a bad value gives the usage line before
    // the kind of element matters, while a good value gets as far as finding that btnLogin is no
    // switch.
    std::vector<Case> cases = {
        {"dance", "unknown command \"dance\" (\"help\" lists the commands)"},
        {"tap btnNothing", "no element \"btnNothing\" on SignInScreen"},
        {"switch btnLogin on", "btnLogin is no switch"},
        {"switch btnLogin maybe", "usage: switch ID on|off"},
        {"select btnLogin 1", "btnLogin is no table or collection"},
        {"alert OK", "no alert is showing"},
        {"tap lblTitle", "lblTitle does not respond to taps"},
    };
    for (const auto& c : cases) {
        auto result = commands.execute(c.line);
        EXPECT_FALSE(result.ok) << c.line;
        // Compares just the start, so a message may go on after the expected words.
        EXPECT_EQ(result.message.substr(0, c.message.size()), c.message) << c.line << ": " << result.message;
    }
    screen->btnLogin->setEnabled(false);
    EXPECT_EQ(commands.execute("tap btnLogin").message, "btnLogin is disabled");
    screen->btnLogin->setEnabled(true);
    // It spans the whole screen and has no background colour, so it blocks touches without hiding
    // what lies beneath.
    auto overlay = std::make_shared<View>(screen->view()->bounds());  // a touch-blocking overlay
    overlay->accessibilityIdentifier = "hud";
    screen->view()->addSubview(overlay);
    EXPECT_EQ(commands.execute("tap btnLogin").message, "btnLogin is covered by hud");
    EXPECT_EQ(screen->logins, 0);
    overlay->removeFromSuperview();
    EXPECT_TRUE(commands.execute("tap btnLogin").ok);
    // The alert it brought up takes the touches: the message says how to answer it.
    EXPECT_EQ(commands.execute("tap btnLogin").message,
              "btnLogin is under the alert \"Login\": answer it first with alert BUTTON: alert OK");
    EXPECT_EQ(screen->logins, 1);
    EXPECT_EQ(commands.execute("alert Cancel").message, "the alert has no button \"Cancel\" (buttons: \"OK\")");
}

// Naming an unknown storyboard or nib still gives an object to call; the null and the log line
// come when something is instantiated from it. LogCapture starts first so that it sees those
// lines.
TEST_F(TextScreenTest, UnknownStoryboardsScreensAndNibsGiveNothingAndSaySo) {
    platform::runtime::LogCapture log;
    EXPECT_EQ(Storyboard::named("Main")->instantiateViewController("Nope"), nullptr);
    EXPECT_TRUE(log.contains("Storyboard doesn't contain a view controller with identifier: Main / Nope"));
    EXPECT_EQ(Storyboard::named("Side")->instantiateInitialViewController(), nullptr);
    EXPECT_TRUE(log.contains("Could not find a storyboard named: Side"));
    EXPECT_EQ(Nib::named("Missing")->instantiate(), nullptr);
    EXPECT_TRUE(log.contains("Could not load NIB in bundle with name: Missing"));
    NibRegistry::shared().registerNib("Badge", [] {
        auto v = std::make_shared<Label>();
        v->accessibilityIdentifier = "lblBadge";
        return v;
    });
    EXPECT_EQ(Nib::load<Label>("Badge")->accessibilityIdentifier, "lblBadge");
    EXPECT_EQ(Nib::load<Button>("Badge"), nullptr);  // wrong type: none, no crash
}

// Calls login directly, without a tap, so the alert is up when the window is rendered. The
// expected strings end in a newline, which pins each line to its end, and the fields beneath the
// alert are still listed.
TEST_F(TextScreenTest, TextRenderingListsElementsAndTheAlert) {
    auto screen = std::make_shared<SignInScreen>();
    nav()->pushViewController(screen, false);
    screen->login();
    std::string text = TextScreen::render(*window, TextScreen::Format::text);
    EXPECT_NE(text.find("== SignInScreen \"Login\" ==  (NavigationController > SignInScreen)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  [tfEmail] textField \"\" placeholder=\"E-Mail\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("!! alert \"Login\": \"Email is not valid\" — [OK]\n"), std::string::npos) << text;
}

TEST_F(TextScreenTest, ViewsHiddenUnderAnOpaqueSiblingAreNotListed) {
    auto screen = std::make_shared<SignInScreen>();
    nav()->pushViewController(screen, false);
    auto root = screen->view();
    // At 300 points high it spans the title (80 to 110), both fields and the button (230 to 274).
    auto cover = std::make_shared<View>(Rect{0, 0, 375, 300});
    cover->accessibilityIdentifier = "cover";
    root->addSubview(cover);
    // A see-through overlay covers the fields but hides nothing.
    auto render = [&] { return TextScreen::render(*window, TextScreen::Format::text); };
    EXPECT_NE(render().find("[tfEmail]"), std::string::npos);
    cover->backgroundColor = Color::white();
    std::string text = render();
    EXPECT_EQ(text.find("[tfEmail]"), std::string::npos) << text;
    EXPECT_NE(text.find("[cover]"), std::string::npos) << text;
    // Down to 130 the cover still contains the whole title, which ends at 110, but just a strip of
    // tfEmail, which runs from 120 to 160. A partly covered view stays listed.
    cover->setFrame(Rect{0, 0, 375, 130});  // covers the title only
    text = render();
    EXPECT_EQ(text.find("[lblTitle]"), std::string::npos) << text;
    EXPECT_NE(text.find("[tfEmail]"), std::string::npos) << text;
}

}  // namespace

namespace {

// Keeps the picked image and closes the picker itself in both callbacks. A refused or unreadable
// file leads to neither callback, which is why the picker is still up after one.
class PickingScreen : public ViewController, public ImagePickerControllerDelegate {
public:
    std::shared_ptr<Image> picked;
    bool cancelled = false;
    void didFinishPickingMediaWithInfo(ImagePickerController& picker, const PickedMediaInfo& info) override {
        picked = info.originalImage;
        picker.dismiss(true);
    }
    void imagePickerControllerDidCancel(ImagePickerController& picker) override {
        cancelled = true;
        picker.dismiss(true);
    }
};

TEST_F(TextScreenTest, ThePickCommandDecodesAFileOrRefusesACorruptOne) {
    auto screen = std::make_shared<PickingScreen>();
    window->setRootViewController(screen);
    EXPECT_EQ(commands.execute("pick cancel").message, "no photo picker is showing");
    auto picker = std::make_shared<ImagePickerController>();
    picker->setDelegate(screen);
    screen->present(picker, true);

    testsupport::TempFolder folder;
    auto png = platform::graphics::encodePNG(testsupport::solidBitmap(30, 20, 10, 20, 30));
    ASSERT_TRUE(png);
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::string path = (folder.path() / name).string();
        platform::foundation::writeFileAtomically(path, std::string(bytes.begin(), bytes.end()));
        return path;
    };
    std::string good = write("good.png", *png);
    // The first half keeps the PNG signature at the start of the file, so it passes the quick
    // check on its kind and fails later, in decoding.
    std::vector<std::uint8_t> cut(png->begin(), png->begin() + static_cast<std::ptrdiff_t>(png->size() / 2));
    std::string corrupt = write("cut.png", cut);

    // Named like a picture, but its bytes are not one: the content decides, not the extension.
    std::string garbage = write("notes.png", {'h', 'e', 'l', 'l', 'o'});

    platform::runtime::LogCapture log;
    // What is no picture at all is refused at once, saying why; the picker stays.
    const std::string missing = (folder.path() / "missing.png").string();
    const std::string here = folder.path().string();
    // Reading /dev/zero to its end would never finish, so it has to be refused by its kind before
    // its content is loaded.
    const std::pair<std::string, std::string> refusals[] = {
        {garbage, garbage + " is not a JPEG or PNG picture"},
        {missing, "there is no file " + missing},
        {here, here + " is a folder, not a picture file"},
        {"/dev/zero", "/dev/zero is not a picture file"},
    };
    for (const auto& [path, why] : refusals) {
        auto refused = commands.execute("pick " + path);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message, why);
    }
    EXPECT_EQ(Image::fromData(std::vector<std::uint8_t>{1, 2, 3}), nullptr);
    EXPECT_EQ(window->topViewController(), picker);  // still choosing

    // A picture is decoded off the main thread; the picker shows it is loading meanwhile. One
    // that turns out corrupt leaves the picker choosing, and says so.
    EXPECT_TRUE(commands.execute("pick " + corrupt).ok);
    // An ok result means that the file was accepted for decoding, not that it could be decoded.
    EXPECT_TRUE(picker->isLoading());
    EXPECT_EQ(TextScreen::snapshot(*window).find("pickerStatus")->info.text, "Loading");
    ASSERT_TRUE(runUntil([&] { return !picker->isLoading(); }, 30));
    EXPECT_EQ(screen->picked, nullptr);
    EXPECT_EQ(window->topViewController(), picker);
    EXPECT_EQ(TextScreen::snapshot(*window).find("pickerStatus")->info.text, "This picture cannot be read");

    EXPECT_TRUE(commands.execute("pick " + good).ok);
    ASSERT_TRUE(runUntil([&] { return screen->picked != nullptr; }, 30));
    EXPECT_EQ(screen->picked->size(), (Size{30, 20}));
    EXPECT_EQ(screen->picked->bitmap()->width, 30);
    // The callback stores the image before it dismisses the picker, so the loop is run empty
    // before the top controller is checked.
    runUntilIdle();
    EXPECT_EQ(window->topViewController(), screen);
}

}  // namespace

namespace {
// Takes at most three characters, as a field with a length limit does.
class ThreeCharacters : public TextFieldDelegate {
public:
    // Measures the text as it would read after the edit, not the length of s alone: with "abc" in
    // the field, replacing one character is accepted and adding one is refused.
    bool shouldChangeCharacters(TextField& f, CharacterRange r, const std::string& s) override {
        return characterCount(replacingCharacters(f.text(), r, s)) <= 3;
    }
};
}  // namespace

TEST_F(TextScreenTest, TypedBytesThatAreNoTextArriveAsReplacementCharacters) {
    auto screen = std::make_shared<SignInScreen>();
    nav()->pushViewController(screen, false);
    // The literals are split because a hex escape takes in every hex digit that follows, and b is
    // one. The byte ff cannot occur in UTF-8 and gives one replacement character (EF BF BD); e2
    // 82, a three-byte character cut short, gives one as well.
    ASSERT_TRUE(commands.execute("type tfEmail a\xff" "b\xe2\x82").ok);
    EXPECT_EQ(screen->tfEmail->text(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // Text from elsewhere (a reply shown in a label) is shown the same way, in both formats.
    screen->navigationItem().title = "Hallo \xc3";
    auto text = TextScreen::render(*window, TextScreen::Format::text);
    EXPECT_NE(text.find("\"Hallo \xEF\xBF\xBD\""), std::string::npos) << text;
    // parse throws on ill-formed UTF-8, so the replacement must happen before the JSON is written.
    auto json = nlohmann::json::parse(TextScreen::render(*window, TextScreen::Format::json));
    EXPECT_EQ(json["title"], "Hallo \xEF\xBF\xBD");
}

TEST_F(TextScreenTest, ALongTextIsTypedInOneEditAndALimitedFieldTakesWhatFits) {
    auto screen = std::make_shared<SignInScreen>();
    nav()->pushViewController(screen, false);
    int edits = 0;
    screen->tfEmail->addTarget([&](Control&) { ++edits; }, ControlEvent::editingChanged);
    std::string longText;
    // Four characters of 1 + 2 + 3 + 4 = 10 bytes, 64,000 times, make 640,000 bytes.
    for (int i = 0; i < 64000; ++i) longText += "aä€😀";  // 256,000 characters of 1 to 4 bytes
    auto typed = commands.execute("type tfEmail " + longText);
    EXPECT_EQ(typed.message, "typed into tfEmail");
    EXPECT_EQ(screen->tfEmail->text(), longText);
    EXPECT_EQ(edits, 1);  // not one edit (and one recount of the whole text) per character

    auto limit = std::make_shared<ThreeCharacters>();
    screen->tfEmail->setDelegate(limit);
    // As one edit, abcde would make five characters and be refused, yet the field ends up with the
    // part that fits, and the long text that stood there before is gone.
    EXPECT_EQ(commands.execute("type tfEmail abcde").message, "tfEmail took 3 of 5 characters");
    EXPECT_EQ(screen->tfEmail->text(), "abc");
}

// For the type command masking is the default: the text stays readable just when the id names a
// plain text field that is on screen now. A misspelt id, a label or a button therefore gets its
// text masked.
TEST_F(TextScreenTest, TextTypedAnywhereButIntoAPlainFieldOnScreenIsMaskedWhereTheCommandIsEchoed) {
    // Typed ahead of the screen: the field that would take it is not there yet.
    EXPECT_EQ(commands.redacted("type tfEmail anna@example"), "type tfEmail ********");
    auto screen = std::make_shared<SignInScreen>();
    nav()->pushViewController(screen, false);
    // The last function tells whether the arguments hold a secret. It sees the words after the
    // command name, so front is KIND; when it says yes, KIND stays readable and the rest is
    // masked.
    commands.addCommand("token", "token KIND TOKEN", [](const CommandInterpreter::Arguments&) {
        return CommandInterpreter::Result{true, ""};
    }, [](const CommandInterpreter::Arguments& a) { return a.words.front() == "secret"; });
    // Lines with no text after the id have nothing to mask, and a command nobody registered is
    // echoed as it is, even with the word secret in it.
    const std::pair<std::string, std::string> cases[] = {
        {"type tfPassword secret word", "type tfPassword ********"},
        {"type tfEmail anna@example", "type tfEmail anna@example"},
        {"type tfNothing secret word", "type tfNothing ********"},  // misspelt
        {"type lblTitle secret", "type lblTitle ********"},         // no text input
        {"type btnLogin secret", "type btnLogin ********"},
        {"type tfPassword", "type tfPassword"},
        {"tap tfPassword", "tap tfPassword"},
        {"token secret abc", "token secret ********"},
        {"token public abc", "token public abc"},
        {"frobnicate secret abc", "frobnicate secret abc"},
    };
    for (const auto& [line, echoed] : cases) EXPECT_EQ(commands.redacted(line), echoed) << line;
}
