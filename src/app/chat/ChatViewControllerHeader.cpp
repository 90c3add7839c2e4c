// The chat header: the partner's picture, name and age, distance, the signed-in user's
// favourite mark on the partner, and the online or last-seen line, filled once from single
// reads when the screen loads; each reply applies as it arrives.
#include "app/backend/User.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "app/chat/ChatViewController.hpp"
#include "app/chat/PartnerReads.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/common/Theme.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "app/realtime/StatusHandler.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/images/WebImage.hpp"
#include "platform/services/keyboard/KeyboardManager.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::runtime::consoleLog;
using platform::services::WebImage;

namespace {
std::shared_ptr<Image> partnerPlaceholder() { return Image::named(AppImages().userPlaceholder); }
}  // namespace

// Sets up the outlets and starts the header's reads. The local lambdas run within this call and
// may capture locals by reference; the read callbacks may run after it has returned, so they take
// copies and a weak pointer. It needs the views from loadView and the route's inputs.
void ChatViewController::prepareItemsForPresentation() {
    platform::services::KeyboardManager::sharedInstance().setEnableAutoToolbar(false);
    WebImage::setIndicatorStyle(*imgUser, WebImage::IndicatorStyle::gray);
    WebImage::setShowActivityIndicator(*imgUser, true);
    txtView->textContainerInset = {10, 10, 5, 10};

    const std::string partner = partnerId();
    auto weak = std::weak_ptr<ChatViewController>(std::static_pointer_cast<ChatViewController>(shared_from_this()));
    auto mark = [&] {
        readStoredText({FirebaseNode::favourite, partner, currentUserId(), "Favourite"}, [weak](const StoredText& value) {
            // A missing entry and a stored "0" both mean unmarked. An entry that exists with any
            // other content, even without text, counts as marked.
            if (auto screen = weak.lock()) screen->markArrived(value.exists && value.text != std::optional<std::string>("0"));
        });
    };
    auto picturePrivacy = [&] {
        readStoredText({FirebaseNode::dataProtection, partner, "img_status"}, [weak](const StoredText& value) {
            if (auto screen = weak.lock()) screen->pictureRuleArrived(value);
        });
    };
    auto name = [&] {
        // Read now and copied into the callback, so the label uses the age known when the read
        // started.
        const std::string age = partnerAge();
        readStoredText({FirebaseNode::users, partner, FirebaseNode::name}, [weak, age](const StoredText& value) {
            auto screen = weak.lock();
            if (!screen || !value.exists) return;
            // A stored name "Sam" with age "30" becomes "Sam, 30", and with an empty age just
            // "Sam". When no name is stored the label is left untouched.
            std::string text = decodeEmoji(value.text.value_or(""));
            if (!age.empty()) text += ", " + age;
            screen->lblName->setText(text);
        });
    };

    lblDistance->setText(partnerDistance() + " km " + languageSelectedStringForKey("away"));
    if (!isFromChat) {
        // The row's status fills in until isOnlineUser's read answers. It has to be set before the
        // reads start, because lastSeenArrived looks at this label.
        lblOnline->setText(userProfile ? userProfile->status : std::string());
        // With fevMarkChk set, the image stays as it is until markArrived replaces it.
        if (!fevMarkChk) imgFav->image = nullptr;
        mark();
        picturePrivacy();
        onlineStatusFromProfile();
        name();
        // Judged by the row's status set above; replies to the reads can still change it.
        lblDate->setHidden(lblOnline->text() == "Online");
    } else {
        onlineStatusFromChat();
        mark();
        if (!fevMarkChk) imgFav->image = nullptr;
        picturePrivacy();
        name();
        onlineStatusFromChat();
        // Only logs the node's path and reads nothing; the path is built only from an id that can
        // serve as a node key.
        if (isUsableNodeKey(partner))
            consoleLog("userOnlinStstuseRef .... ", platform::database::Database::database()
                                                        .reference()
                                                        .child(FirebaseNode::users)
                                                        .child(partner)
                                                        .child(FirebaseNode::status)
                                                        .description());
    }

    tablview->setTableFooterView(std::make_shared<View>(Rect{}));
    // Row heights follow the bubble's content; the 100 below is only the estimate used until a row
    // is measured.
    tablview->rowHeight = TableView::automaticDimension;
    tablview->estimatedRowHeight = 100;
}

// Starts separate reads for the last-seen time, the partner's rule for showing it and the online
// state. Their replies share lblDate and lblOnline and may come in any order. Passing true asks
// for the time with its translated prefix.
void ChatViewController::onlineStatusFromProfile() {
    auto weak = std::weak_ptr<ChatViewController>(std::static_pointer_cast<ChatViewController>(shared_from_this()));
    const std::string partner = userProfile ? userProfile->userId : std::string();
    StatusHandler().lastSeenOnline(partner, [weak](const std::string& time) {
        if (auto screen = weak.lock()) screen->lastSeenArrived(time, true);
    });
    StatusHandler().userDataPro(partner, [weak](const std::string& rule) {
        if (auto screen = weak.lock()) screen->lastSeenRuleArrived(rule);
    });
    isOnlineUser();
}

// Same reads as onlineStatusFromProfile, but with the partner taken from receiver, and passing
// false shows the bare time without a prefix.
void ChatViewController::onlineStatusFromChat() {
    auto weak = std::weak_ptr<ChatViewController>(std::static_pointer_cast<ChatViewController>(shared_from_this()));
    const std::string partner = receiver ? receiver->userId : std::string();
    StatusHandler().lastSeenOnline(partner, [weak](const std::string& time) {
        if (auto screen = weak.lock()) screen->lastSeenArrived(time, false);
    });
    StatusHandler().userDataPro(partner, [weak](const std::string& rule) {
        if (auto screen = weak.lock()) screen->lastSeenRuleArrived(rule);
    });
    isOnlineUser();
}

// Needs userProfile as well as the userProfileExist flag, also when the chat was opened from the
// list; without them the online label and the dot stay as they are.
void ChatViewController::isOnlineUser() {
    if (!userProfileExist || !userProfile) return;
    auto weak = std::weak_ptr<ChatViewController>(std::static_pointer_cast<ChatViewController>(shared_from_this()));
    StatusHandler().isOnline(userProfile->userId, [weak](const std::string& status) {
        auto screen = weak.lock();
        if (!screen) return;
        const bool online = status == "Online";
        screen->lblOnline->setText(status);
        // Any other status leaves lblDate alone, so a line that the partner's rule has hidden
        // stays hidden.
        if (online) screen->lblDate->setHidden(true);
        // Online is drawn as a plain coloured view without an image, and any other status as an
        // image on a clear background. Both properties are set each time so that neither look
        // leaves traces of the other.
        screen->imgOffline->image = online ? nullptr : Image::named("offlineGreen");
        screen->imgOffline->backgroundColor = online ? AppTheme::appOnlineColor() : Color::clear();
    });
}

void ChatViewController::markArrived(bool marked) { imgFav->image = marked ? Image::named("icon_check") : nullptr; }

// Shows the picture, shows the placeholder, or first asks whether a favourite mark exists. In that
// last case the picture appears only after a positive answer.
void ChatViewController::pictureRuleArrived(const StoredText& status) {
    switch (pictureRule(status)) {
        case PictureRule::show: showPicture(); break;
        case PictureRule::placeholder: imgUser->image = partnerPlaceholder(); break;
        case PictureRule::askFavourite: {
            auto overlay = showHUD(*this);
            auto weak = std::weak_ptr<ChatViewController>(std::static_pointer_cast<ChatViewController>(shared_from_this()));
            dataManager->isFaveUser(partnerId(), [weak, overlay](bool marked) {
                // Dismissed before the screen is looked up, so the overlay goes away even when the
                // chat has closed in the meantime.
                if (overlay) overlay->dismiss();
                auto screen = weak.lock();
                if (!screen) return;
                if (marked) screen->showPicture();
                else screen->imgUser->image = partnerPlaceholder();
            });
            break;
        }
    }
}

// Checks no privacy rule itself, so call it only once the rule allows the picture, as
// pictureRuleArrived does. The profile route uses the link in the row at hand, while the list
// route reads the stored one first.
void ChatViewController::showPicture() {
    // Captures nothing, so it can be copied into the read's callback and used after this method
    // has returned.
    auto load = [](const std::shared_ptr<ImageView>& view, const std::string& link) {
        WebImage::setIndicatorStyle(*view, WebImage::IndicatorStyle::gray);
        WebImage::setShowActivityIndicator(*view, true);
        WebImage::setImage(view, link, partnerPlaceholder());
    };
    if (!isFromChat) {
        load(imgUser, userProfile ? userProfile->Image : std::string());
        return;
    }
    auto weak = std::weak_ptr<ChatViewController>(std::static_pointer_cast<ChatViewController>(shared_from_this()));
    readStoredText({FirebaseNode::users, partnerId(), "profilePic"}, [weak, load](const StoredText& link) {
        auto screen = weak.lock();
        if (!screen) return;
        if (!link.exists) screen->imgUser->image = partnerPlaceholder();
        else load(screen->imgUser, link.text.value_or(""));
    });
}

// With time "10:30" the profile form gives "Last Seen: 10:30" in English and the list form
// "10:30". While lblOnline reads "Online" the text is not written.
void ChatViewController::lastSeenArrived(const std::string& time, bool profileForm) {
    if (lblOnline->text() != "Online")
        lblDate->setText(profileForm ? languageSelectedStringForKey("Last Seen") + ": " + time : time);
    consoleLog("Last seen status ", time);
}

void ChatViewController::lastSeenRuleArrived(const std::string& rule) {
    consoleLog("DataProducation status ", rule);
    // An empty result means the rule decides nothing and the line keeps its state. Otherwise the
    // value says whether to show it, hence the negation for setHidden.
    if (auto show = headerShowsLastSeen(rule, isFavByOther)) lblDate->setHidden(!*show);
}

}  // namespace norvanta
