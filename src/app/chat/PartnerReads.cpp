/*
 * Fetches one stored value by its path and turns stored privacy texts into display decisions. The
 * StoredText that readStoredText hands to its callback is the input pictureRule and
 * rowLastSeenRule expect, while headerShowsLastSeen works from plain text and a mark already
 * known. The three rules keep no state.
 */
#include "app/chat/PartnerReads.hpp"

#include <nlohmann/json.hpp>

#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/DataSnapshot.hpp"
#include "platform/database/Database.hpp"

namespace norvanta {

using platform::database::DataEventType;
using platform::database::DataSnapshot;

void readStoredText(const std::vector<std::string>& path, std::function<void(const StoredText&)> done) {
    if (path.empty()) return;
    auto ref = platform::database::Database::database().reference();
    for (const auto& key : path) {
        // The observer is attached only after the loop, so a bad key at any depth ends the call
        // with nothing started.
        if (!isUsableNodeKey(key)) return;
        ref = ref.child(key);
    }
    ref.observeSingleEvent(DataEventType::value, [done = std::move(done)](const DataSnapshot& snapshot) {
        StoredText stored;
        stored.exists = snapshot.exists();
        // A stored number gives exists = true without text, which both StoredText rules turn into
        // askFavourite, not show.
        if (snapshot.value().is_string()) stored.text = snapshot.value().get<std::string>();
        done(stored);
    });
}

PictureRule pictureRule(const StoredText& imgStatus) {
    if (!imgStatus.exists || imgStatus.text == "Anybody") return PictureRule::show;
    if (imgStatus.text == "Nobody") return PictureRule::placeholder;
    return PictureRule::askFavourite;
}

LastSeenRule rowLastSeenRule(const StoredText& lastSeenStatus) {
    if (!lastSeenStatus.exists || lastSeenStatus.text == "Anybody") return LastSeenRule::show;
    if (lastSeenStatus.text == "Nobody") return LastSeenRule::hide;
    return LastSeenRule::askFavourite;
}

std::optional<bool> headerShowsLastSeen(const std::string& lastSeenStatus, bool isFavByOther) {
    if (lastSeenStatus == "Nobody") return false;
    if (lastSeenStatus == "Anybody") return true;
    if (lastSeenStatus == "Only Favourite") return isFavByOther;
    return std::nullopt;
}

}  // namespace norvanta
