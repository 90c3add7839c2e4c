#pragma once
// The one-to-one chat. Opened on one of two routes: the list route (isFromChat, the partner is
// the recent-chat entry `receiver`) or the profile route (the partner is the user-list row
// `userProfile`; the partner page and the chat push open it so). Its opener sets the inputs
// below and then shows it; the screen reads them when its view loads.
//
// Loading fills the header from single reads (name, picture and last-seen line under the
// partner's privacy choices, favourite mark, online state), starts the conversation's data
// manager (whose messages are the table's rows), follows the keyboard with the input bar and,
// on the list route, checks that the partner's account still exists. While the screen shows,
// the signed-in user counts as reading this conversation: the partner's messages raise no
// unread count, and the own entry's count goes back to zero.
//
// Lifetime: the navigation stack owns the screen; its data manager, keyboard observer and
// reads hold it weakly, so a closed chat hears nothing more. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "app/common/ChatInputs.hpp"
#include "app/realtime/ChatDataManagerDelegate.hpp"
#include "app/realtime/ChatUser.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextView.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class Button;
class Control;
class ImageView;
class Label;
class LayoutConstraint;
}  // namespace platform::ui

namespace norvanta {

class ChatDataManager;
class ZoriZodDataManager;

class ChatViewController : public platform::ui::ViewController,
                           public ChatInputs,
                           public ChatDataManagerDelegate,
                           public platform::ui::TextViewDelegate,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate {
public:
    ChatViewController();
    ~ChatViewController() override;
    std::string className() const override { return "ChatViewController"; }

    // Inputs: those of ChatInputs, and on the list route the partner's recent-chat entry.
    std::optional<ChatUser> receiver;

    // Outlets.
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::ImageView> imgFav;
    std::shared_ptr<platform::ui::Button> btnSend;
    std::shared_ptr<platform::ui::Button> btnBack;
    std::shared_ptr<platform::ui::Label> lblOnline;
    std::shared_ptr<platform::ui::ImageView> imgOffline;
    std::shared_ptr<platform::ui::Label> lblDate;
    std::shared_ptr<platform::ui::TableView> tablview;
    std::shared_ptr<platform::ui::Label> lblDistance;
    std::shared_ptr<platform::ui::Label> lblName;
    std::shared_ptr<platform::ui::TextView> txtView;
    std::shared_ptr<platform::ui::ImageView> imgUser;
    std::shared_ptr<platform::ui::Button> gotoProfileBtn;
    std::shared_ptr<platform::ui::LayoutConstraint> actionBarBottom;

    // The open conversation (made while the view loads).
    const std::shared_ptr<ChatDataManager>& chatManager() const { return chatManager_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Conversation.
    void sendMessageAction(platform::ui::Control& sender);
    void backAction(platform::ui::Control& sender);
    void backFromView(platform::ui::Control& sender);
    void messageReceived() override;
    void reloadMessages() override;
    // A message the database refused: its bubble goes and an alert says it was not sent.
    void messageNotSent(const std::string& text) override;
    void keyboardNotification(const platform::foundation::Notification& notification);
    void textViewDidBeginEditing(platform::ui::TextView&) override;
    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAt(platform::ui::TableView&,
                                                              platform::ui::IndexPath indexPath) override;

    // Header (ChatViewControllerHeader.cpp).
    virtual void prepareItemsForPresentation();
    virtual void onlineStatusFromProfile();
    virtual void onlineStatusFromChat();
    virtual void isOnlineUser();

    virtual void regiterNotifications();

private:
    std::shared_ptr<ChatViewController> self();
    void initializeDataManager();
    void partnerAccountCheck();
    void scrollToLastMessage();
    // The partner of the route: id, age and distance texts.
    std::string partnerId() const;
    std::string partnerAge() const;
    std::string partnerDistance() const;
    // Header replies.
    void markArrived(bool marked);
    void pictureRuleArrived(const struct StoredText& status);
    void showPicture();
    void lastSeenArrived(const std::string& time, bool profileForm);
    void lastSeenRuleArrived(const std::string& rule);
    // Marks this conversation as being read (or not) by the signed-in user.
    void setReading(bool reading);

    std::shared_ptr<ChatDataManager> chatManager_;
    std::shared_ptr<ZoriZodDataManager> dataManager;
    platform::foundation::ObserverToken keyboardObserver_;
};

}  // namespace norvanta
