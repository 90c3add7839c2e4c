/*
 * Shows one partner's page, from which the signed-in user can mark the partner as favourite or
 * open a chat. loadView builds the views, then viewDidLoad fills them from userProfile, which has
 * to be set by then, and starts the reads for presence, last-seen time, privacy and picture. Those
 * answers may come in any order, and they reach the page through weak pointers, so a late one does
 * nothing once the page is gone. A favourite tap changes the icon at once, and the backend's
 * answer then keeps the change or takes it back.
 */
#include "app/discovery/DogPartnerDetailViewController.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/User.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/ChatInputs.hpp"
#include "app/common/DistanceWarning.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/ScreenElements.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/common/Theme.hpp"
#include "app/common/ViewFunctions.hpp"
#include "app/discovery/PartnerCellFill.hpp"
#include "app/discovery/PartnerDistance.hpp"
#include "app/discovery/PartnerPicture.hpp"
#include "app/realtime/DataProtectionRecord.hpp"
#include "app/realtime/FavouriteMark.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "app/realtime/StatusHandler.hpp"
#include "platform/database/Database.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/NavigationController.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using platform::runtime::consoleLog;
using platform::runtime::DispatchQueue;

namespace {


// Favourite/<partner>/<me>, written whole.
void writeMark(const std::string& partnerId, const std::string& status) {
    // Only "1" writes a set mark, any other status a cleared one. When there is no reference for
    // the two ids, nothing is written.
    if (auto mark = FavouriteMark::reference(partnerId, currentUserId())) mark->setValue(FavouriteMark::value(status == "1"));
}

// What a confirmed toggle keeps, in this order: the realtime mark, the shared row, and the
// "favourite" of the partner's recent-chat entry for the signed-in user when that entry exists
// (no entry is made for two users who never chatted).
void keepConfirmedToggle(const std::shared_ptr<User>& partner, const std::string& status) {
    writeMark(partner->userId, status);
    // The User object is shared, so whoever else holds it sees the new value from here on.
    partner->favourite = status;
    const auto owner = partner->userId, other = currentUserId();
    // Both ids become parts of a database path, so an unusable one ends the work before a path is
    // built. The mark and the row have been dealt with by then.
    if (!isUsableNodeKey(owner) || !isUsableNodeKey(other)) return;
    auto entry = platform::database::Database::database()
                     .reference(FirebaseNode::chatList)
                     .child(owner)
                     .child(other)
                     .child("favourite");
    // The callback owns a copy of the reference, so the write still works after this function has
    // returned.
    entry.observeSingleEvent(DataEventType::value, [entry, status](const DataSnapshot& snapshot) {
        if (snapshot.exists()) entry.setValue(status);
    });
}

std::shared_ptr<Label> labelAt(View& root, const char* id, Rect frame) {
    auto label = makeLabel(id, std::nullopt, frame);
    root.addSubview(label);
    return label;
}

}  // namespace

DogPartnerDetailViewController::DogPartnerDetailViewController() : dataManager(std::make_unique<ZoriZodDataManager>()) {}
// Deleting through the unique_ptr needs the complete ZoriZodDataManager, which this file includes.
DogPartnerDetailViewController::~DogPartnerDetailViewController() = default;

// Works only while a shared_ptr owns the page, so it cannot be used in the constructor.
std::shared_ptr<DogPartnerDetailViewController> DogPartnerDetailViewController::self() {
    return std::static_pointer_cast<DogPartnerDetailViewController>(shared_from_this());
}

// Places everything by hand from the root's width and fills the outlets that the later steps use
// without checking. On a 375-point width the picture starts at 127.5 and the favourite button at
// 255.
void DogPartnerDetailViewController::loadView() {
    auto root = makeScreenRoot();
    const double width = root->frame().width();
    auto page = self();
    bannerHeader = addBannerHeader(*root);

    auto back = makeButton("btnBack", "Back", {8, 76, 70, 30});
    back->addTarget(page, &DogPartnerDetailViewController::backAction, ControlEvent::touchUpInside);
    root->addSubview(back);

    imgUser = std::make_shared<ImageView>(Rect{(width - 120) / 2, 84, 120, 120});
    imgUser->accessibilityIdentifier = "imgUser";
    root->addSubview(imgUser);
    imgFav = std::make_shared<ImageView>(Rect{width - 92, 84, 28, 28});
    imgFav->accessibilityIdentifier = "imgFav";
    root->addSubview(imgFav);
    auto favourite = makeButton("btnFav", "Favourite", {width - 120, 116, 110, 30});
    favourite->addTarget(page, &DogPartnerDetailViewController::favouriteAction, ControlEvent::touchUpInside);
    root->addSubview(favourite);

    lblName = labelAt(*root, "lblName", {20, 214, width - 40, 26});
    lblDistance = labelAt(*root, "lblDistance", {20, 242, width - 40, 22});
    imgOnlinew = std::make_shared<ImageView>(Rect{20, 272, 12, 12});
    imgOnlinew->accessibilityIdentifier = "imgOnlinew";
    root->addSubview(imgOnlinew);
    lblOnline = labelAt(*root, "lblOnline", {38, 268, width - 58, 22});
    lastSeen = labelAt(*root, "lastSeen", {20, 292, width - 40, 22});
    lblGender = labelAt(*root, "lblGender", {20, 320, width - 40, 22});
    root->addSubview(makeLabel("lblDogsNameCaption", "Dog's name", {20, 348, 150, 22}));
    lblDogsName = labelAt(*root, "lblDogsName", {175, 348, width - 195, 22});
    root->addSubview(makeLabel("lblNumofDogsCaption", "Number of dogs", {20, 374, 150, 22}));
    lblNumofDogs = labelAt(*root, "lblNumofDogs", {175, 374, width - 195, 22});
    root->addSubview(makeLabel("lblAboutCaption", "About me", {20, 402, width - 40, 22}));
    lblAbout = labelAt(*root, "lblAbout", {20, 426, width - 40, 88});
    // Zero means no line limit, so a long text wraps within the 88-point frame.
    lblAbout->numberOfLines = 0;

    auto chat = makeButton("btnChat", "Chat", {20, root->frame().height() - 120, width - 40, 44});
    chat->addTarget(page, &DogPartnerDetailViewController::gotoChatScreen, ControlEvent::touchUpInside);
    root->addSubview(chat);
    setView(root);
}

void DogPartnerDetailViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Needs userProfile, as does the next call; hostBanner needs the header view that loadView has
    // stored.
    sharePopUp();
    prepareItemsForPresentation();
    hostBanner(*bannerHeader);
}

void DogPartnerDetailViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // Layout has to finish first, because the radius comes from the picture's final height: 120
    // gives 60, a full circle.
    view()->layoutIfNeeded();
    roundCorner(*imgUser, imgUser->frame().height() / 2);
}

// The far-partner prompt: once per page load, for a partner more than 20 km away while the
// signed-in user's warning is on.
void DogPartnerDetailViewController::sharePopUp() {
    // A distance that cannot be read as kilometres raises no prompt, and neither does one exactly
    // at the limit, since the test is strictly greater.
    auto kilometres = wholeKilometres(userProfile->distance);
    if (!kilometres) return;
    if (DistanceWarning().getIsValid(currentUserId()) && *kilometres > kFarPartnerKilometres)
        platform::foundation::NotificationCenter::defaultCenter().post("distanceFire");
}

// Shows what the profile already holds, then starts the reads whose answers complete the page.
void DogPartnerDetailViewController::prepareItemsForPresentation() {
    const User& partner = *userProfile;
    lblName->setText(nameAndAge(partner));
    lblDistance->setText(distanceAway(partner));
    std::string gender = partner.gender;
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // the bytes of non-ASCII text can be where char is signed.
    std::transform(gender.begin(), gender.end(), gender.begin(), [](unsigned char c) { return std::tolower(c); });
    lblGender->setText(languageSelectedStringForKey(gender == "male" ? "male" : "female"));
    std::string dogsName = decodeEmoji(partner.dogsName);
    // Runs after decoding, so a plus sign in the decoded name becomes a space: "Rex+Bo" shows as
    // "Rex Bo".
    std::replace(dogsName.begin(), dogsName.end(), '+', ' ');
    lblDogsName->setText(dogsName.empty() ? "-" : dogsName);
    lblNumofDogs->setText(partner.numOfDogs.empty() ? "-" : partner.numOfDogs);
    lblAbout->setText(decodeEmoji(partner.about));
    roundCorner(*imgUser, imgUser->frame().height() / 2);
    // The placeholder fills the circle until showPicture has its answer.
    imgUser->image = Image::named(AppImages().userPlaceholder);
    // Only "0" counts as unmarked. favouriteAction makes the same test, so the icon and the next
    // tap's direction agree; change both together.
    imgFav->image = partner.favourite == "0" ? nullptr : Image::named("icon_check");

    std::weak_ptr<DogPartnerDetailViewController> weak = self();
    const std::string id = partner.userId;
    StatusHandler().isOnline(id, [weak](const std::string& status) {
        if (auto page = weak.lock()) page->showPresence(status);
    });
    StatusHandler().userDataPro(id, [weak](const std::string& choice) {
        consoleLog("DataProducation status ", choice);
        auto page = weak.lock();
        if (!page) return;
        // This answer only hides or shows the label and showLastSeen only sets its text, so the
        // two can arrive in either order. isFav is read when the answer comes, and a choice other
        // than these three leaves the label as it is.
        if (choice == DataProtectionRecord::nobody) page->lastSeen->setHidden(true);
        else if (choice == DataProtectionRecord::anybody) page->lastSeen->setHidden(false);
        else if (choice == DataProtectionRecord::onlyFavourite) page->lastSeen->setHidden(!page->isFav);
    });
    StatusHandler().lastSeenOnline(id, [weak](const std::string& timeText) {
        consoleLog("Last seen status ", timeText);
        if (auto page = weak.lock()) page->showLastSeen(timeText);
    });
    showPicture();
}

void DogPartnerDetailViewController::showPresence(const std::string& status) {
    // Has to be stored before the waiting text is replayed below, or showLastSeen would find no
    // presence and put the text back to wait.
    presence_ = status;
    const bool online = status == "Online";
    lblOnline->setText(status);
    // Online is drawn as a plain coloured dot without a picture, any other status as a picture on
    // a clear background. Setting both properties each time leaves nothing of the previous state.
    imgOnlinew->image = online ? nullptr : Image::named("offlineGreen");
    imgOnlinew->backgroundColor = online ? AppTheme::appOnlineColor() : Color::clear();
    // The exchange empties the slot before the call, so a waiting text is replayed once.
    if (auto waiting = std::exchange(pendingLastSeen_, std::nullopt)) showLastSeen(*waiting);
}

void DogPartnerDetailViewController::showLastSeen(const std::string& timeText) {
    // Whether the time may show depends on the presence, so a text that comes first waits for it.
    // If "10:42" arrives before a status other than "Online", showPresence brings it back here and
    // the label then gets it; for "Online" it is dropped.
    if (!presence_) {
        pendingLastSeen_ = timeText;
        return;
    }
    if (*presence_ != "Online") lastSeen->setText(languageSelectedStringForKey("Last Seen") + ": " + timeText);
}

void DogPartnerDetailViewController::showPicture() {
    std::weak_ptr<DogPartnerDetailViewController> weak = self();
    // Id and link are copied, so the callbacks work on the partner this read was started for.
    const std::string id = userProfile->userId, link = userProfile->Image;
    readPicturePrivacy(id, [weak, id, link](PicturePrivacy privacy) {
        auto page = weak.lock();
        if (!page) return;
        // Two of the outcomes are settled by the privacy value alone; only askMark needs the
        // second read and its overlay.
        if (privacy != PicturePrivacy::askMark) return showPartnerPicture(page->imgUser, link, privacy == PicturePrivacy::photo);
        auto overlay = showHUD(*page);
        // The closure is copied into both the timer and the read's callback. The shared flag makes
        // those copies act as one, so whichever runs first dismisses the overlay and the other
        // does nothing.
        auto dismiss = [overlay, done = std::make_shared<bool>(false)] {
            if (!std::exchange(*done, true)) overlay->dismissAnimated(true);
        };
        // The bound limits the overlay, not the read: an answer that comes later still sets the
        // picture.
        DispatchQueue::main().asyncAfter(kMarkReadBound, dismiss);
        page->dataManager->isFaveUser(id, [weak, link, dismiss](bool marked) {
            // Comes before the page check, so the overlay goes even when the page no longer
            // exists.
            dismiss();
            if (auto page = weak.lock()) showPartnerPicture(page->imgUser, link, marked);
        });
    });
}

// Reads the signed-in user's mark on the partner. The callback's argument tells whether the mark
// is set, not whether the read worked: a database error also reports false.
void DogPartnerDetailViewController::fetchData(const std::string& partnerId, std::function<void(bool)> success) const {
    auto mark = FavouriteMark::reference(partnerId, currentUserId());
    if (!mark) {
        // Answers through the queue instead of directly, so the callback does not run inside this
        // call even when there is nothing to read.
        DispatchQueue::main().async([success] { success(false); });
        return;
    }
    mark->child(FavouriteMark::key)
        .observeSingleEvent(
            DataEventType::value,
            [success](const DataSnapshot& snapshot) { success(snapshot.value() == FavouriteMark::marked); },
            [success](const platform::database::DatabaseError&) { success(false); });
}

// Opens the chat with the partner on the profile route. The push waits only for the partner's
// mark on the signed-in user; the signed-in user's own mark may land after the chat shows.
void DogPartnerDetailViewController::gotoChatScreen(Control&) {
    // Ignores further taps until the partner's mark has been read; without this a double tap would
    // push two chats.
    if (chatOpening_) return;
    auto screen = NavigationHelper::shared().viewController(VCIdentifier::chatVC, StoryboardName::tabBar);
    auto chat = std::dynamic_pointer_cast<ChatInputs>(screen);
    if (!chat) return;
    // Set only after the screen has been found to be a chat, so a failed lookup leaves the button
    // working.
    chatOpening_ = true;
    const std::string partnerId = userProfile->userId;
    chat->userProfile = userProfile;
    chat->isFromChat = false;
    chat->userProfileExist = true;
    chat->lastSeenUserID = partnerId;
    chat->openUserDetail = false;
    // Held weakly, so this read does not keep a closed chat alive. Only a set mark is written;
    // otherwise the chat's own value stands.
    fetchData(partnerId, [weakChat = std::weak_ptr<ChatInputs>(chat)](bool marked) {
        auto opened = weakChat.lock();
        if (opened && marked) opened->fevMarkChk = true;
    });
    std::weak_ptr<DogPartnerDetailViewController> weak = self();
    // The new screen is in no navigation stack yet, so the callback holds it strongly until the
    // push. The page is held weakly: if it is gone by then, no chat opens.
    dataManager->isFaveUser(partnerId, [weak, screen, chat](bool markedByPartner) {
        auto page = weak.lock();
        if (!page) return;
        // Cleared before the push, so the button works again when the user comes back from the
        // chat.
        page->chatOpening_ = false;
        if (markedByPartner) chat->isFavByOther = true;
        if (auto nav = page->navigationController()) nav->pushViewController(screen, true);
    });
}

void DogPartnerDetailViewController::backAction(Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void DogPartnerDetailViewController::favouriteAction(Control&) {
    // The icon changes ahead of the answer, but the profile's value does not. It changes only in
    // keepConfirmedToggle, so until then another tap asks for the same status again.
    if (userProfile->favourite == "0") {
        imgFav->image = Image::named("icon_check");
        createFavUser("1");
    } else {
        imgFav->image = nullptr;
        createFavUser("0");
    }
}

void DogPartnerDetailViewController::favouriteUserSetOnFirebase(const std::string& status) const {
    // Writes the realtime mark alone; the row's favourite and the recent-chat entry stay as they
    // are.
    writeMark(userProfile->userId, status);
}

void DogPartnerDetailViewController::createFavUser(const std::string& status) {
    auto overlay = showHUD(*this);
    std::weak_ptr<DogPartnerDetailViewController> weak = self();
    // The partner is held strongly while the page is held weakly, so a confirmed toggle is kept
    // even if the user has left the page.
    auto partner = userProfile;
    dataManager->createFavUser(
        currentUserId(), partner->userId, status, [weak, overlay, partner, status](bool success, const std::string& message) {
            // The answer is moved to the main queue because it changes views and the shared User.
            DispatchQueue::main().async([weak, overlay, partner, status, success, message] {
                // Keeping the toggle and removing the overlay both come before the page check,
                // since neither needs the page.
                if (success) keepConfirmedToggle(partner, status);
                overlay->dismissAnimated(true);
                auto page = weak.lock();
                if (!page || success) return;
                // Refused: the mark shows what is kept, and the user hears of it.
                page->imgFav->image = partner->favourite == "0" ? nullptr : Image::named("icon_check");
                // An empty message from the backend is replaced by a general one, so the alert is
                // never blank for that reason.
                showAlert(*page, "", languageSelectedStringForKey(message.empty() ? "Request failed!" : message));
            });
        });
}

}  // namespace norvanta
