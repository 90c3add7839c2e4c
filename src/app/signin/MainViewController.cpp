/*
 * Runs the start screen: it lays out the views, keeps their texts in the chosen language and
 * starts each way of signing in. Facebook sign-in is the long path: loginWithFacebook obtains a
 * token, fetchFbDetails asks for the user's fields, graphCompleted builds the request body and
 * downloads the picture, registerWithFacebook sends both, and registered picks the next screen.
 * Each stage starts only from the success of the one before. An overlay covers each wait, and the
 * code that receives the reply has to dismiss it.
 */
#include "app/signin/MainViewController.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/Link.hpp"
#include "app/backend/ProfilleDataManager.hpp"
#include "app/backend/RegisterRequest.hpp"
#include "app/backend/RegisterationDataManager.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/Constants.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/common/Theme.hpp"
#include "app/signin/SignInSupport.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/services/signin/FacebookGraphRequest.hpp"
#include "platform/services/signin/FacebookLoginManager.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/Switch.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::foundation::UserDefaults;
using platform::runtime::consoleLog;
namespace services = platform::services;

namespace {

// A Graph reply value as text: a text as it is, a number or flag as written; absent when
// missing or null.
std::optional<std::string> graphReplyText(const nlohmann::json& value) {
    // Returned directly because dump() would wrap a text in quotes.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null() || value.is_discarded()) return std::nullopt;
    // A number 21 becomes "21" and a flag becomes "true". The replace handler swaps invalid UTF-8
    // for a replacement character, where the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A missing key and a null value both give an absent result, so callers need a single test.
std::optional<std::string> graphValue(const nlohmann::json& reply, const char* key) {
    auto it = reply.find(key);
    return it == reply.end() ? std::nullopt : graphReplyText(*it);
}

// Walks down picture, data, url without copying. A reply of {"picture":{"data":{"url":"x"}}} gives
// x; a missing level or one that is not an object gives no link.
std::optional<std::string> graphPictureLink(const nlohmann::json& reply) {
    const auto* picture = &reply;
    for (const char* key : {"picture", "data", "url"}) {
        // Checked at each level, since the reply decides the shape: if "picture" were a plain
        // text, the "data" step would stop here.
        if (!picture->is_object()) return std::nullopt;
        auto it = picture->find(key);
        if (it == picture->end()) return std::nullopt;
        // Points into the caller's reply, which stays untouched for the whole walk.
        picture = &*it;
    }
    return graphReplyText(*picture);
}

}  // namespace

const std::vector<std::string>& MainViewController::facebookReadPermissions() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> permissions{"public_profile", "email", "user_birthday", "user_gender",
                                                      "user_photos"};
    return permissions;
}

MainViewController::MainViewController()
    : dataManager(std::make_unique<RegisterationDataManager>()),
      dataManageProfile(std::make_unique<ProfilleDataManager>()) {}

// Defined here because the header only forward-declares the two data managers, and destroying a
// unique_ptr needs the complete type.
MainViewController::~MainViewController() = default;

// Works only once a shared_ptr owns the screen, so the constructor must not call it.
std::shared_ptr<MainViewController> MainViewController::self() {
    return std::static_pointer_cast<MainViewController>(shared_from_this());
}

// Creates the views without titles, because initialLanguageSetUp supplies them and is run again
// whenever the language changes. Frames are worked out from the root's width, and setView comes
// last, when the tree is complete.
void MainViewController::loadView() {
    auto root = makeScreenRoot();
    const double width = root->frame().width();
    bannerHeader = addBannerHeader(*root);

    lblLanguage = makeLabel("lblLanguage", std::nullopt, {20, 90, width - 110, 31});
    root->addSubview(lblLanguage);
    languageSwicth = std::make_shared<Switch>(Rect{width - 71, 90, 51, 31});
    languageSwicth->accessibilityIdentifier = "languageSwicth";
    root->addSubview(languageSwicth);

    btnLogin = makeButton("btnLogin", std::nullopt, {40, 300, width - 80, 44});
    btnFb = makeButton("btnFb", std::nullopt, {40, 360, width - 80, 44});
    btnGmail = makeButton("btnGmail", std::nullopt, {40, 420, width - 80, 44});
    for (const auto& b : {btnLogin, btnFb, btnGmail}) root->addSubview(b);

    lblNotRegistered = makeLabel("lblNotRegistered", std::nullopt, {40, 480, width - 80, 30});
    lblNotRegistered->textAlignment = TextAlignment::center;
    root->addSubview(lblNotRegistered);

    lblTermsPolicies = makeLabel("lblTermsPolicies", std::nullopt, {20, 560, width - 40, 44});
    lblTermsPolicies->textAlignment = TextAlignment::center;
    lblTermsPolicies->numberOfLines = 0;
    root->addSubview(lblTermsPolicies);
    // The two links split the space between the margins evenly. At width 320 each is 140 wide,
    // with terms from 20 to 160 and privacy from 160 to 300.
    btnTerms = makeButton("btnTerms", std::nullopt, {20, 604, (width - 40) / 2, 30});
    btnPrivacy = makeButton("btnPrivacy", std::nullopt, {width / 2, 604, (width - 40) / 2, 30});
    root->addSubview(btnTerms);
    root->addSubview(btnPrivacy);

    // The e-mail login button's leading space, which small phones narrow.
    leadingConstarint = LayoutConstraint::make(btnLogin, LayoutAttribute::leading, root, LayoutAttribute::leading, 40);
    LayoutConstraint::activate({leadingConstarint});

    auto me = self();
    languageSwicth->addTarget(me, &MainViewController::didTapLanguageChange, ControlEvent::valueChanged);
    btnLogin->addTarget(me, &MainViewController::loginWithEmail, ControlEvent::touchUpInside);
    btnFb->addTarget(me, &MainViewController::loginWithFacebook, ControlEvent::touchUpInside);
    btnGmail->addTarget(me, &MainViewController::loginWithGoogle, ControlEvent::touchUpInside);
    btnTerms->addTarget(me, &MainViewController::termsAction, ControlEvent::touchUpInside);
    btnPrivacy->addTarget(me, &MainViewController::privacyAction, ControlEvent::touchUpInside);
    // The sign-up link is the label itself.
    auto tap = std::make_shared<TapGestureRecognizer>();
    // Held weakly because the screen owns the label that carries the recognizer.
    tap->addTarget([weak = std::weak_ptr<MainViewController>(me)](GestureRecognizer&) {
        // registerHereAction does not look at its sender; the button only fills the parameter.
        if (auto screen = weak.lock()) screen->registerHereAction(*screen->btnLogin);
    });
    lblNotRegistered->isUserInteractionEnabled = true;
    lblNotRegistered->addGestureRecognizer(tap);
    setView(root);
}

void MainViewController::viewDidLoad() {
    prepareItemsForPresentation();
    initialLanguageSetUp();
    hostBanner(*bannerHeader);
}

void MainViewController::prepareItemsForPresentation() {
    // Moves the leading space from 40 to 5. The constraint comes from loadView, so this has to run
    // after it.
    if (DeviceType::IS_IPHONE_5() && leadingConstarint) leadingConstarint->setConstant(5.0);
}

// Sets every localised text on the screen, at load and again after each change of language. A new
// localised view has to be added here, or it keeps its old text when the switch is used.
void MainViewController::initialLanguageSetUp() {
    const std::string terms = languageSelectedStringForKey("Terms and policies");
    const std::string termsOfUse = languageSelectedStringForKey("Terms of Use");
    const std::string joiner = languageSelectedStringForKey("and");
    const std::string privacy = languageSelectedStringForKey("Privacy Policy");
    // The four parts are joined without added spaces, so the spacing has to come from the
    // localised texts themselves.
    AttributedString sentence(terms + termsOfUse + joiner + privacy);
    // Ranges are start and length. With parts of size 10, 12, 5 and 14, the first underline is
    // {10, 12} and the second starts at 10 + 12 + 5, giving {27, 14}. Changing the order of the
    // parts means changing these sums.
    sentence.addUnderline({terms.size(), termsOfUse.size()});
    sentence.addUnderline({terms.size() + termsOfUse.size() + joiner.size(), privacy.size()});
    lblTermsPolicies->setAttributedText(sentence);

    lblNotRegistered->setAttributedText(underlinedText(languageSelectedStringForKey("Not Registered")));
    btnLogin->setTitle(languageSelectedStringForKey("Email Login"), ControlStates::normal);
    btnFb->setTitle(languageSelectedStringForKey("FB Login"), ControlStates::normal);
    btnGmail->setTitle(languageSelectedStringForKey("Gmail Login"), ControlStates::normal);
    btnTerms->setTitle(termsOfUse, ControlStates::normal);
    btnPrivacy->setTitle(privacy, ControlStates::normal);
    lblLanguage->setText(languageSelectedStringForKey("Switch to English"));
    const auto code = UserDefaults::standard().string(Constants::userDefaults::languagecode);
    // On stands for German: any code other than "en" turns the switch on, in step with what
    // didTapLanguageChange stores.
    languageSwicth->setOn(code != "en", false);
}

void MainViewController::didTapLanguageChange(Control&) {
    // Stored before the texts are refreshed, because initialLanguageSetUp sets the switch from the
    // stored code. The other way round, it would put the switch back to its old position.
    UserDefaults::standard().set(Constants::userDefaults::languagecode, languageSwicth->isOn() ? "de" : "en");
    initialLanguageSetUp();
}

void MainViewController::registerHereAction(Control&) {
    auto nav = navigationController();
    if (!nav) return;
    // Without a navigation controller or a screen from the helper, the tap does nothing.
    if (auto next = NavigationHelper::shared().viewController(VCIdentifier::register_, StoryboardName::main))
        nav->pushViewController(next, true);
}

void MainViewController::loginWithEmail(Control&) {
    auto nav = navigationController();
    if (!nav) return;
    if (auto next = NavigationHelper::shared().viewController(VCIdentifier::login, StoryboardName::main))
        nav->pushViewController(next, true);
}

void MainViewController::termsAction(Control&) { openLink(rawValue(Link::termsOfUse)); }

void MainViewController::privacyAction(Control&) { openLink(rawValue(Link::privacypolicy)); }

void MainViewController::openLink(const std::string& link) {
    // A link the system cannot open is ignored without a message.
    (void)Application::shared().openURL(link);
}

void MainViewController::loginWithGoogle(Control&) {
    auto& google = services::GoogleSignIn::sharedInstance();
    // Set before signIn so that the delegate is in place when the sign-in starts.
    google.setUiDelegate(std::static_pointer_cast<services::GoogleSignInUIDelegate>(self()));
    google.signIn();
}

// --- Facebook sign-in -------------------------------------------------------------------

void MainViewController::loginWithFacebook(Control&) {
    if (services::FacebookAccessToken::current()) {
        fetchFbDetails();
        return;
    }
    services::FacebookLoginManager().logIn(
        facebookReadPermissions(), [weak = std::weak_ptr<MainViewController>(self())](const services::FacebookLoginResult& r) {
            // Failure and cancellation show nothing: no overlay is up yet.
            if (r.kind != services::FacebookLoginResult::Kind::success) return;
            if (auto screen = weak.lock()) screen->fetchFbDetails();
        });
}

// Puts up the overlay and hands it to graphCompleted, which from then on is responsible for
// removing it.
void MainViewController::fetchFbDetails() {
    auto overlay = showHUD(*this);
    services::FacebookGraphRequest request("me?", {{"fields", kGraphFields}}, services::FacebookAccessToken::current(),
                                           "GET");
    // Every reply reaches the screen only while it is there; the overlays go in any case.
    request.start([weak = std::weak_ptr<MainViewController>(self()), overlay](
                      const std::optional<nlohmann::json>& result, const std::optional<std::string>& error) {
        if (auto me = weak.lock())
            me->graphCompleted(result, error, overlay);
        else
            overlay->dismiss();
    });
}

// Every way out has to dismiss the overlay: an error, a reply that is not an object, a failed
// picture download and the normal end. An early return added here must do the same.
void MainViewController::graphCompleted(const std::optional<nlohmann::json>& result,
                                        const std::optional<std::string>& error,
                                        const std::shared_ptr<YBHud>& overlay) {
    if (error) {
        consoleLog("Error -> ", *error);
        overlay->dismiss();
        return;
    }
    if (!result || !result->is_object()) {
        overlay->dismiss();
        return;
    }
    // These values are read for the console only. The body that is sent comes from
    // RegisterRequest::facebook, which gets the whole reply.
    const auto id = graphValue(*result, "id");
    const auto name = graphValue(*result, "name");
    const auto email = graphValue(*result, "email");
    const auto picture = graphPictureLink(*result);
    const auto gender = graphValue(*result, "gender");
    const auto age = graphValue(*result, "age");
    const auto birthday = graphValue(*result, "birthday");
    // The first pair fixes the element type for the rest of the list. Absent values are printed as
    // null.
    for (const auto& [label, value] : {std::pair{"id : ", id}, {"name : ", name}, {"email : ", email},
                                       {"picture : ", picture}, {"gender : ", gender},
                                       {"birthday : ", birthday}, {"age : ", age}})
        consoleLog(label, value.value_or("null"));

    // A field the reply lacks is sent empty, never as the text "null".
    nlohmann::json body = RegisterRequest::facebook(*result);
    // Copied out before the body is moved into the closure below. A body without the key gives an
    // empty link.
    const std::string pictureLink = body.value("profilePic", std::string());

    // The picture is fetched before anything is sent; the overlay stays up meanwhile.
    fetchLinkContents(pictureLink, [weak = std::weak_ptr<MainViewController>(self()), overlay, body = std::move(body)](
                                       std::optional<PictureBytes> data, std::optional<std::string> failure) {
        auto me = weak.lock();
        // Without picture data no registration is sent; the failure is logged and the user stays
        // on this screen.
        if (!data || !me) {
            if (!data) consoleLog("ERRor ::", failure.value_or(""));
            overlay->dismiss();
            return;
        }
        // Data that yields no image is tolerated, since registerWithFacebook then sends a null
        // bitmap.
        me->selectedImage = Image::fromData(*data);
        // This call puts up its own overlay before the download's overlay goes, so the screen
        // stays covered between the two steps.
        me->registerWithFacebook(body, me->selectedImage);
        overlay->dismiss();
    });
}

void MainViewController::registerWithFacebook(const nlohmann::json& body, std::shared_ptr<Image> picture) {
    auto overlay = showHUD(*this);
    dataManager->register_(body, picture ? picture->bitmap() : nullptr,
                           [weak = std::weak_ptr<MainViewController>(self()), overlay](const ResultTuple& r) {
                               // The reply is copied, because the reference ends with the callback
                               // while this block runs later on the main queue. The overlay goes
                               // even if the screen no longer exists.
                               platform::runtime::DispatchQueue::main().async([weak, overlay, r] {
                                   overlay->dismissAnimated(true);
                                   if (auto me = weak.lock()) me->registered(r);
                               });
                           });
}

// Chooses by success and account number: 1 opens the profile form, 0 opens the signed-in part, and
// anything else ends in an alert.
void MainViewController::registered(const ResultTuple& result) {
    // A missing number becomes -1, which matches neither account state and so falls through to the
    // alert.
    const int flag = result.number.value_or(-1);
    if (result.success && flag == 1) {
        auto nav = navigationController();
        auto next = NavigationHelper::shared().viewController(VCIdentifier::registerProfile, StoryboardName::main);
        if (nav && next) nav->pushViewController(next, true);
        return;
    }
    if (result.success && flag == 0) {
        // Only starts the fetch; the signed-in part opens without waiting for the profile to
        // arrive.
        fetchProfileInfo();
        openTabBarStoryBoard(*this);
        return;
    }
    // A refusal, or a reply without an account state: no user was stored, so the user stays
    // signed out here.
    std::string text = result.message.value_or("");
    // Only a success without text gets the general message. A refusal keeps the text it came with,
    // even an empty one.
    if (result.success && text.empty()) text = languageSelectedStringForKey(kTemporaryError);
    showAlert(*this, languageSelectedStringForKey("Registeration"), text);
}

void MainViewController::fetchProfileInfo() {
    auto overlay = showHUD(*this);
    // The outcome is ignored here. The closure holds only the overlay, so removing it does not
    // depend on this screen.
    dataManageProfile->fetchProfile(LoginDefaults().userId().value_or(""), [overlay](bool, const std::string&) {
        platform::runtime::DispatchQueue::main().async([overlay] { overlay->dismiss(); });
    });
}

}  // namespace norvanta
