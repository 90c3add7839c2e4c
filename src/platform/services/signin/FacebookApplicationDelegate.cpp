/*
 * Records launches and opened links, and tells the caller whether a link has the form of a
 * Facebook callback. One shared instance holds the count and the list, both guarded by its mutex.
 * The answer from open() depends on the link's scheme alone, not on earlier launches or links.
 */
#include "platform/services/signin/FacebookApplicationDelegate.hpp"

#include <cctype>

#include "platform/runtime/CallTrace.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"
#include "platform/services/signin/LinkScheme.hpp"

namespace platform::services {

FacebookApplicationDelegate& FacebookApplicationDelegate::sharedInstance() {
    static FacebookApplicationDelegate instance;
    return instance;
}

bool FacebookApplicationDelegate::didFinishLaunching(const nlohmann::json& launchOptions) {
    (void)launchOptions;
    runtime::traceCall("facebook.didFinishLaunching");
    std::lock_guard lock(mutex_);
    ++launches_;
    return true;
}

bool FacebookApplicationDelegate::open(const std::string& url, const std::optional<std::string>& sourceApplication,
                                       const nlohmann::json& annotation) {
    (void)sourceApplication;
    (void)annotation;
    runtime::traceCall("facebook.openURL");
    {
        std::lock_guard lock(mutex_);
        // Recorded before the scheme is checked, so the list also holds links that open() then
        // refuses.
        links_.push_back(url);
    }
    std::string scheme = linkScheme(url);
    // Needs at least one character after "fb", and the loop accepts only digits there: "fb123"
    // passes, while "fb" and "fb12a" are refused.
    if (scheme.size() <= 2 || scheme.compare(0, 2, "fb") != 0) return false;
    for (std::size_t i = 2; i < scheme.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(scheme[i]))) return false;
    return true;
}

void FacebookApplicationDelegate::resetForTesting() {
    std::lock_guard lock(mutex_);
    launches_ = 0;
    links_.clear();
}

int FacebookApplicationDelegate::launchCountForTesting() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

std::vector<std::string> FacebookApplicationDelegate::handedLinksForTesting() const {
    std::lock_guard lock(mutex_);
    return links_;
}

}  // namespace platform::services
