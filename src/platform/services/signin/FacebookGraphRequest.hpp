#pragma once
// A request to the Facebook Graph API, as the application makes it: a path, parameters, the
// access token, the method and the API version. The stand-in answers from replies the service
// side gives (tests, the executable's commands): a profile dictionary, a reply without one,
// or an error. The completion runs once, on the main queue, never inside start().
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// One answer of the Graph service.
struct FacebookGraphReply {
    enum class Kind { dictionary, noDictionary, error };
    Kind kind = Kind::noDictionary;
    nlohmann::json dictionary;  // Kind::dictionary
    std::string errorDescription;  // Kind::error

    static FacebookGraphReply profile(nlohmann::json dictionary);
    static FacebookGraphReply empty();
    static FacebookGraphReply failed(std::string description);
};

// A request as the service received it (the token itself is not kept).
struct FacebookGraphRecord {
    std::string graphPath;
    std::map<std::string, std::string> parameters;
    std::string httpMethod;
    bool hadToken = false;
};

// The service's side: answers and what was asked.
class FacebookGraphService {
public:
    // Answers the oldest request waiting for one, or, when none waits, is kept for the next.
    static void answer(FacebookGraphReply reply);
    static std::size_t waitingCount();
    static std::vector<FacebookGraphRecord> requests();
    static void reset();
};

}  // namespace platform::services
