/*
 * Turns a partner's stored privacy choice into a yes or no for the photo, and fills an image view
 * accordingly. Control starts in decidePartnerPicture, which reads the choice and goes on to the
 * favourite lookup only when the choice alone does not settle it. The boolean it answers is what
 * showPartnerPicture takes as its last argument; nothing here joins the two, so the caller passes
 * it on.
 */
#include "app/discovery/PartnerPicture.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/ZoriZodDataManager.hpp"
#include "app/common/Theme.hpp"
#include "app/realtime/DataProtectionRecord.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/services/images/WebImage.hpp"
#include "platform/ui/ImageView.hpp"

namespace norvanta {

using platform::database::DataEventType;
using platform::database::DatabaseError;
using platform::database::DataSnapshot;
using platform::services::WebImage;

void readPicturePrivacy(const std::string& userId, std::function<void(PicturePrivacy)> answer) {
    auto record = DataProtectionRecord::reference(userId);
    if (!record) {
        // Queued even though the answer is already known, so the callback never runs inside this
        // call.
        platform::runtime::DispatchQueue::main().async([answer] { answer(PicturePrivacy::placeholder); });
        return;
    }
    record->child(DataProtectionRecord::imgStatus)
        .observeSingleEvent(
            DataEventType::value,
            [answer](const DataSnapshot& snapshot) {
                const auto& value = snapshot.value();
                if (!snapshot.exists() || value.is_null()) return answer(PicturePrivacy::photo);
                if (value == DataProtectionRecord::anybody) return answer(PicturePrivacy::photo);
                if (value == DataProtectionRecord::nobody) return answer(PicturePrivacy::placeholder);
                answer(PicturePrivacy::askMark);
            },
            [answer](const DatabaseError&) { answer(PicturePrivacy::placeholder); });
}

void decidePartnerPicture(const std::string& userId, std::function<void(bool)> answer) {
    readPicturePrivacy(userId, [userId, answer](PicturePrivacy privacy) {
        // Two of the three values settle it here without a second lookup: photo gives true,
        // placeholder gives false.
        if (privacy != PicturePrivacy::askMark) return answer(privacy == PicturePrivacy::photo);
        ZoriZodDataManager().isFaveUser(userId, answer);
    });
}

void showPartnerPicture(const std::shared_ptr<platform::ui::ImageView>& view, const std::string& link, bool photo) {
    auto placeholder = platform::ui::Image::named(AppImages().userPlaceholder);
    if (!photo) {
        // A load still running for an earlier link could otherwise finish later and put that photo
        // over the placeholder.
        WebImage::cancelCurrentImageLoad(*view);
        view->image = placeholder;
        return;
    }
    WebImage::setIndicatorStyle(*view, WebImage::IndicatorStyle::gray);
    WebImage::setShowActivityIndicator(*view, true);
    WebImage::setImage(view, link, placeholder);
}

}  // namespace norvanta
