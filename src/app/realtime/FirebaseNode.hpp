#pragma once
// Names of the realtime database's top-level nodes and of a few shared keys. Every path the
// application builds starts from one of these; record keys are written where their record is.
//
// The tree:
//   Users/<userId>                                    the user record
//   Norvanta_Chat/<chatId>/Messages/<autoId>          one chat message
//   Norvanta_Chat/<chatId>/<userId>/receiverReadStatus whether that user is reading the chat
//   RecentChatUserList/<ownerId>/<otherUserId>        the owner's entry for one conversation
//   Notifications/<userId>                            push settings
//   DataProtection/<userId>                           who may see picture and last-seen time
//   Favourite/<markedUserId>/<markerUserId>           favourite mark
//   TestNode/<userId>                                 copy of the about-me text
// <chatId> is the two user ids, the numerically smaller first, joined by "_".
#include <string>

namespace norvanta {

struct FirebaseNode {
    static constexpr const char* groups = "Groups";
    static constexpr const char* chat = "Norvanta_Chat";
    static constexpr const char* users = "Users";
    static constexpr const char* testNode = "TestNode";
    static constexpr const char* typing = "Typing";
    static constexpr const char* deviceToken = "device_token";
    static constexpr const char* chatList = "RecentChatUserList";
    static constexpr const char* messages = "Messages";
    static constexpr const char* readStatus = "receiverReadStatus";
    static constexpr const char* unreadMessage = "unReadMessageCount";
    static constexpr const char* name = "name";
    static constexpr const char* notification = "Notifications";
    static constexpr const char* imageRef = "image";
    static constexpr const char* dataProtection = "DataProtection";
    static constexpr const char* favourite = "Favourite";
    static constexpr const char* status = "status";
};

// Whether an id may become one component of a path: the database refuses an empty key and
// keys holding . # $ [ ], and a "/" would reach another node. Every id that comes from a
// reply, a push or storage is checked with this before a path is built from it.
bool isUsableNodeKey(const std::string& id);

}  // namespace norvanta
