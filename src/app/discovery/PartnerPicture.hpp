#pragma once
// Whether a partner's photo may be shown to the signed-in user, by the partner's picture
// privacy choice (DataProtection/<id>/img_status): no choice and "Anybody" show it, "Nobody"
// never, any other choice ("Only Favourite") only when the partner has marked the signed-in
// user as a favourite. A read the database refuses, or an id that cannot name a node, counts
// as "Nobody": what cannot be checked is not shown. Answers come on the main queue.
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {
class ImageView;
}

namespace norvanta {

enum class PicturePrivacy { photo, placeholder, askMark };

// One read of the choice; answers once.
void readPicturePrivacy(const std::string& userId, std::function<void(PicturePrivacy)> answer);
// The choice and, for "Only Favourite", the partner's mark; answers once.
void decidePartnerPicture(const std::string& userId, std::function<void(bool showPhoto)> answer);
// The photo from the link (grey spinner, placeholder until it arrives and when it cannot be
// loaded), or the placeholder set directly.
void showPartnerPicture(const std::shared_ptr<platform::ui::ImageView>& view, const std::string& link, bool photo);

}  // namespace norvanta
