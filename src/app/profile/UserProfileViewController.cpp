/*
 * Shows the signed-in user's profile as an editable form and saves it after almost every change,
 * not just when Save is pressed. loadView builds the controls, viewDidLoad starts the fetch, and
 * fillForm copies the reply into the controls and into fields such as gender, strNumofDogs and
 * strAbout, which later saves read. Each edit goes through saveUserData, which takes a snapshot of
 * the form; one snapshot travels at a time and the newest waits. A successful save is then
 * mirrored into the realtime database, after a profile reload when a picture was sent. Handlers
 * must update the fields before they call saveUserData.
 */
#include "app/profile/UserProfileViewController.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/AppRoutes.hpp"
#include "app/common/Constants.hpp"
#include "app/common/ImageCompression.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/PlaceAddress.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/SImagePicker.hpp"
#include "app/common/ScreenElements.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/common/Theme.hpp"
#include "app/common/ViewFunctions.hpp"
#include "app/profile/PictureCache.hpp"
#include "app/realtime/Connectivity.hpp"
#include "app/realtime/DeviceToken.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/DataSnapshot.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/services/images/WebImage.hpp"
#include "platform/services/keyboard/KeyboardToolbar.hpp"
#include "platform/ui/ActivityViewController.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Keyboard.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Nib.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::database::Database;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using platform::foundation::UserDefaults;
using platform::runtime::consoleLog;
namespace services = platform::services;

namespace {

// These texts are also lookup keys: the code compares what is on screen with their translation,
// not with the English words, so a placeholder must be set and tested through
// languageSelectedStringForKey.
constexpr const char* kAddressPlaceholder = "Please fill in or tap on button above";
constexpr const char* kAboutPlaceholder = "Please talk a little bit about yourself";
constexpr const char* kTypeHere = "Please type here";



bool isWebLink(const std::string& link) {
    for (const char* scheme : {"http://", "https://"})
        if (link.rfind(scheme, 0) == 0 && link.size() > std::string(scheme).size()) return true;
    return false;
}


// Runs three steps, each started when the one before has ended: 0.2 s up to 110 %, 0.15 s down to
// 90 %, 0.15 s to normal size, so half a second in all. The view must already be in the hierarchy.
// The captured pointer keeps it alive until the last step.
void bounceIn(const std::shared_ptr<View>& view) {
    view->transform = Transform::scale(0.001, 0.001);
    View::animate(0.2, [view] { view->transform = Transform::scale(1.1, 1.1); }, [view](bool) {
        View::animate(0.15, [view] { view->transform = Transform::scale(0.9, 0.9); }, [view](bool) {
            View::animate(0.15, [view] { view->transform = Transform::identity(); });
        });
    });
}

}  // namespace

UserProfileViewController::UserProfileViewController() = default;
UserProfileViewController::~UserProfileViewController() = default;

// Works only while a shared_ptr owns the screen; during construction shared_from_this would throw.
// Long-lived callbacks store the result as a weak_ptr, so a late reply finds the screen gone
// instead of keeping it alive.
std::shared_ptr<UserProfileViewController> UserProfileViewController::self() {
    return std::static_pointer_cast<UserProfileViewController>(shared_from_this());
}

// --- The form ----------------------------------------------------------------------------

void UserProfileViewController::loadView() {
    auto root = makeScreenRoot();
    const double width = root->frame().width();
    auto me = self();
    bannerHeader = addBannerHeader(*root);

    // Half the 80-point side is taken from the middle, which centres the picture: on a 375-point
    // root it starts at 147.5.
    userImgview = std::make_shared<ImageView>(Rect{width / 2 - 40, 78, 80, 80});
    userImgview->accessibilityIdentifier = "userImgview";
    userImgview->image = Image::named(AppImages().userPlaceholder);
    // Image views and labels ignore touches by default, so without this the tap recogniser added
    // in prepareItemsForPresentation would not fire. lblAbout needs the same setting.
    userImgview->isUserInteractionEnabled = true;
    root->addSubview(userImgview);
    shareImg = std::make_shared<ImageView>(Rect{width - 50, 86, 30, 30});
    shareImg->accessibilityIdentifier = "shareImg";
    root->addSubview(shareImg);
    // The button lies over shareImg and is 6 points larger on each side (42 against 30), so it
    // takes the touches while the picture below can change with the language.
    auto btnShare = makeButton("btnShare", std::nullopt, {width - 56, 80, 42, 42});
    btnShare->addTarget(me, &UserProfileViewController::appRate, ControlEvent::touchUpInside);
    root->addSubview(btnShare);

    tfName = makeTextField("tfName", "Username", {28, 166, width - 56, 36});
    tfEmail = makeTextField("tfEmail", "Email", {28, 206, width - 56, 36});
    tfEmail->keyboardType = KeyboardType::emailAddress;
    tfAge = makeTextField("tfAge", "Age", {28, 246, 134, 36});
    tfAge->keyboardType = KeyboardType::numberPad;
    tfDogsName = makeTextField("tfDogsName", "Dog's name", {28, 330, width - 56, 36});
    for (const auto& f : {tfName, tfEmail, tfAge, tfDogsName}) {
        f->setDelegate(me);
        root->addSubview(f);
    }

    // Every radio button is 24 points square and its text starts 26 points to the right of its
    // left edge: 180 and 206 for "Male", 130 and 156 for "1". Keep that offset when moving a pair.
    auto radio = [&](const char* id, double x, double y, void (UserProfileViewController::*action)(Control&)) {
        auto r = RadioButton::fromInterface({x, y, 24, 24});
        r->accessibilityIdentifier = id;
        r->addTarget(me, action, ControlEvent::touchUpInside);
        root->addSubview(r);
        return r;
    };
    // The caption is a button of its own, so a tap on the word reaches the screen too. Its action
    // receives the caption as sender, not the radio button beside it.
    auto caption = [&](const char* id, const char* key, double x, double y, double w,
                       void (UserProfileViewController::*action)(Control&)) {
        auto b = makeButton(id, std::string(key), {x, y, w, 32});
        b->addTarget(me, action, ControlEvent::touchUpInside);
        root->addSubview(b);
    };
    btnMale = radio("btnMale", 180, 252, &UserProfileViewController::maleAction);
    caption("btnMaleOther", "Male", 206, 248, 64, &UserProfileViewController::maleOtherAction);
    btnFemale = radio("btnFemale", 272, 252, &UserProfileViewController::femaleAction);
    caption("btnFemaleOther", "Female", 298, 248, 64, &UserProfileViewController::femaleOtherAction);
    root->addSubview(makeLabel("lblDogs", "Number of dogs", {20, 290, 110, 32}));
    btnOne = radio("btnOne", 130, 294, &UserProfileViewController::oneTapped);
    root->addSubview(makePlainLabel("lblOne", "1", {156, 290, 28, 32}));
    btnTwo = radio("btnTwo", 188, 294, &UserProfileViewController::twoTapped);
    root->addSubview(makePlainLabel("lblTwo", "2", {214, 290, 28, 32}));
    btnThree = radio("btnThree", 246, 294, &UserProfileViewController::threeTapped);
    root->addSubview(makePlainLabel("lblThree", "3", {272, 290, 28, 32}));
    btnPack = radio("btnPack", 304, 294, &UserProfileViewController::packTapped);
    root->addSubview(makeLabel("lblPack", "Pack", {330, 290, 40, 32}));

    txtViewAddress = std::make_shared<TextView>(Rect{28, 374, width - 112, 60});
    txtViewAddress->accessibilityIdentifier = "txtViewAddress";
    txtViewAddress->setDelegate(me);
    root->addSubview(txtViewAddress);
    btnLocation = makeButton("btnLocation", std::nullopt, {width - 72, 384, 40, 40});
    btnLocation->setImage(Image::named("ic_location"), ControlStates::normal);
    btnLocation->addTarget(me, &UserProfileViewController::locationButtonTapped, ControlEvent::touchUpInside);
    root->addSubview(btnLocation);

    lblAbout = makeLabel("lblAbout", kAboutPlaceholder, {20, 442, width - 40, 60});
    lblAbout->numberOfLines = 0;
    lblAbout->isUserInteractionEnabled = true;
    // Light gray marks the about text as a placeholder for the eye only; tapOnLabelAbout decides
    // by comparing the text.
    lblAbout->textColor = AppTheme::lightGray();
    root->addSubview(lblAbout);

    btnSave = makeButton("btnSave", std::string("Save"), {20, 520, width - 40, 40});
    btnSave->addTarget(me, &UserProfileViewController::saveAction, ControlEvent::touchUpInside);
    root->addSubview(btnSave);
    setView(root);
}

void UserProfileViewController::viewDidLoad() {
    // Reset before anything can save: saveUserData attaches the picture only while this flag is
    // set, and the image shown at first is just the stock placeholder.
    IsImageUpdate = false;
    prepareItemsForPresentation();
    registerNotification();
    internetConnection();
    const auto code = UserDefaults::standard().string(Constants::userDefaults::languagecode);
    // Every language code other than "en" gets the German picture.
    shareImg->image = Image::named(code == "en" ? "icon share" : "ShareGerman");
    hostBanner(*bannerHeader);
}

void UserProfileViewController::viewWillAppear(bool) { tellDelegateAboutToAppear(); }

void UserProfileViewController::viewDidLayoutSubviews() {
    // Layout is settled first because the radius comes from the final height: 80 points give a
    // radius of 40, which turns the square into a circle.
    view()->layoutIfNeeded();
    roundCorner(*userImgview, userImgview->frame().height() / 2);
}

void UserProfileViewController::prepareItemsForPresentation() {
    // The recognisers belong to views that the screen owns, so a strong capture in their handlers
    // would form a cycle and the screen would never be released.
    std::weak_ptr<UserProfileViewController> weak = self();
    auto imageTap = std::make_shared<TapGestureRecognizer>();
    imageTap->addTarget([weak](GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->tapOnImage();
    });
    userImgview->addGestureRecognizer(imageTap);
    auto aboutTap = std::make_shared<TapGestureRecognizer>();
    aboutTap->addTarget([weak](GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->tapOnLabelAbout();
    });
    lblAbout->addGestureRecognizer(aboutTap);
    // The gender is chosen through the actions, not by touching these two.
    btnFemale->isUserInteractionEnabled = false;
    btnMale->isUserInteractionEnabled = false;
}

void UserProfileViewController::registerNotification() {
    keyboardObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        kKeyboardWillChangeFrameNotification,
        [weak = std::weak_ptr<UserProfileViewController>(self())](const platform::foundation::Notification& n) {
            if (auto screen = weak.lock()) screen->keyboardNotification(n);
        });
}

void UserProfileViewController::keyboardNotification(const platform::foundation::Notification& notification) {
    // Only the about popup moves with the keyboard. Until one has been opened, or if it has no
    // bottom constraint, the form stays where it is.
    if (!popup || !popup->bottomSpaceConstraint) return;
    keyboard(*view(), notification, *popup->bottomSpaceConstraint);
}

// --- Loading -----------------------------------------------------------------------------

void UserProfileViewController::internetConnection() {
    if (Connectivity::isConnectedToInternet())
        fetchProfileInfo();
    else
        showAlert(*this, "", languageSelectedStringForKey("Please check your internet connection"));
}

void UserProfileViewController::fetchProfileInfo() {
    // Clears the image library's own caches so that a download fetches the picture afresh.
    // Pictures kept under their link in UserDefaults are looked up separately in showPicture.
    services::WebImage::clearMemory();
    services::WebImage::clearDisk();
    auto overlay = showHUD(*this);
    view()->isUserInteractionEnabled = false;
    // A reply that never comes cannot happen: the back-end client answers a transport failure
    // with "Request failed!", which releases the screen like any other failure.
    dataManager_.fetchProfile(currentUserId(), [weak = std::weak_ptr<UserProfileViewController>(self()), overlay](
                                        bool success, const std::string& message) {
        auto& main = platform::runtime::DispatchQueue::main();
        if (message == "User does not exist!") {
            main.async([weak, message] {
                if (auto screen = weak.lock()) showAlertView(screen, "", message);
            });
            return;
        }
        // Views are touched on the main queue only. The overlay is captured strongly and dismissed
        // outside the check, so it goes away even when the screen no longer exists. A failed fetch
        // unlocks the form but leaves its contents alone.
        main.async([weak, overlay, success] {
            if (auto screen = weak.lock()) {
                screen->view()->isUserInteractionEnabled = true;
                if (success) screen->fillForm();
            }
            overlay->dismiss();
        });
    });
}

// The text colour is the only record that the address is a placeholder. Code that writes a real
// address must also set another colour, as the callers do with red, or the address would be saved
// as empty.
void UserProfileViewController::setAddressPlaceholder() {
    txtViewAddress->setText(languageSelectedStringForKey(kAddressPlaceholder));
    txtViewAddress->textColor = AppTheme::placeholderGrayColor();
}

bool UserProfileViewController::addressShowsPlaceholder() const {
    return txtViewAddress->textColor == AppTheme::placeholderGrayColor();
}

// Copies the fetched profile into both the controls and the fields behind them. Without a profile
// nothing is touched. Name, email, dog's name, address and about arrive encoded and are decoded
// here; updateParameters encodes the ones it sends again.
void UserProfileViewController::fillForm() {
    if (!dataManager_.profile()) return;
    const Profile& p = *dataManager_.profile();
    tfName->setText(decodeEmoji(p.fullname));
    tfEmail->setText(decodeEmoji(p.email));
    tfDogsName->setText(decodeEmoji(p.dogsName));
    tfAge->setText(p.age);
    if (p.dogAddress.empty()) {
        setAddressPlaceholder();
    } else {
        txtViewAddress->setText(decodeEmoji(p.dogAddress));
        txtViewAddress->textColor = AppTheme::redColor();
    }
    lblAbout->textColor = p.about.empty() ? AppTheme::lightGray() : AppTheme::appGreenColor();
    lblAbout->setText(p.about.empty() ? languageSelectedStringForKey(kAboutPlaceholder) : decodeEmoji(p.about));
    btnFemale->setSelected(p.gender == "female" || p.gender == "Female");
    btnMale->setSelected(p.gender == "male" || p.gender == "Male");
    // The stored count is one lower than the number on the button: "0" selects button 1 and "2"
    // selects button 3, while the fourth choice is the word "pack". Any other value leaves all
    // four unselected. The tap handlers write the same values.
    btnOne->setSelected(p.numOfDogs == "0");
    btnTwo->setSelected(p.numOfDogs == "1");
    btnThree->setSelected(p.numOfDogs == "2");
    btnPack->setSelected(p.numOfDogs == "pack");
    // Saves read the about text from strAbout, not from the label, because the label may be
    // showing the placeholder. An empty about text therefore stays empty here.
    strAbout = decodeEmoji(p.about);
    gender = p.gender;
    strNumofDogs = p.numOfDogs;
    showPicture(p.profilePic);
}

// Looks in UserDefaults under the link first and downloads only on a miss. The link is the cache
// key, so a picture that gets a new link is downloaded again. An unusable link leaves the current
// picture in place.
void UserProfileViewController::showPicture(const std::string& link) {
    if (!isWebLink(link)) return;
    auto& defaults = UserDefaults::standard();
    if (auto cached = imageForKey(defaults, link)) {
        userImgview->image = cached;
        return;
    }
    services::WebImage::setIndicatorStyle(*userImgview, services::WebImage::IndicatorStyle::gray);
    services::WebImage::setShowActivityIndicator(*userImgview, true);
    services::WebImage::setImage(userImgview, link, userImgview->image,
                                 [weak = std::weak_ptr<UserProfileViewController>(self()), link](
                                     const std::shared_ptr<Image>& image) {
                                     if (auto screen = weak.lock()) screen->userImgview->image = image;
                                     setImage(UserDefaults::standard(), image, link);
                                 });
}

// --- Saving ------------------------------------------------------------------------------

nlohmann::json UserProfileViewController::updateParameters() const {
    // A placeholder in the address is no address.
    const std::string address = addressShowsPlaceholder() ? "" : txtViewAddress->text();
    nlohmann::json params = {
        {"username", encodeEmoji(tfName->text())},
        {"user_age", tfAge->text()},
        {"gender", gender},
        {"dogs_count", strNumofDogs},
        {"dog_name", encodeEmoji(tfDogsName->text())},
        {"user_id", currentUserId()},
        {"about", encodeEmoji(strAbout)},
        {"dog_address", encodeEmoji(address)},
    };
    // Coordinates are sent only when a new position is waiting. Otherwise both keys are left out
    // altogether, so the request carries no empty values for them.
    if (iSlocationUpdate) {
        params["latitude"] = latStr;
        params["longitude"] = longStr;
    }
    return params;
}

// Takes the form, the picture and the position counter at this moment, so edits made while the
// request travels do not alter it. The form is not validated here; saveAction does that before
// calling, the other handlers save directly.
void UserProfileViewController::saveUserData() {
    if (!isUsableNodeKey(currentUserId())) {
        consoleLog("Save Profile : ", "nobody is signed in");
        return;
    }
    Save save;
    save.params = updateParameters();
    if (IsImageUpdate && userImgview->image) save.picture = userImgview->image->bitmap();
    save.locationChange = locationChange_;
    saveUserData2(std::move(save));
}

// With saves A, B and C made in quick succession, A is sent, B waits and C replaces B. Nothing is
// lost, since each snapshot holds the whole form.
void UserProfileViewController::saveUserData2(Save save) {
    if (saving_) {
        waiting_ = std::move(save);  // only the latest form matters
        return;
    }
    send(std::move(save));
}

void UserProfileViewController::send(Save save) {
    // Stays true until sendWaiting clears it. Every way out of a finished save must end there, or
    // all later saves would only be parked in waiting_.
    saving_ = true;
    if (!loadDissmiss) saveOverlay_ = showHUD(*this);
    // Copied out before the call because the lambda moves save away in the same argument list, and
    // C++ does not fix which argument is evaluated first.
    auto params = save.params;
    auto picture = save.picture;
    dataManager_.saveProfile(params, picture, [weak = std::weak_ptr<UserProfileViewController>(self()),
                                               save = std::move(save)](bool success, const std::string&) {
        platform::runtime::DispatchQueue::main().async([weak, save, success] {
            if (auto screen = weak.lock()) screen->saveFinished(success, save);
        });
    });
}

void UserProfileViewController::saveFinished(bool success, const Save& save) {
    // The pointer is emptied as it is read, so an overlay is dismissed once. It is null when send
    // showed none.
    if (auto overlay = std::exchange(saveOverlay_, nullptr)) overlay->dismiss();
    // On failure nothing is mirrored and iSlocationUpdate stays set, so the next save carries the
    // coordinates again. A waiting form is sent either way.
    if (success) {
        // A position taken while this save was on its way still has to be sent.
        if (save.locationChange == locationChange_) iSlocationUpdate = false;
        if (save.picture) {
            learnNewPictureLink(save.picture);  // mirrors, then sends what waits
            return;
        }
        mirrorSavedProfile();
    }
    sendWaiting();
}

void UserProfileViewController::sendWaiting() {
    saving_ = false;
    if (waiting_) {
        // Moving out of an optional leaves it engaged, so it is reset explicitly; otherwise the
        // same form would be sent again after every reply. It is emptied before send, which leaves
        // the slot free for a newer form.
        auto next = std::move(*waiting_);
        waiting_.reset();
        send(std::move(next));
    }
}

// Updates the user's realtime record child by child. Each child is read first and written only if
// it exists, so this does not create missing ones. The values go in as plain text, not in the
// encoded form the back end receives.
void UserProfileViewController::mirrorSavedProfile() {
    const auto id = currentUserId();
    if (!isUsableNodeKey(id)) return;
    auto record = Database::database().reference(FirebaseNode::users).child(id);
    std::weak_ptr<UserProfileViewController> weak = self();
    for (const char* child : {"name", "age", "gender", "dogname", "dogcount", "device_token", "profilePic"}) {
        auto ref = record.child(child);
        // The key is copied into a std::string so that the comparisons in the callback test its
        // characters; with a plain char pointer they would compare addresses.
        ref.observeSingleEvent(DataEventType::value, [weak, ref, key = std::string(child)](const DataSnapshot& snapshot) {
            auto screen = weak.lock();
            if (!screen || !snapshot.exists()) return;
            // Each value as the form holds it when the read returns.
            std::optional<std::string> value;
            if (key == "name") value = screen->tfName->text();
            else if (key == "age") value = screen->tfAge->text();
            else if (key == "gender") value = screen->gender;
            else if (key == "dogname") value = screen->tfDogsName->text();
            else if (key == "dogcount") value = screen->strNumofDogs;
            else if (key == "device_token") value = DeviceToken::shared().deviceToken();
            else if (screen->dataManager_.profile()) value = screen->dataManager_.profile()->profilePic;
            // Without a loaded profile there is no picture link, so value stays empty and the
            // stored one is kept.
            if (value) ref.setValue(*value);
        });
    }
    Database::database().reference(FirebaseNode::testNode).child(id).setValue(lblAbout->text());
}

void UserProfileViewController::learnNewPictureLink(std::shared_ptr<const platform::graphics::Bitmap> picture) {
    // The reload rewrites the whole realtime record from the back end's copy, whose texts are
    // percent-encoded. The mirror starts once that rewrite is written, so its plain values are
    // the record's last word whichever reply comes first; the next save waits for it too.
    dataManager_.reloadProfile(currentUserId(), [weak = std::weak_ptr<UserProfileViewController>(self()), picture](
                                                    bool success, const std::string&) {
        auto screen = weak.lock();
        if (!screen) return;
        const auto& profile = screen->dataManager_.profile();
        if (success && profile && isWebLink(profile->profilePic)) {
            // The back end keeps the picture as the upload reduced it: cache that same picture.
            setImageFrom(UserDefaults::standard(), [picture]() -> std::shared_ptr<Image> {
                // The reduction can fail; the null result then stands for no picture.
                auto reduced = ImageCompression::resizedImage(*picture);
                return reduced ? std::make_shared<Image>(std::move(*reduced)) : nullptr;
            }, profile->profilePic);
        }
        // Both calls run even if the reload failed: the other fields were saved and still need
        // mirroring, and sendWaiting is what lets further saves go out.
        screen->mirrorSavedProfile();
        screen->sendWaiting();
    });
}

// The one save that checks the form first. A placeholder address counts as empty, and the
// coordinates checked are the app's current ones, not those of a picked place. An invalid form
// shows the validator's message and sends nothing.
void UserProfileViewController::saveAction(Control&) {
    const FormFields form = {
        {"Username", tfName->text()},
        {"gender", gender},
        {"NumberOfDogs", strNumofDogs},
        {"Address", addressShowsPlaceholder() ? "" : txtViewAddress->text()},
        {"userAge", tfAge->text()},
        {"dogName", tfDogsName->text()},
        {"about", strAbout},
        {"latitude", decimalText(appRoutes().locationCoordinates.latitude)},
        {"longitude", decimalText(appRoutes().locationCoordinates.longitude)},
    };
    const auto result = registerdataManager.isUserDataValid(form);
    if (!result.isValid) {
        showAlert(*this, languageSelectedStringForKey("Profile"), result.message);
        return;
    }
    saveUserData();
}

// Through maleOtherAction the sender is the caption, so the toggle flips the caption's own state
// and both radio buttons are set explicitly. A second tap keeps "male"; unlike the dog count,
// gender cannot be cleared by tapping again.
void UserProfileViewController::maleAction(Control& sender) {
    sender.setSelected(!sender.isSelected());
    gender = "male";
    btnMale->setSelected(true);
    btnFemale->setSelected(false);
    saveUserData();
}

void UserProfileViewController::femaleAction(Control& sender) {
    sender.setSelected(!sender.isSelected());
    gender = "female";
    btnFemale->setSelected(true);
    btnMale->setSelected(false);
    saveUserData();
}

void UserProfileViewController::maleOtherAction(Control& sender) { maleAction(sender); }
void UserProfileViewController::femaleOtherAction(Control& sender) { femaleAction(sender); }

// Acts as a radio group that can be emptied. With 1 selected, tapping 2 stores "1" and deselects
// the first button; tapping 2 again clears the value, and an empty count is saved.
void UserProfileViewController::dogCountTapped(Control& sender, const char* value) {
    sender.setSelected(!sender.isSelected());
    if (sender.isSelected()) {
        strNumofDogs = value;
        for (const auto& b : {btnOne, btnTwo, btnThree, btnPack})
            if (b.get() != &sender) b->setSelected(false);
    } else {
        strNumofDogs.clear();
    }
    saveUserData();
}

void UserProfileViewController::oneTapped(Control& sender) { dogCountTapped(sender, "0"); }
void UserProfileViewController::twoTapped(Control& sender) { dogCountTapped(sender, "1"); }
void UserProfileViewController::threeTapped(Control& sender) { dogCountTapped(sender, "2"); }
void UserProfileViewController::packTapped(Control& sender) { dogCountTapped(sender, "pack"); }

void UserProfileViewController::didPressOnDoneButton() { saveUserData(); }

// --- Inputs ------------------------------------------------------------------------------

void UserProfileViewController::positionChanged() {
    iSlocationUpdate = true;
    ++locationChange_;
}

void UserProfileViewController::locationButtonTapped(Control& sender) {
    if (!ISlocationEnabled()) {
        showAlert(*this, languageSelectedStringForKey("WARNING!"),
                  languageSelectedStringForKey("Please enable location from device settings."));
        return;
    }
    auto pressed = std::static_pointer_cast<View>(sender.shared_from_this());
    View::animate(0.2, [pressed] { pressed->transform = Transform::scale(0.975, 0.96); }, [pressed](bool) {
        View::animate(0.2, [pressed] { pressed->transform = Transform::identity(); });
    });
    const auto& app = appRoutes();
    // The coordinates and the address are both taken at the tap, so they belong together even if
    // the app's position moves on before the delayed save.
    latStr = decimalText(app.locationCoordinates.latitude);
    longStr = decimalText(app.locationCoordinates.longitude);
    positionChanged();
    txtViewAddress->setText(app.stringAddress);
    txtViewAddress->textColor = AppTheme::redColor();
    // Tells send not to put its own overlay on the screen, since this method shows one itself.
    loadDissmiss = true;
    auto overlay = showHUD(*this);
    // The save starts two seconds after the tap. The overlay is dismissed before the screen is
    // checked, so it does not outlive a closed screen.
    platform::runtime::DispatchQueue::main().asyncAfter(2.0, [weak = std::weak_ptr<UserProfileViewController>(self()), overlay] {
        overlay->dismiss();
        if (auto screen = weak.lock()) screen->saveUserData();
    });
}

// Opens the share sheet with the app's link, whatever the name suggests.
void UserProfileViewController::appRate(Control&) {
    present(std::make_shared<ActivityViewController>(std::vector<ActivityViewController::Item>{ShareAppLink()}), true);
}

void UserProfileViewController::tapOnImage() { SImagePicker::showPickerOn(self()); }

// Opens the about editor over the whole screen. If the nib cannot be loaded, the tap does nothing.
// The popup is kept in popup, where the keyboard handler and closePopup find it.
void UserProfileViewController::tapOnLabelAbout() {
    auto story = Nib::load<YourStoryView>(YourStoryView::kNibName);
    if (!story) return;
    auto me = self();
    addSubviewWitParentSize(*view(), story);
    story->delegate = std::static_pointer_cast<StoryDelegate>(me);
    if (story->txtView) {
        // Makes this screen the delegate of the popup's text view as well, so
        // textViewDidBeginEditing also runs for it and adds the Done button.
        story->txtView->setDelegate(std::static_pointer_cast<TextViewDelegate>(me));
        if (lblAbout->text() == languageSelectedStringForKey(kAboutPlaceholder)) {
            story->txtView->setText(languageSelectedStringForKey(kTypeHere));
            story->tappedMethod();
        } else {
            story->txtView->setText(lblAbout->text());
        }
    }
    view()->bringSubviewToFront(story);
    popup = story;
    bounceIn(story);
}

void UserProfileViewController::getTextFromStory(const std::string& text) {
    // The popup's own placeholder handed back untouched is no about text.
    closePopup(text == languageSelectedStringForKey(kTypeHere) ? std::string() : text);
}

void UserProfileViewController::cancelTapped(const std::string&) { closePopup(std::nullopt); }

void UserProfileViewController::closePopup(std::optional<std::string> doneText) {
    auto story = popup;
    if (!story) return;
    std::weak_ptr<UserProfileViewController> weak = self();
    View::animate(0.15, [story] { story->transform = Transform::scale(0.9, 0.9); }, [story, weak, doneText](bool) {
        View::animate(0.2, [story] { story->transform = Transform::scale(0.001, 0.001); }, [story, weak, doneText](bool) {
            View::animate(0.15, [story, weak, doneText] {
                auto screen = weak.lock();
                if (screen && doneText) {
                    if (!doneText->empty()) {
                        screen->lblAbout->setText(*doneText);
                        screen->lblAbout->textColor = AppTheme::appGreenColor();
                        // Must come before the save, because updateParameters reads strAbout.
                        screen->strAbout = *doneText;
                        screen->saveUserData();
                    } else {
                        screen->lblAbout->textColor = AppTheme::lightGray();
                        screen->strAbout.clear();
                        screen->saveUserData();
                        screen->lblAbout->setText(languageSelectedStringForKey(kAboutPlaceholder));
                    }
                }
                story->removeFromSuperview();
                if (screen) screen->view()->layoutIfNeeded();
            });
        });
    });
}

// Handles both text views. The address is not typed here: touching it removes the placeholder and
// opens the place search. The popup's text view gets a Done button that saves the form.
void UserProfileViewController::textViewDidBeginEditing(TextView& textView) {
    if (addressShowsPlaceholder() && txtViewAddress->isFirstResponder()) {
        txtViewAddress->setText("");
        txtViewAddress->textColor = AppTheme::redColor();
    }
    if (&textView == txtViewAddress.get()) {
        openAutocompletePlaceController();
        return;
    }
    services::addDoneOnKeyboard(textView, self(), &UserProfileViewController::didPressOnDoneButton);
}

void UserProfileViewController::textViewDidEndEditing(TextView&) {
    // Puts the placeholder back when the address was emptied on focus and no place was chosen.
    if (txtViewAddress->text().empty()) setAddressPlaceholder();
}

void UserProfileViewController::textFieldDidBeginEditing(TextField& field) {
    services::addDoneOnKeyboard(field, self(), &UserProfileViewController::didPressOnDoneButton);
}

void UserProfileViewController::didFinishPickingMediaWithInfo(ImagePickerController& picker, const PickedMediaInfo& info) {
    if (info.originalImage) {
        // Set before the save, which attaches the picture only when this flag is on. Without an
        // original image the picker just closes and nothing is saved.
        IsImageUpdate = true;
        userImgview->image = info.originalImage;
        saveUserData();
    }
    picker.dismiss(true);
}

void UserProfileViewController::imagePickerControllerDidCancel(ImagePickerController& picker) { picker.dismiss(true); }

void UserProfileViewController::openAutocompletePlaceController() {
    auto search = std::make_shared<services::AutocompleteViewController>();
    search->setDelegate(std::static_pointer_cast<services::AutocompleteViewControllerDelegate>(self()));
    present(search, true);
}

// Address text, colour and coordinates are all in place before positionChanged and the save, so
// the request carries the new address together with its position.
void UserProfileViewController::didAutocompleteWith(services::AutocompleteViewController&, const services::Place& place) {
    dogAddress = placeAddressText(place);
    txtViewAddress->setText(dogAddress);
    txtViewAddress->textColor = AppTheme::redColor();
    lat = place.coordinate.latitude;
    long_ = place.coordinate.longitude;
    latStr = decimalText(lat);
    longStr = decimalText(long_);
    positionChanged();
    saveUserData();
    dismiss(true);
}

void UserProfileViewController::didFailAutocompleteWithError(services::AutocompleteViewController&,
                                                             const std::string& localizedDescription) {
    iSlocationUpdate = false;
    consoleLog("Error: ", localizedDescription);
}

void UserProfileViewController::wasCancelled(services::AutocompleteViewController&) {
    dismiss(true);
    iSlocationUpdate = false;
}

void UserProfileViewController::didRequestAutocompletePredictions(services::AutocompleteViewController&) {}
void UserProfileViewController::didUpdateAutocompletePredictions(services::AutocompleteViewController&) {}
// Accepts every prediction; the chosen place is handled in didAutocompleteWith.
bool UserProfileViewController::didSelectPrediction(services::AutocompleteViewController&, const std::string&) {
    return true;
}

}  // namespace norvanta
