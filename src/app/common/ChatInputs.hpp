#pragma once
// What the screen that opens the chat ("chatVC" in "TabBar") sets before showing it, on the
// profile route: the partner page and the chat push make the screen by its identifier and set
// these without knowing the chat screen itself. The list route's recent-chat entry (`receiver`)
// is the chat screen's own, set by its own list. Main thread only.
#include <memory>
#include <string>

namespace norvanta {

class User;

class ChatInputs {
public:
    virtual ~ChatInputs() = default;

    bool openUserDetail = false;    // the header's tap opens the partner's page, not back
    bool deleteUser = false;        // check that the partner's account still exists
    bool fevMarkChk = false;        // the signed-in user has marked the partner
    bool isFavByOther = false;      // the partner has marked the signed-in user
    bool userProfileExist = false;  // userProfile is set
    std::shared_ptr<User> userProfile;
    bool isFromChat = false;        // the list route
    std::string lastSeenUserID;
};

}  // namespace norvanta
