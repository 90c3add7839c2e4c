#pragma once
// The chat tab's first screen: the signed-in user's conversations, newest first, kept current
// by two observers on RecentChatUserList/<me> (new entries, changed entries). An entry shows
// only while its partner's user record exists; an entry without a partner id never shows.
// Loading also checks that the signed-in user's own account still exists, loads the back
// end's user list once (the chat screen gets the partner's profile from it) and places the
// banner. A tapped row opens the chat screen on its list route once the partner's favourite
// mark on the signed-in user has been read.
//
// The observers belong to the screen and go with it; every reply reaches the screen through a
// weak handle. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/TabBarControllerDelegate.hpp"
#include "app/realtime/ChatUser.hpp"
#include "platform/database/DatabaseReference.hpp"
#include "platform/database/DatabaseTypes.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/ViewController.hpp"

namespace norvanta {

class User;
class ZoriZodDataManager;

class ChatListVC : public platform::ui::ViewController,
                   public platform::ui::TableViewDataSource,
                   public platform::ui::TableViewDelegate,
                   public TabBarDelegateHolder {
public:
    ChatListVC();
    ~ChatListVC() override;
    std::string className() const override { return "ChatListVC"; }

    // The rows, newest first; at most one per partner.
    std::vector<ChatUser> userProfile;
    // Outlets.
    std::shared_ptr<platform::ui::View> bannerHeader;
    std::shared_ptr<platform::ui::TableView> tablview;
    // RecentChatUserList/<me>, carrying the child-added and the child-changed observer.
    std::optional<platform::database::DatabaseReference> chatListRef;
    std::optional<platform::database::DatabaseReference> chatListChangedRef;
    // The back end's users, once received (none before, or when offline at load).
    std::optional<std::vector<std::shared_ptr<User>>> userProfileDetail;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAt(platform::ui::TableView&,
                                                              platform::ui::IndexPath indexPath) override;
    void didSelectRowAt(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;

    virtual void prepareItemsForPresentation();
    virtual void setupRefrences();
    virtual void setUpChatListObserver();
    virtual void sortOthersUsersByTime();
    void internetConnection();
    void userExist();
    void getAllUsers();

private:
    std::shared_ptr<ChatListVC> self();
    // A child-added (`added`) or child-changed entry arrived.
    void entryArrived(const platform::database::DataSnapshot& snapshot, bool added);
    void insert(const ChatUser& entry);
    void remove(const std::string& partner);

    std::shared_ptr<ZoriZodDataManager> dataManager;
    platform::database::DatabaseHandle addedHandle_;
    platform::database::DatabaseHandle changedHandle_;
};

}  // namespace norvanta
