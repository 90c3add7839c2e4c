#pragma once
#include <optional>
#include <string>
#include <utility>

namespace platform::services {

// The account a Google sign-in produced, with its profile.
struct GoogleUser {
    GoogleUser() = default;
    GoogleUser(std::string userID, std::optional<std::string> name, std::string email, bool hasImage = false,
               std::string imageLink = {})
        : userID(std::move(userID)),
          name(std::move(name)),
          email(std::move(email)),
          hasImage(hasImage),
          imageLink(std::move(imageLink)) {}

    std::string userID;
    std::optional<std::string> name;  // absent when the profile has no name
    std::string email;
    bool hasImage = false;
    std::string imageLink;  // the picture's base link, when hasImage

    // The picture link at a square dimension in pixels; absent without a picture.
    std::optional<std::string> imageURL(unsigned dimension) const;
};

}  // namespace platform::services
