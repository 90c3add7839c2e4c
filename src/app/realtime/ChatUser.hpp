#pragma once
// One conversation of the signed-in user's recent-chat list, read from the entry
// RecentChatUserList/<me>/<other>. Equal when the partners' ids are equal.
#include <cstdint>
#include <string>

namespace platform::database {
class DataSnapshot;
}

namespace norvanta {

class ChatUser {
public:
    ChatUser() = default;
    // Never fails: a value that is not a dictionary, a missing key or a value of another type
    // leaves the field at its initial value.
    explicit ChatUser(const platform::database::DataSnapshot& snapshot);

    bool operator==(const ChatUser& other) const { return userId == other.userId; }

    std::string distance;
    std::string userId;
    std::string favourite;
    std::string lastMessage;
    std::string mesageType;
    std::string age;
    bool receiverReadStatus = false;
    std::int64_t unreadMessageCount = 0;  // a whole number; anything else reads as 0
    double timeStamp = 0;
};

}  // namespace norvanta
