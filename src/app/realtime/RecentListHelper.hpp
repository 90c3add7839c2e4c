#pragma once
// Keeps both users' recent-chat entries of one conversation up to date as the sending side
// sends messages. Each message rewrites two entries whole:
//   RecentChatUserList/<receiver>/<sender>  the receiver's copy: "_id" the sender, the unread
//       counter raised by one while the receiver is known not to be reading
//   RecentChatUserList/<sender>/<receiver>  the sender's copy: "_id" the receiver, counter 0
// with "last_message", "message_type", "timeStamp", "unReadMessageCount", "age", "distance"
// and "favourite". The helper watches the receiver's read-status node,
// Norvanta_Chat/<chatId>/<receiver>/receiverReadStatus = {"receiverReadStatus": Bool}.
//
// Owned through a shared pointer (create()); its observer goes with it. A message's pending
// reads keep the helper until both entries are written. Everything runs on the main queue.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/database/Database.hpp"

namespace norvanta {

class Message;

class RecentListHelper : public std::enable_shared_from_this<RecentListHelper> {
public:
    // Builds the receiver's read-status reference and starts observing it. Ids that cannot
    // form a chat id give a helper that writes nothing.
    static std::shared_ptr<RecentListHelper> create(const std::string& senderId, const std::string& receiverId,
                                                    bool forGroup, const std::string& age, const std::string& distance,
                                                    const std::string& isFav,
                                                    platform::database::Database& database = platform::database::Database::database());
    ~RecentListHelper();
    RecentListHelper(const RecentListHelper&) = delete;
    RecentListHelper& operator=(const RecentListHelper&) = delete;

    // Writes both entries for `message` (the receiver's first) once the receiver's stored
    // counter and the sender's own age have been read. `age`, `distance` and `favourite` are
    // the sending side's texts for its partner: the sender's copy carries them; the receiver's
    // copy carries the same distance and favourite and the sender's own age. Messages are
    // handled one after the other, so a quick second message reads the counter the first one
    // wrote instead of losing its increment.
    void updateChatList(const Message& message, double timeStamp, const std::string& age, const std::string& distance,
                        const std::string& favourite);
    // Reads the receiver's stored counter once into unreadMessageCount (a whole number, else
    // 0) and calls `completion(true, count)`; `completion(false, nothing)` when the read is
    // refused.
    void checkUnreadMessages(std::function<void(bool, std::optional<std::int64_t>)> completion);
    // Registers the observer of the receiver's read-status node (done by create()).
    void observeIfReceiverIsReading();
    // Marks the sender as reading this conversation or not, on the sender's own read-status
    // node, which the partner's helper watches.
    void setOwnReadStatus(bool reading);

    std::string senderId;
    std::string receiverId;
    bool isGroup = false;
    std::string age;
    std::string distance;
    std::string fav;
    std::optional<platform::database::DatabaseReference> receiverReadStatusRef;
    // Absent until the first read-status event.
    std::optional<bool> receiverIsReadingMessage;
    std::int64_t unreadMessageCount = 0;

private:
    struct PendingUpdate {
        std::shared_ptr<const Message> message;
        double timeStamp;
        std::string age, distance, favourite;
    };
    explicit RecentListHelper(platform::database::DatabaseReference root) : root_(std::move(root)) {}
    void setReadRefs();
    void startNextUpdate();
    void writeEntries(const Message& message, double timeStamp, const std::string& senderAge,
                      const std::string& partnerAge, const std::string& distance, const std::string& favourite);

    platform::database::DatabaseReference root_;
    std::optional<std::string> chatId_;
    std::deque<PendingUpdate> pending_;
    bool updating_ = false;
    platform::database::DatabaseHandle readStatusHandle_;  // removes the observer when the helper goes
};

}  // namespace norvanta
