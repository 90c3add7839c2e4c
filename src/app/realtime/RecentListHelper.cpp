#include "app/realtime/RecentListHelper.hpp"

#include <nlohmann/json.hpp>

#include "app/common/JsonFields.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "app/realtime/Message.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace norvanta {

using platform::database::Database;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using platform::runtime::consoleLog;

std::shared_ptr<RecentListHelper> RecentListHelper::create(const std::string& senderId, const std::string& receiverId,
                                                           bool forGroup, const std::string& age,
                                                           const std::string& distance, const std::string& isFav,
                                                           Database& database) {
    std::shared_ptr<RecentListHelper> helper(new RecentListHelper(database.reference()));
    helper->senderId = senderId;
    helper->receiverId = receiverId;
    helper->isGroup = forGroup;
    helper->age = age;
    helper->distance = distance;
    helper->fav = isFav;
    helper->setReadRefs();
    return helper;
}

RecentListHelper::~RecentListHelper() = default;

void RecentListHelper::setReadRefs() {
    chatId_ = uniqueChatId(senderId, receiverId, isGroup);
    if (!chatId_ || !isUsableNodeKey(senderId) || !isUsableNodeKey(receiverId)) {
        chatId_.reset();
        consoleLog("No recent-chat list for unusable ids: ", senderId + ", " + receiverId);
        return;
    }
    receiverReadStatusRef =
        root_.child(FirebaseNode::chat).child(*chatId_).child(receiverId).child(FirebaseNode::readStatus);
    observeIfReceiverIsReading();
}

void RecentListHelper::observeIfReceiverIsReading() {
    if (!receiverReadStatusRef || readStatusHandle_) return;
    readStatusHandle_ = receiverReadStatusRef->observe(
        DataEventType::value, [weak = weak_from_this()](const DataSnapshot& snapshot) {
            auto self = weak.lock();
            if (!self) return;
            const auto& value = snapshot.value();
            bool mapOfFlags = value.is_object();
            for (auto it = value.begin(); mapOfFlags && it != value.end(); ++it) mapOfFlags = it->is_boolean();
            if (!mapOfFlags) {
                self->receiverIsReadingMessage = false;
                return;
            }
            auto flag = value.find(FirebaseNode::readStatus);
            consoleLog("Has Read : ", flag != value.end() ? flag->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : std::string("nil"));
            self->receiverIsReadingMessage = flag != value.end() && flag->get<bool>();
        });
}

void RecentListHelper::setOwnReadStatus(bool reading) {
    if (!chatId_) return;
    root_
        .child(FirebaseNode::chat)
        .child(*chatId_)
        .child(senderId)
        .child(FirebaseNode::readStatus)
        .setValue(nlohmann::json{{FirebaseNode::readStatus, reading}});
}

void RecentListHelper::checkUnreadMessages(std::function<void(bool, std::optional<std::int64_t>)> completion) {
    if (!chatId_) return;
    root_
        .child(FirebaseNode::chatList)
        .child(receiverId)
        .child(senderId)
        .child(FirebaseNode::unreadMessage)
        .observeSingleEvent(
            DataEventType::value,
            [self = shared_from_this(), completion](const DataSnapshot& snapshot) {
                self->unreadMessageCount = wholeNumber(snapshot.value()).value_or(0);
                if (completion) completion(true, self->unreadMessageCount);
            },
            [completion](const platform::database::DatabaseError& error) {
                consoleLog("Error -> ", error.message);
                if (completion) completion(false, std::nullopt);
            });
}

void RecentListHelper::updateChatList(const Message& message, double timeStamp, const std::string& age,
                                      const std::string& distance, const std::string& favourite) {
    if (!chatId_) {
        consoleLog("Recent-chat entries not written, no chat for ids: ", senderId + ", " + receiverId);
        return;
    }
    pending_.push_back(PendingUpdate{std::make_shared<const Message>(message), timeStamp, age, distance, favourite});
    if (!updating_) startNextUpdate();
}

void RecentListHelper::startNextUpdate() {
    if (pending_.empty()) {
        updating_ = false;
        return;
    }
    updating_ = true;
    PendingUpdate update = std::move(pending_.front());
    pending_.pop_front();
    // The pending reads hold the helper: a conversation closed right after sending still
    // gets its entries.
    checkUnreadMessages([self = shared_from_this(), update](bool ok, std::optional<std::int64_t>) {
        if (!ok) return self->startNextUpdate();  // refused: this message's entries stay as they were
        if (self->receiverIsReadingMessage == false) ++self->unreadMessageCount;
        // The receiver's copy describes the sender, so it carries the sender's own age as the
        // sender's record holds it (not the sender's idea of the receiver's age).
        auto write = [self, update, count = self->unreadMessageCount](const std::string& senderAge) {
            self->unreadMessageCount = count;
            self->writeEntries(*update.message, update.timeStamp, senderAge, update.age, update.distance,
                               update.favourite);
            self->startNextUpdate();
        };
        self->root_
            .child(FirebaseNode::users)
            .child(self->senderId)
            .child("age")
            .observeSingleEvent(
                DataEventType::value,
                [write](const DataSnapshot& snapshot) {
                    write(snapshot.value().is_string() ? snapshot.value().get<std::string>() : std::string());
                },
                [write](const platform::database::DatabaseError&) { write(std::string()); });
    });
}

void RecentListHelper::writeEntries(const Message& message, double timeStamp, const std::string& senderAge,
                                    const std::string& partnerAge, const std::string& distance,
                                    const std::string& favourite) {
    nlohmann::json entry{
        {"last_message", message.message},
        {"message_type", message.messageType ? rawValue(*message.messageType) : std::string("text")},
        {"timeStamp", timeStamp},
        {FirebaseNode::unreadMessage, unreadMessageCount},
        {"_id", senderId},
        {"age", senderAge},
        {"distance", distance},
        {"favourite", favourite},
    };
    auto lists = root_.child(FirebaseNode::chatList);
    lists.child(receiverId).child(senderId).setValue(entry);

    entry["_id"] = receiverId;
    entry[FirebaseNode::unreadMessage] = 0;
    entry["age"] = partnerAge;
    lists.child(senderId).child(receiverId).setValue(entry);
}

}  // namespace norvanta
