#pragma once
// One open one-to-one conversation for the chat screen. It listens to the conversation's
// messages, Norvanta_Chat/<chatId>/Messages (chat id: the two user ids, the numerically
// smaller first, joined by "_"), keeping them in arrival order, and sends text messages: it
// stores the record, has both users' recent-chat entries updated, and pushes to the partner
// when the partner's notification settings allow chat messages.
//
// Rules: made with create() and held through a shared pointer, on the main queue. The
// listener starts in create() and goes with the data manager; callbacks hold it weakly, so
// nothing reaches a data manager or a delegate that is gone. An outgoing message reaches
// `messages` only through the listener, like any other. `messages` is what the conversation
// holds: a message that leaves it (an own write the database refused and took back) leaves
// `messages` too, and a refused send is told to the delegate (messageNotSent). The recent-chat
// entries of a message are written, and the push sent, once the message is stored, never for
// a refused one. Ids that are not decimal integers form no chat: such a data manager listens
// to nothing and sends nothing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/realtime/ChatDataManagerDelegate.hpp"
#include "app/realtime/Message.hpp"
#include "platform/database/Database.hpp"

namespace norvanta {

class RecentListHelper;

class ChatDataManager : public std::enable_shared_from_this<ChatDataManager> {
public:
    // `database` is the client to use: the process's unless a device of a test says otherwise.
    static std::shared_ptr<ChatDataManager> create(const std::string& senderId, const std::string& receiverId,
                                                   const std::string& age, const std::string& distance,
                                                   const std::string& favourite,
                                                   platform::database::Database& database = platform::database::Database::database());
    ~ChatDataManager();
    ChatDataManager(const ChatDataManager&) = delete;
    ChatDataManager& operator=(const ChatDataManager&) = delete;

    // Stores `text` unchanged (not trimmed, not encoded) as a new message; once it is stored,
    // both recent-chat entries are rewritten and the partner's settings are read for the push;
    // when it is refused, the delegate hears messageNotSent, the entries stay as they were and
    // no push goes out.
    void sendMessage(const std::string& text);

    // The chat id of two users, or nothing when an id is not a 64-bit decimal integer.
    static std::optional<std::string> uniqueChatId(const std::string& a, const std::string& b);

    const std::string senderId;
    const std::string receiverId;
    const std::string age;
    const std::string distance;
    const std::string favourite;
    std::optional<platform::database::DatabaseReference> messagesRef;
    std::optional<platform::database::DatabaseReference> notificationRefOnOff;
    std::vector<Message> messages;
    std::weak_ptr<ChatDataManagerDelegate> delegate;
    std::shared_ptr<RecentListHelper> recentHelper;

private:
    ChatDataManager(std::string senderId, std::string receiverId, std::string age, std::string distance,
                    std::string favourite, platform::database::DatabaseReference root);
    void setUpChatReferences();
    void listenToChat();
    // Takes the message with `key` out of `messages`; false when none has it.
    bool forget(const std::string& key);
    platform::database::DatabaseReference root_;
    platform::database::DatabaseHandle listener_;  // removes the listener when the manager goes
    platform::database::DatabaseHandle removalListener_;
};

}  // namespace norvanta
