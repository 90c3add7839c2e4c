#include "app/realtime/FirebaseUserHandler.hpp"

#include <nlohmann/json.hpp>

#include "app/realtime/FirebaseNode.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/Application.hpp"

namespace norvanta {

using platform::database::Database;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using platform::runtime::consoleLog;

namespace {
std::string idText(const nlohmann::json& userInfo) {
    if (!userInfo.is_object()) return {};
    auto it = userInfo.find("id");
    if (it == userInfo.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer() || it->is_number_unsigned()) return it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return {};
}

// Whether the user is not in the application: it is inactive or in the background, or it has
// terminated (not running, with the delegate it was launched with: before a launch there is
// none).
bool userIsAway() {
    using platform::ui::Application;
    auto& application = Application::shared();
    switch (application.applicationState()) {
        case Application::State::background:
        case Application::State::inactive:
            return true;
        case Application::State::notRunning:
            return application.delegate() != nullptr;
        case Application::State::active:
            return false;
    }
    return false;
}

// The record claims "Online", but its read (and the reply before it) may answer after the
// user has left, or after the application has terminated (a login's reply while it quits):
// the leave already wrote "Offline" with the last-seen time, or writes it before the process
// ends, and a rewrite made now must not turn that back. Away, the rewrite says "Offline" and
// keeps the record's last-seen time when the record already tells the leave; otherwise its own
// time is the nearest to when the user was last seen. Runs on the main queue, as the leave does,
// so a rewrite is made either before the leave's writes (which then win) or after it (and says
// "Offline" itself).
void keepPresenceWhileAway(nlohmann::json& record, const DataSnapshot& current) {
    if (!userIsAway()) return;
    if (!record.is_object()) return;
    record[FirebaseNode::status] = "Offline";
    auto held = current.value();
    if (held.is_object() && held.value(FirebaseNode::status, "") == "Offline") {
        auto lastSeen = held.find("time_stamp");
        if (lastSeen != held.end() && lastSeen->is_number()) record["time_stamp"] = *lastSeen;
    }
}

void saveWhen(bool wantExisting, const std::string& userId, std::function<nlohmann::json()> firebaseInfo,
              std::function<void(bool)> done) {
    auto finish = [done](bool written) {
        if (done) done(written);
    };
    if (!isUsableNodeKey(userId)) {
        consoleLog("userRef : ", "not read, unusable user id \"" + userId + "\"");
        if (done) platform::runtime::DispatchQueue::main().async([finish] { finish(false); });
        return;
    }
    Database::database().reference(FirebaseNode::users).child(userId).observeSingleEvent(
        DataEventType::value,
        [firebaseInfo = std::move(firebaseInfo), wantExisting, finish](const DataSnapshot& snapshot) {
            if (snapshot.exists() != wantExisting) return finish(false);
            auto record = firebaseInfo();
            keepPresenceWhileAway(record, snapshot);
            FirebaseUserHandler().save(record);
            finish(true);
        },
        [finish](const platform::database::DatabaseError& error) {
            consoleLog("Error -> ", error.message);
            finish(false);
        });
}
}  // namespace

void FirebaseUserHandler::save(const nlohmann::json& userInfo) const {
    consoleLog("userInfo : ", userInfo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::string id = idText(userInfo);
    if (!isUsableNodeKey(id)) {
        consoleLog("userRef : ", "not written, unusable user id \"" + id + "\"");
        return;
    }
    auto userRef = Database::database().reference(FirebaseNode::users).child(id);
    consoleLog("userRef : ", userRef.description());
    userRef.setValue(userInfo);
}

void FirebaseUserHandler::saveIfAbsent(const std::string& userId, std::function<nlohmann::json()> firebaseInfo,
                                       std::function<void(bool)> done) {
    saveWhen(false, userId, std::move(firebaseInfo), std::move(done));
}

void FirebaseUserHandler::saveIfPresent(const std::string& userId, std::function<nlohmann::json()> firebaseInfo,
                                        std::function<void(bool)> done) {
    saveWhen(true, userId, std::move(firebaseInfo), std::move(done));
}

}  // namespace norvanta
