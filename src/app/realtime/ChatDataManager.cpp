#include "app/realtime/ChatDataManager.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/common/DateTime.hpp"
#include "app/common/TextFunctions.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "app/realtime/NotificationSettingsRecord.hpp"
#include "app/realtime/PushNotificationHandler.hpp"
#include "app/realtime/RecentListHelper.hpp"
#include "platform/database/Database.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace norvanta {

using platform::database::Database;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using platform::runtime::consoleLog;

namespace {
// The chat push for a stored message, when the partner's settings (read now) allow it.
void pushIfAllowed(const platform::database::DatabaseReference& settings,
                   const platform::database::DatabaseReference& root, const Message& message) {
    settings.observeSingleEvent(DataEventType::value, [root, to = message.receiverId, text = message.message,
                                                       from = message.senderId](const DataSnapshot& snapshot) {
        if (NotificationSettingsRecord::allowsChatMessages(snapshot))
            PushNotificationHandler(root).sendNotificationMessage(to, text, from);
    });
}
}  // namespace

std::optional<std::string> ChatDataManager::uniqueChatId(const std::string& a, const std::string& b) {
    return norvanta::uniqueChatId(a, b, false);
}

ChatDataManager::ChatDataManager(std::string senderId, std::string receiverId, std::string age, std::string distance,
                                 std::string favourite, platform::database::DatabaseReference root)
    : senderId(std::move(senderId)),
      receiverId(std::move(receiverId)),
      age(std::move(age)),
      distance(std::move(distance)),
      favourite(std::move(favourite)),
      root_(std::move(root)) {}

std::shared_ptr<ChatDataManager> ChatDataManager::create(const std::string& senderId, const std::string& receiverId,
                                                         const std::string& age, const std::string& distance,
                                                         const std::string& favourite, Database& database) {
    std::shared_ptr<ChatDataManager> manager(
        new ChatDataManager(senderId, receiverId, age, distance, favourite, database.reference()));
    manager->recentHelper = RecentListHelper::create(senderId, receiverId, false, age, distance, favourite, database);
    manager->setUpChatReferences();
    manager->listenToChat();
    return manager;
}

ChatDataManager::~ChatDataManager() = default;

void ChatDataManager::setUpChatReferences() {
    auto chatId = uniqueChatId(senderId, receiverId);
    if (!chatId) {
        consoleLog("No chat for ids: ", senderId + ", " + receiverId);
        return;
    }
    messagesRef = root_.child(FirebaseNode::chat).child(*chatId).child(FirebaseNode::messages);
}

void ChatDataManager::listenToChat() {
    if (!messagesRef) return;
    listener_ = messagesRef->observe(DataEventType::childAdded, [weak = weak_from_this()](const DataSnapshot& snapshot) {
        auto self = weak.lock();
        if (!self) return;
        self->messages.emplace_back(snapshot);
        // Told in a later turn, so every event of this turn is appended first.
        platform::runtime::DispatchQueue::main().async([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->delegate.lock()) delegate->messageReceived();
        });
    });
    // A message leaves the conversation when the database takes back a write it refused: the
    // screen shows what is stored, not what was only tried.
    removalListener_ =
        messagesRef->observe(DataEventType::childRemoved, [weak = weak_from_this()](const DataSnapshot& snapshot) {
            auto self = weak.lock();
            if (!self || !self->forget(snapshot.key())) return;
            platform::runtime::DispatchQueue::main().async([weak] {
                auto self = weak.lock();
                if (!self) return;
                if (auto delegate = self->delegate.lock()) delegate->reloadMessages();
            });
        });
}

bool ChatDataManager::forget(const std::string& key) {
    auto it = std::find_if(messages.begin(), messages.end(), [&](const Message& m) { return m.key == key; });
    if (it == messages.end()) return false;
    messages.erase(it);
    return true;
}

void ChatDataManager::sendMessage(const std::string& text) {
    if (!messagesRef) {
        consoleLog("Message not sent, no chat for ids: ", senderId + ", " + receiverId);
        return;
    }
    Message outgoing(senderId, receiverId, text, "", MessageType::text, "", unixTimeStamp(), 0, false);
    auto ref = messagesRef->childByAutoId();
    nlohmann::json record = outgoing.toAnyObject();
    const double timeStamp = record["timestamp"].get<double>();
    const bool mayPush = isUsableNodeKey(receiverId);
    if (mayPush) notificationRefOnOff = root_.child(FirebaseNode::notification).child(receiverId);
    // The recent-chat entries tell the message as the last one of the conversation, and the
    // push announces it, so both wait until the message is stored: a refused message leaves
    // both entries as they were and reaches nobody's lock screen. Both go out also when the
    // screen has closed meanwhile (the helper is held here, the data manager only weakly; the
    // push depends only on the partner's settings, read once the message is stored).
    ref.setValue(record, [weak = weak_from_this(), helper = recentHelper, key = ref.key(), outgoing, timeStamp,
                          age = age, distance = distance, favourite = favourite,
                          settingsRef = mayPush ? notificationRefOnOff : std::nullopt, root = root_](
                             const std::optional<platform::database::DatabaseError>& error,
                             const platform::database::DatabaseReference&) {
        if (!error) {
            helper->updateChatList(outgoing, timeStamp, age, distance, favourite);
            if (settingsRef) pushIfAllowed(*settingsRef, root, outgoing);
            return;
        }
        consoleLog("Message not sent: ", error->message);
        auto self = weak.lock();
        if (!self) return;
        self->forget(key);
        if (auto delegate = self->delegate.lock()) delegate->messageNotSent(outgoing.message);
    });
    consoleLog("message ref.. ", ref.description());
    if (mayPush) consoleLog("notificationRefOnOff ", notificationRefOnOff->description());
}

}  // namespace norvanta
