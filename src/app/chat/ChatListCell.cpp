/*
 * Fills a conversation row in two stages: what the entry holds is written at once, and the reads
 * that fill() starts deliver the rest later. Answers reach the cell through current(), which
 * compares the fill number at the start of a read with the present one. The picture and the
 * last-seen label each follow a privacy rule that shows, withholds or first asks favouriteCheck,
 * so one row can go through several reads in a chain, each guarded again.
 */
#include "app/chat/ChatListCell.hpp"

#include "app/backend/ZoriZodDataManager.hpp"
#include "app/chat/PartnerReads.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/common/Theme.hpp"
#include "app/realtime/ChatUser.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "app/realtime/StatusHandler.hpp"
#include "platform/services/images/WebImage.hpp"
#include "platform/ui/Image.hpp"

namespace norvanta {

using namespace platform::ui;
using platform::services::WebImage;

namespace {
std::shared_ptr<Label> label(const char* id, Rect frame, double size = 14) {
    auto l = std::make_shared<Label>(frame);
    l->accessibilityIdentifier = id;
    l->font = Font::systemFont(size);
    return l;
}
std::shared_ptr<ImageView> imageView(const char* id, Rect frame) {
    auto v = std::make_shared<ImageView>(frame);
    v->accessibilityIdentifier = id;
    return v;
}
std::shared_ptr<Image> placeholder() { return Image::named(AppImages().userPlaceholder); }
}  // namespace

ChatListCell::ChatListCell() : TableViewCell(reuseId) {}

std::shared_ptr<ChatListCell> ChatListCell::fromPrototype() {
    auto cell = std::make_shared<ChatListCell>();
    auto content = cell->contentView();
    cell->addSubview(content);
    cell->imgUser = imageView("imgUser", {10, 10, 60, 60});
    // Half of the 60-point side, which makes the corners meet in a circle.
    cell->imgUser->layer().cornerRadius = 30;
    cell->iconOfflibe = imageView("iconOfflibe", {58, 58, 12, 12});
    cell->iconFav = imageView("iconFav", {340, 10, 20, 20});
    cell->lblsername = label("lblsername", {80, 8, 250, 20}, 16);
    cell->lblLastMessage = label("lblLastMessage", {80, 30, 280, 18});
    cell->lblDistance = label("lblDistance", {80, 52, 140, 16}, 12);
    cell->lblOnline = label("lblOnline", {230, 52, 70, 16}, 12);
    cell->lblDate = label("lblDate", {300, 52, 60, 16}, 12);
    cell->lblIndicator = label("lblIndicator", {0, 0, 0, 0});
    cell->lblIndicattorOnline = label("lblIndicattorOnline", {0, 0, 0, 0});
    for (const std::shared_ptr<View>& v :
         std::vector<std::shared_ptr<View>>{cell->imgUser, cell->iconOfflibe, cell->iconFav, cell->lblsername,
                                            cell->lblLastMessage, cell->lblDistance, cell->lblOnline, cell->lblDate,
                                            cell->lblIndicator, cell->lblIndicattorOnline})
        content->addSubview(v);
    cell->setFrame({0, 0, 375, 80});
    return cell;
}

// Needs a cell that a shared_ptr already owns, so it cannot be used from the constructor.
std::shared_ptr<ChatListCell> ChatListCell::self() { return std::static_pointer_cast<ChatListCell>(shared_from_this()); }

// Wraps a callback together with the present fill number and a weak handle to the cell. A read
// started in fill 4 is dropped once the cell has moved on to fill 5, and a pending read does not
// keep the cell alive. The wrapper takes whatever arguments the read delivers, so it serves stored
// texts, statuses and favourite marks alike. Its return type is deduced, so the definition has to
// stay above its first use in fill().
template <typename Fn>
auto ChatListCell::current(Fn apply) {
    return [weak = std::weak_ptr<ChatListCell>(self()), fill = fill_, apply = std::move(apply)](auto&&... args) {
        auto cell = weak.lock();
        if (cell && cell->fill_ == fill) apply(*cell, std::forward<decltype(args)>(args)...);
    };
}

void ChatListCell::fill(const ChatUser& entry, const std::string& me, const std::shared_ptr<ViewController>& screen,
                        const std::shared_ptr<ZoriZodDataManager>& dataManager) {
    // Raised before any read starts: answers to the earlier fill stop matching, and the reads
    // below capture the new number.
    ++fill_;
    screen_ = screen;
    dataManager_ = dataManager;
    const std::string partner = entry.userId;
    const std::string age = entry.age;

    // A reused cell still shows the previous partner. Picture and name are blanked here because
    // their replacements come only with the reads, and a partner without a stored name gets no
    // later write to the label.
    imgUser->image = nullptr;
    lblsername->setText("");
    readStoredText({FirebaseNode::dataProtection, partner, "img_status"},
                   current([partner](ChatListCell& cell, const StoredText& status) {
                       switch (pictureRule(status)) {
                           case PictureRule::show: cell.showPicture(partner); break;
                           case PictureRule::placeholder: cell.imgUser->image = placeholder(); break;
                           case PictureRule::askFavourite:
                               // The second lambda receives the cell as its own argument, because
                               // favouriteCheck guards it again: the row may have changed while
                               // the mark was being read.
                               cell.favouriteCheck(partner, [partner](ChatListCell& c, bool marked) {
                                   if (marked) c.showPicture(partner);
                                   else c.imgUser->image = placeholder();
                               });
                               break;
                       }
                   }));
    lblLastMessage->setText(entry.lastMessage);
    lblDistance->setText(entry.distance + " km " + languageSelectedStringForKey("away"));
    readStoredText({FirebaseNode::favourite, partner, me, "Favourite"},
                   current([](ChatListCell& cell, const StoredText& mark) {
                       // Any existing value other than the text "0" counts as a mark, even one
                       // that has no text. Without a mark the icon is cleared, which also removes
                       // one left by an earlier row.
                       bool marked = mark.exists && mark.text != std::optional<std::string>("0");
                       cell.iconFav->image = marked ? Image::named("icon_check") : nullptr;
                   }));
    readStoredText({FirebaseNode::users, partner, FirebaseNode::name},
                   current([age](ChatListCell& cell, const StoredText& name) {
                       if (!name.exists) return;
                       // Names are stored percent-encoded; the row shows them decoded, as the
                       // chat header does.
                       std::string text = decodeEmoji(name.text.value_or(""));
                       // "Ann" with age "31" reads "Ann, 31"; without an age the name stands
                       // alone, with no comma.
                       if (!age.empty()) text += ", " + age;
                       cell.lblsername->setText(text);
                   }));
    StatusHandler().isOnline(partner, current([partner](ChatListCell& cell, const std::string& status) {
                                 cell.statusArrived(partner, status);
                             }));
}

void ChatListCell::statusArrived(const std::string& partner, const std::string& status) {
    const bool online = status == "Online";
    // Online is drawn as a plain background colour and offline as a picture on a clear background.
    // Both properties are written in either case, so nothing of the other state remains when the
    // status or the row changes.
    iconOfflibe->image = online ? nullptr : Image::named("offlineGreen");
    lblOnline->setText(languageSelectedStringForKey(online ? "Online" : "Offline"));
    iconOfflibe->backgroundColor = online ? AppTheme::appOnlineColor() : Color::clear();
    // Decided by the stored status, not by the label's text: in German the label never reads
    // "Online", and an online partner's last-seen line must still go.
    lblDate->setHidden(online);
    // The last-seen rule matters only for an offline partner, so an online one costs no further
    // read.
    if (online) return;
    readStoredText({FirebaseNode::dataProtection, partner, "lastseen_status"},
                   current([partner](ChatListCell& cell, const StoredText& rule) {
                       switch (rowLastSeenRule(rule)) {
                           case LastSeenRule::show: cell.lblDate->setHidden(false); break;
                           case LastSeenRule::hide: cell.lblDate->setHidden(true); break;
                           case LastSeenRule::askFavourite:
                               cell.favouriteCheck(partner, [](ChatListCell& c, bool marked) { c.lblDate->setHidden(!marked); });
                               break;
                       }
                   }));
}

// Runs `then` with whether the partner has marked the signed-in user. If the screen or the data
// manager is already gone, `then` is not called and the row keeps what it shows.
void ChatListCell::favouriteCheck(const std::string& partner, std::function<void(ChatListCell&, bool)> then) {
    auto screen = screen_.lock();
    auto dataManager = dataManager_.lock();
    if (!screen || !dataManager) return;
    auto overlay = showHUD(*screen);
    // The fill number is captured here, as the check starts. isFaveUser completes on the main
    // queue, so the overlay and the cell can be touched without another hop.
    dataManager->isFaveUser(partner, [overlay, apply = current(std::move(then))](bool marked) {
        // The overlay goes whether or not the row still shows this partner.
        if (overlay) overlay->dismiss();
        apply(marked);
    });
}

// The last step for the picture, reached only after the privacy rule or the favourite check has
// allowed it. A missing link gives the placeholder; a link node without text is passed on as an
// empty string, with the placeholder beside it.
void ChatListCell::showPicture(const std::string& partner) {
    readStoredText({FirebaseNode::users, partner, "profilePic"}, current([](ChatListCell& cell, const StoredText& link) {
                       if (!link.exists) {
                           cell.imgUser->image = placeholder();
                           return;
                       }
                       WebImage::setIndicatorStyle(*cell.imgUser, WebImage::IndicatorStyle::gray);
                       WebImage::setShowActivityIndicator(*cell.imgUser, true);
                       WebImage::setImage(cell.imgUser, link.text.value_or(""), placeholder());
                   }));
}

}  // namespace norvanta
