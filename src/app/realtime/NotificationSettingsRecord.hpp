#pragma once
// A user's push settings in the realtime database, Notifications/<user id>: four texts.
//   "noti_status"  master switch, "online" or "offline"
//   "tone"         "on" or "off" (shown only)
//   "vibrate"      "on" or "off" (shown only)
//   "message"      "on" while chat messages are pushed to the user
// Texts compare exactly. A user without a record gets no chat pushes; the default record
// (every option on) lets them through.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace platform::database {
class DatabaseReference;
class DataSnapshot;
}  // namespace platform::database

namespace norvanta {

struct NotificationSettingsRecord {
    static constexpr const char* notiStatus = "noti_status";
    static constexpr const char* tone = "tone";
    static constexpr const char* vibrate = "vibrate";
    static constexpr const char* message = "message";
    static constexpr const char* online = "online";
    static constexpr const char* offline = "offline";
    static constexpr const char* on = "on";
    static constexpr const char* off = "off";

    // {"noti_status": "online", "tone": "on", "vibrate": "on", "message": "on"}
    static nlohmann::json defaultRecord();
    // Notifications/<userId>, or nothing when the id cannot name a node.
    static std::optional<platform::database::DatabaseReference> reference(const std::string& userId);

    // The chat-push gate. First: the receiver's record exists and its "message" is "on".
    static bool allowsChatMessages(const platform::database::DataSnapshot& record);
    // Then: the receiver's "noti_status" is exactly "online".
    static bool masterSwitchOnline(const nlohmann::json& notiStatus);
};

}  // namespace norvanta
