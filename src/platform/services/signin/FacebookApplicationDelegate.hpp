#pragma once
// The Facebook service's application hooks: it is told about the launch and is handed the
// links that opened the application, so that a login begun in the browser or the Facebook
// application can complete. Its callback links use the scheme "fb" followed by the Facebook
// application's number. Safe from any queue.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::services {

class FacebookApplicationDelegate {
public:
    static FacebookApplicationDelegate& sharedInstance();

    // The launch hand-over; the answer says whether the service wants the launch link.
    bool didFinishLaunching(const nlohmann::json& launchOptions);
    // True when the link is one of the service's callback links.
    bool open(const std::string& url, const std::optional<std::string>& sourceApplication,
              const nlohmann::json& annotation);

    // Test hooks: launches handed over, links handed over.
    int launchCountForTesting() const;
    std::vector<std::string> handedLinksForTesting() const;
    // Test hook: as on a fresh launch, nothing handed over yet.
    void resetForTesting();

private:
    FacebookApplicationDelegate() = default;
    mutable std::mutex mutex_;
    int launches_ = 0;
    std::vector<std::string> links_;
};

}  // namespace platform::services
