#include "app/realtime/NotificationAlert.hpp"

#include <nlohmann/json.hpp>

#include "app/common/LoginDefaults.hpp"
#include "app/realtime/NotificationSettingsRecord.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace norvanta {

using platform::database::DataEventType;
using platform::database::DataSnapshot;
using Record = NotificationSettingsRecord;

namespace {
// A flag from one child of the record: for type "offline", whether the text is not "offline";
// for "tone", "vibrate" or "message", whether it is "on". Nothing for a missing child, a
// value that is not a text, or another type.
std::optional<bool> flagOf(const DataSnapshot& child, const std::string& type) {
    if (!child.exists() || !child.value().is_string()) return std::nullopt;
    const auto& text = child.value().get_ref<const std::string&>();
    if (type == Record::offline) return text != Record::offline;
    if (type == Record::tone || type == Record::vibrate || type == Record::message) return text == Record::on;
    return std::nullopt;
}
}  // namespace

NotificationAlert& NotificationAlert::sharedInstance() {
    static NotificationAlert alert;
    return alert;
}

void NotificationAlert::notificationExist() {
    // The caller stored the id just before calling, on whichever queue it runs.
    auto userId = LoginDefaults().userId();
    if (!userId) return;
    if (platform::runtime::isMainThread()) return loadFor(*userId);
    platform::runtime::DispatchQueue::main().async([id = *userId] { sharedInstance().loadFor(id); });
}

void NotificationAlert::loadFor(const std::string& userId) {
    auto ref = Record::reference(userId);
    if (!ref) {
        platform::runtime::consoleLog("Notification settings not read, unusable user id: ", userId);
        return;
    }
    notificationRefOnOff = ref;
    ref->observeSingleEvent(DataEventType::value, [ref = *ref](const DataSnapshot& snapshot) {
        auto& self = sharedInstance();
        if (snapshot.exists()) return self.applySettings(snapshot);
        self.customNotification = true;
        self.notigicationTone = true;
        self.vibrate = true;
        self.pushNotification = true;
        ref.setValue(Record::defaultRecord(), [](const auto&, const auto&) {});
    });
}

void NotificationAlert::fetchNotificationSetting() {
    auto userId = LoginDefaults().userId();
    if (!userId) return;
    notificationRefOnOff = Record::reference(*userId);
    if (!notificationRefOnOff) return;
    fetchData(Record::notiStatus, Record::offline, [](bool on) { sharedInstance().customNotification = on; });
    fetchData(Record::tone, Record::tone, [](bool on) { sharedInstance().notigicationTone = on; });
    fetchData(Record::vibrate, Record::vibrate, [](bool on) { sharedInstance().vibrate = on; });
    fetchData(Record::message, Record::message, [](bool on) { sharedInstance().pushNotification = on; });
}

void NotificationAlert::applySettings(const DataSnapshot& record) {
    // The record just read holds the four children; reading each again would only cost four
    // more turns of the main loop.
    auto apply = [&record](const char* key, const std::string& type, bool& flag) {
        if (auto on = flagOf(record.childSnapshot(key), type)) flag = *on;
    };
    apply(Record::notiStatus, Record::offline, customNotification);
    apply(Record::tone, Record::tone, notigicationTone);
    apply(Record::vibrate, Record::vibrate, vibrate);
    apply(Record::message, Record::message, pushNotification);
}

void NotificationAlert::fetchData(const std::string& key, const std::string& type, std::function<void(bool)> success) {
    if (!notificationRefOnOff || !success) return;
    notificationRefOnOff->child(key).observeSingleEvent(
        DataEventType::value, [type, success = std::move(success)](const DataSnapshot& snapshot) {
            if (auto on = flagOf(snapshot, type)) success(*on);
        });
}

}  // namespace norvanta
