/*
 * Loads the two user lists into shared state and sets or reads a favourite mark. Both list calls
 * go through fetchList, which numbers the request, turns the reply into User rows and posts them
 * to the main queue, where they are stored only if no later list request has started. The
 * completion is called after that post, so work it posts to main finds the new rows in place. The
 * favourite calls leave this state alone: one posts to the back end, the other reads the realtime
 * database.
 */
#include "app/backend/ZoriZodDataManager.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "app/backend/MaskedLog.hpp"
#include "app/backend/ResultTuple.hpp"
#include "app/common/JsonFields.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace norvanta {

namespace {
using nlohmann::json;
using platform::runtime::consoleLog;
using platform::runtime::DispatchQueue;

// "data" as a list: an array whose every element is a dictionary.
const json* rowsOf(const json& reply) {
    // On a reply that is not an object, find returns end(), so this also covers bare arrays and
    // null. An empty "data" array is a valid list and later completes as a success with no rows.
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_array()) return nullptr;
    for (const auto& element : *data)
        if (!element.is_object()) return nullptr;
    return &*data;
}

// Replaces the rows on main, unless a newer list request has started since this one.
void replaceRows(const std::shared_ptr<ZoriZodDataManager::State>& state, std::uint64_t request,
                 ZoriZodDataManager::Rows rows) {
    // The number is compared on main at the moment of replacing, not when the reply arrives. If
    // request 1 is answered after request 2 has started, latest is 2 and the rows of 1 are
    // dropped, though its completion still runs.
    DispatchQueue::main().async([state, request, rows = std::move(rows)]() mutable {
        if (state->latest.load() == request) state->userData = std::move(rows);
    });
}
}  // namespace

ZoriZodDataManager::ZoriZodDataManager() : state_(std::make_shared<State>()) {}

void ZoriZodDataManager::logUserData() const {
    std::string ids;
    for (const auto& user : userData()) ids += (ids.empty() ? "" : ", ") + user->userId;
    consoleLog("userData ", "[" + ids + "]");
}

void ZoriZodDataManager::fetchallUsers(const std::string& userId, const std::string& filter, Completion completion) {
    fetchList(false, userId, filter, std::move(completion));
}

void ZoriZodDataManager::getFavUsers(const std::string& userId, const std::string& filter, Completion completion) {
    fetchList(true, userId, filter, std::move(completion));
}

void ZoriZodDataManager::fetchList(bool favourites, const std::string& userId, const std::string& filter,
                                   Completion completion) {
    // Taken before anything can fail, and shared by both lists: even a request that fails without
    // being sent makes the rows of earlier ones stale.
    std::uint64_t request = ++state_->latest;
    auto path = API::pathForUser(favourites ? API::getFavUser : API::zoriZodPartner, userId);
    // Leaves the current rows in place; only a reply can replace or clear them.
    auto failure = [completion](const std::map<std::string, std::string>& failure) {
        logMasked("profile failure : ", failure);
        completion(false, kTemporaryError);
    };
    if (!path) {
        consoleLog("profile failure : ", "no list request for the user id \"" + userId + "\"");
        APIManager().failWithoutSending(failure);
        return;
    }
    // The reply handler holds its own reference to the state, so the manager may be destroyed
    // while the request is under way.
    auto state = state_;
    APIManager().apiCall(
        ApiHTTPMethod::POST, *path, json{{"filter", filter}},
        [state, request, favourites, completion](const json& reply) {
            if (favourites) logMasked("favourite Result : ", reply);
            if (const json* data = rowsOf(reply)) {
                Rows rows;
                rows.reserve(data->size());
                for (const auto& element : *data) {
                    if (!favourites) logMasked("userInfo ", element);
                    rows.push_back(std::make_shared<User>(element));
                }
                replaceRows(state, request, std::move(rows));
                completion(true, "");
                return;
            }
            // An absent message compares unequal to both texts below and so ends in the general
            // failure. The two lists match different texts, with and without "!", so the
            // comparisons can't be merged.
            auto message = textValue(reply, "message");
            if (!favourites) {
                replaceRows(state, request, {});
                completion(false, message == "User does not exist!" ? "User does not exist!" : "Data not found!");
            } else if (message == "User does not exist") {
                completion(false, "User does not exist");  // keeps the rows
            } else {
                replaceRows(state, request, {});
                completion(false, "Request failed!");
            }
        },
        failure);
}

void ZoriZodDataManager::createFavUser(const std::string& userId, const std::string& favouriteId,
                                       const std::string& favouriteStatus, Completion completion) {
    APIManager().apiCall(
        ApiHTTPMethod::POST, API::createFavUser,
        json{{"user_id", userId}, {"favouriteId", favouriteId}, {"favourite_status", favouriteStatus}},
        [completion](const json& reply) {
            auto status = textValue(reply, "status");
            // A missing status is told apart from a refusal: the first gives "Data not found!",
            // while a status such as "0" gives false with an empty message.
            if (!status) return completion(false, "Data not found!");
            completion(*status == "1", "");
        },
        [completion](const std::map<std::string, std::string>& failure) {
            logMasked("profile failure : ", failure);
            completion(false, kTemporaryError);
        });
}

void ZoriZodDataManager::isFaveUser(const std::string& userId, std::function<void(bool)> completion) {
    auto me = LoginDefaults().userId();
    // Both ids become path components of the database reference, so they are checked before it is
    // built.
    if (!me || !isUsableNodeKey(*me) || !isUsableNodeKey(userId)) {
        // Posted rather than called directly, so the completion doesn't run inside the caller's
        // own call.
        DispatchQueue::main().async([completion] { completion(false); });
        return;
    }
    platform::database::Database::database()
        .reference(FirebaseNode::favourite)
        .child(*me)
        .child(userId)
        .child("Favourite")
        .observeSingleEvent(
            platform::database::DataEventType::value,
            [completion](const platform::database::DataSnapshot& snapshot) {
                const json& value = snapshot.value();
                // Only the text "1" counts as marked; a number 1 gives false. The is_string test
                // must come first, because get_ref throws on a value of another type.
                completion(snapshot.exists() && value.is_string() && value.get_ref<const std::string&>() == "1");
            },
            [completion](const platform::database::DatabaseError&) { completion(false); });
}

}  // namespace norvanta
