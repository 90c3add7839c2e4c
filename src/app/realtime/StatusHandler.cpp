/*
 * Answers questions about another user with one database read each, passing the result to a
 * callback as text. readText does the reading for three of the four questions and decides between
 * stored text, fallback and silence. An id that cannot form a path goes to answerLater instead, so
 * callers with a promised default still get it.
 */
#include "app/realtime/StatusHandler.hpp"

#include <nlohmann/json.hpp>

#include "app/common/DateTime.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/realtime/DataProtectionRecord.hpp"
#include "app/realtime/FavouriteMark.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace norvanta {

using platform::database::Database;
using platform::database::DatabaseError;
using platform::database::DatabaseReference;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using Answer = std::function<void(const std::string&)>;

namespace {
// Reads `ref` once and answers with the stored text, or with `fallback` (when given) for
// anything else, a refused read included.
void readText(const DatabaseReference& ref, Answer success, std::optional<std::string> fallback) {
    if (!success) return;
    ref.observeSingleEvent(
        DataEventType::value,
        [success, fallback](const DataSnapshot& snapshot) {
            // A number, an object or a missing node is not text: with a fallback the caller gets
            // that, without one it hears nothing.
            if (snapshot.value().is_string())
                success(snapshot.value().get<std::string>());
            else if (fallback)
                success(*fallback);
        },
        [success, fallback](const DatabaseError&) {
            if (fallback) success(*fallback);
        });
}

// The answer for an id that cannot name a node: what nothing stored would give, later.
void answerLater(const Answer& success, std::optional<std::string> fallback) {
    // Queued instead of called directly, so the callback does not run before the asking method has
    // returned, just as with a real read.
    if (!success || !fallback) return;
    platform::runtime::DispatchQueue::main().async([success, text = *fallback] { success(text); });
}
}  // namespace

StatusHandler::StatusHandler() : onlineRef(Database::database().reference().child(FirebaseNode::users)) {}

void StatusHandler::isOnline(const std::string& id, Answer success) const {
    if (!isUsableNodeKey(id)) return answerLater(success, "Offline");
    readText(onlineRef.child(id).child(FirebaseNode::status), std::move(success), "Offline");
}

void StatusHandler::lastSeenOnline(const std::string& id, Answer success) const {
    if (!success || !isUsableNodeKey(id)) return;
    Database::database()
        .reference(FirebaseNode::users)
        .child(id)
        .child("time_stamp")
        .observeSingleEvent(DataEventType::value, [success](const DataSnapshot& snapshot) {
            // The stored value must be a number before get<double>() is applied; anything else
            // ends without an answer.
            if (!snapshot.value().is_number()) return;
            success(messageTime(unixToLocal(snapshot.value().get<double>())));
        });
}

void StatusHandler::userDataPro(const std::string& id, Answer success) const {
    auto ref = DataProtectionRecord::reference(id);
    // No usable reference means no callback, matching the missing fallback in the read below.
    if (!ref) return;
    readText(ref->child(DataProtectionRecord::lastseenStatus), std::move(success), std::nullopt);
}

void StatusHandler::isFavUser(const std::string& id, Answer success) const {
    auto me = LoginDefaults().userId();
    // The signed-in user's id comes first in the path and the asked id second; swapping them would
    // read a different mark.
    auto ref = me ? FavouriteMark::reference(*me, id) : std::nullopt;
    if (!ref) return answerLater(success, FavouriteMark::unmarked);
    readText(ref->child(FavouriteMark::key), std::move(success), FavouriteMark::unmarked);
}

}  // namespace norvanta
