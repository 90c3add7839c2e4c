#pragma once
// The back end's endpoint names, the request methods, and the one check every id that goes
// into a request path passes.
#include <optional>
#include <string>
#include <string_view>

namespace norvanta {

enum class ApiHTTPMethod { GET, POST };

std::string_view rawValue(ApiHTTPMethod method);
std::optional<ApiHTTPMethod> ApiHTTPMethodFromRawValue(std::string_view raw);

// Endpoint names, appended to the base link.
struct API {
    static constexpr const char* login = "login";
    static constexpr const char* register_ = "register";
    static constexpr const char* forgotPassword = "forgot_password";
    static constexpr const char* changePassword = "change_password";
    static constexpr const char* saveUserProfile = "update";
    static constexpr const char* fetchUserProfile = "get_profile";
    static constexpr const char* zoriZodPartner = "all_users";
    static constexpr const char* createFavUser = "create_user_favourite";
    static constexpr const char* getFavUser = "get_user_favourite";
    static constexpr const char* setUserProfile = "userprofile";
    static constexpr const char* deleteAccount = "deactivate";
    static constexpr const char* updateStatus = "statusUpdate";
    static constexpr const char* logout = "logout";
    // Link::baseURL and Link::imageBaseURL.
    static std::string baseURL();
    static std::string imageBaseURL();

    // The path of an endpoint that names a user ("all_users/42"): absent unless the id is a
    // back-end user id, so that no id can point a request somewhere else ("42/../logout").
    static std::optional<std::string> pathForUser(std::string_view endpoint, std::string_view userId);
};

// True for the back end's user ids: a non-empty run of ASCII digits. Only such an id is
// stored as the signed-in user, put into a request path or used as a database key.
bool isBackendUserId(std::string_view id);

}  // namespace norvanta
