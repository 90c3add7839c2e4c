#pragma once
// A request to the Facebook Graph API, as the application makes it: a path, parameters, the
// access token, the method and the API version. The stand-in answers from replies the service
// side gives (FacebookGraphService: tests, the executable's commands): a profile dictionary,
// a reply without one, or an error. The completion runs once, on the main queue, never inside
// start().
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace platform::services {

class FacebookGraphRequest {
public:
    // result: the reply's dictionary value, absent when the reply had none or on error.
    // error: the error's description, absent on a reply.
    using Completion =
        std::function<void(const std::optional<nlohmann::json>& result, const std::optional<std::string>& error)>;

    FacebookGraphRequest(std::string graphPath, std::map<std::string, std::string> parameters,
                         std::optional<std::string> tokenString, std::string httpMethod = "GET",
                         std::string version = "");

    const std::string& graphPath() const { return graphPath_; }
    const std::map<std::string, std::string>& parameters() const { return parameters_; }

    // Sends the request. Without a token it fails with an error.
    void start(Completion completion);

private:
    std::string graphPath_;
    std::map<std::string, std::string> parameters_;
    std::optional<std::string> token_;
    std::string httpMethod_;
    std::string version_;
};

}  // namespace platform::services
