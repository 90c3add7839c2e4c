#pragma once
// What the screen that opens a partner's page ("DogDetail" in "TabBar") sets before pushing it:
// the grids and the chat make the page by its identifier and set these without knowing the
// page itself. Main thread only.
#include <memory>

namespace norvanta {

class User;

class PartnerPageInputs {
public:
    virtual ~PartnerPageInputs() = default;

    std::shared_ptr<User> userProfile;  // the opener's own row, not a copy
    bool isFav = false;                 // the partner has marked the signed-in user
};

}  // namespace norvanta
