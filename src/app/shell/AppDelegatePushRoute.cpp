// The notification centre's two handlers and the chat that an opened chat push shows.
#include <nlohmann/json.hpp>

#include "app/backend/User.hpp"
#include "app/backend/ZoriZodDataManager.hpp"
#include "app/chat/ChatPartners.hpp"
#include "app/chat/ChatViewController.hpp"
#include "app/chat/PartnerReads.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/PushRouting.hpp"
#include "app/common/YBHud.hpp"
#include "app/realtime/FavouriteMark.hpp"
#include "app/realtime/FirebaseNode.hpp"
#include "app/shell/AppDelegate.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Window.hpp"

namespace norvanta {

namespace services = platform::services;
using platform::runtime::consoleLog;

namespace {
// "custom" → "a" → "postID" as text, when every step is there with its type.
std::optional<std::string> senderOf(const nlohmann::json& userInfo) {
    // The pointer walks down the payload without copying it, and each level must be an object
    // before it is searched. For example {"custom":{"a":{"postID":"42"}}} gives "42", while a
    // missing key or a "custom" that is plain text gives nothing.
    const nlohmann::json* node = &userInfo;
    for (const char* key : {"custom", "a", "postID"}) {
        if (!node->is_object()) return std::nullopt;
        auto it = node->find(key);
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    // A numeric id such as 42 ends here as absent, because get<std::string> throws on a value that
    // is not a string.
    if (!node->is_string()) return std::nullopt;
    return node->get<std::string>();
}
}  // namespace

void AppDelegate::willPresent(services::UserNotificationCenter&, const services::UserNotification& notification,
                              std::function<void(unsigned options)> completionHandler) {
    consoleLog("willPresent notification : ", notification.body);
    completionHandler(services::presentationAlert | services::presentationSound | services::presentationBadge);
}

// A chat is opened only when "aps" is an object, the sender's id is text and "alert" is an object
// too. A payload that misses one of these is logged and otherwise leaves the screen alone.
void AppDelegate::didReceive(services::UserNotificationCenter&, const services::NotificationResponse& response,
                             std::function<void()> completionHandler) {
    const nlohmann::json& userInfo = response.notification.userInfo;
    // The replace handler substitutes invalid UTF-8 in the payload, where the default dump would
    // throw.
    consoleLog("didReceive Response : ", userInfo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    auto aps = userInfo.is_object() ? userInfo.find("aps") : userInfo.end();
    if (userInfo.is_object() && aps != userInfo.end() && aps->is_object()) {
        if (auto sender = senderOf(userInfo)) {
            // The sender is stored before the alert is looked at, so a push whose alert is plain
            // text still replaces recevierId although no chat opens.
            recevierId = *sender;
            auto alert = aps->find("alert");
            if (alert != aps->end() && alert->is_object()) getAllUsers();
        }
    }
    // Reached on each path through the tests above. It does not wait for the chat, since
    // getAllUsers only starts the loading and the screen changes in a later main-queue task.
    completionHandler();
}

void AppDelegate::getAllUsers() {
    const auto me = LoginDefaults().userId();
    // Without a stored user id there is nobody to load the list for, so no overlay is put up
    // either.
    if (!me) return;
    auto overlay = showHUD();
    auto weak = weak_from_this();
    dataManagerChat_->fetchallUsers(*me, "", [weak, overlay](bool, const std::string&) {
        platform::runtime::DispatchQueue::main().async([weak, overlay] {
            // The overlay goes first, ahead of the early returns below, so none of them can leave
            // it on the screen.
            if (overlay) overlay->dismiss();
            auto self = weak.lock();
            if (!self) return;
            // The rows are the main queue's, so they are written out here rather than on the
            // reply's queue.
            self->dataManagerChat_->logUserData();
            self->userProfileDetail = receivedUsers(*self->dataManagerChat_);
            // recevierId is read when the list has arrived, not when it was requested, so a push
            // opened in between decides which partner is looked up.
            auto partner = findUser(*self->userProfileDetail, self->recevierId);
            if (!partner) {
                // No partner to open the chat with (a refused list, or a sender who is gone):
                // the current screen stays.
                consoleLog("Push sender not in the user list: ", self->recevierId);
                return;
            }
            auto stack = std::dynamic_pointer_cast<platform::ui::NavigationController>(
                NavigationHelper::shared().viewController(VCIdentifier::NavAppChat, StoryboardName::tabBar));
            auto chat = stack && !stack->viewControllers().empty()
                            ? std::dynamic_pointer_cast<ChatViewController>(stack->viewControllers().front())
                            : nullptr;
            // Leaves before the notification flag is set, so a storyboard without the expected
            // chat screen changes nothing.
            if (!chat) return;
            chat->userProfile = partner;
            chat->lastSeenUserID = partner->userId;
            chat->userProfileExist = true;
            setIsFromNotification(true);
            chat->openUserDetail = true;
            // The window gets the chat only once the stored mark has been read, so isFavByOther is
            // set before the screen becomes the root. The callback holds the stack and the chat,
            // which keeps both alive until then.
            readStoredText({FirebaseNode::favourite, LoginDefaults().userId().value_or(""), partner->userId, FavouriteMark::key},
                           [weak, stack, chat](const StoredText& mark) {
                               auto self = weak.lock();
                               if (!self || !self->window()) return;
                               if (mark.text == std::optional<std::string>(FavouriteMark::marked)) chat->isFavByOther = true;
                               self->window()->setRootViewController(stack);
                               self->window()->makeKeyAndVisible();
                           });
        });
    });
}

}  // namespace norvanta
