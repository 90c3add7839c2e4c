#pragma once
// The single reads the chat list's rows and the chat header make about a partner, and the
// privacy rules they apply. Every read is made once, answers on the main queue, and never
// names a node with an id that cannot be a key (then it does not call back at all, as a read
// of nothing stored would for the optional values).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvanta {

// The text at the path (node names and ids joined), or nothing when the value is missing or
// not text. `exists` tells whether anything at all is stored there.
struct StoredText {
    bool exists = false;
    std::optional<std::string> text;
};
void readStoredText(const std::vector<std::string>& path, std::function<void(const StoredText&)> done);

// Who may see the partner's picture, from "img_status": shown ("Anybody" or nothing stored),
// the placeholder ("Nobody"), or the partner's own favourite mark decides (any other value,
// "Only Favourite" among them).
enum class PictureRule { show, placeholder, askFavourite };
PictureRule pictureRule(const StoredText& imgStatus);

// Whether the last-seen line shows, from "lastseen_status", for the rows of the chat list:
// shown ("Anybody" or nothing stored), hidden ("Nobody"), or the favourite mark decides.
enum class LastSeenRule { show, hide, askFavourite };
LastSeenRule rowLastSeenRule(const StoredText& lastSeenStatus);

// The same for the chat header, which knows the partner's mark already: hidden for
// "Nobody", shown for "Anybody", the mark for "Only Favourite"; nothing for another text.
std::optional<bool> headerShowsLastSeen(const std::string& lastSeenStatus, bool isFavByOther);

}  // namespace norvanta
