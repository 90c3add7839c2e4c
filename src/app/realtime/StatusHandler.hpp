#pragma once
// Single reads about another user, each handed back as a text on the main queue: online
// status, last-seen time (as a relative time text), who may see the last-seen time, and
// whether that user has marked the signed-in user as a favourite. Never writes. Make one per
// question and let it go; the pending read keeps what it needs.
//
// isOnline and isFavUser always answer, also when the id cannot name a node or the database
// refuses the read (then with their defaults, "Offline" and "0"), so a caller waiting for
// them is never left waiting. lastSeenOnline and userDataPro answer only when something
// usable is stored; callers must not wait for them.
#include <functional>
#include <string>

#include "platform/database/DatabaseReference.hpp"

namespace norvanta {

class StatusHandler {
public:
    StatusHandler();

    // Users/<id>/status: the stored text unchanged; "Offline" for anything else.
    void isOnline(const std::string& id, std::function<void(const std::string&)> success) const;
    // Users/<id>/time_stamp: the relative time text of a stored number; no call otherwise.
    void lastSeenOnline(const std::string& id, std::function<void(const std::string&)> success) const;
    // DataProtection/<id>/lastseen_status: the stored text; no call otherwise.
    void userDataPro(const std::string& id, std::function<void(const std::string&)> success) const;
    // Favourite/<signed-in id>/<id>/Favourite: the stored text; "0" for anything else and
    // when nobody is signed in.
    void isFavUser(const std::string& id, std::function<void(const std::string&)> success) const;

    // "Users", from the root.
    platform::database::DatabaseReference onlineRef;
};

}  // namespace norvanta
