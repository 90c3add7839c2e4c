/*
 * Maps each link to its text and back. rawValue joins a deployment setting with a fixed path where
 * there is one, and LinkFromRawValue builds the texts again and compares them, so both directions
 * follow the current settings.
 */
#include "app/backend/Link.hpp"

#include <array>

#include "platform/foundation/DeploymentSettings.hpp"

namespace norvanta {

namespace {
using platform::foundation::DeploymentSettings;

// A setting's link with exactly one "/" at its end, so that paths can follow it directly.
std::string folderLink(const std::string& key) {
    std::string link = DeploymentSettings::current().value(key);
    while (!link.empty() && link.back() == '/') link.pop_back();
    // A setting of "x//" gives "x/", and so does "x"; an empty setting gives "/".
    return link + "/";
}
}  // namespace

std::string rawValue(Link link) {
    switch (link) {
        case Link::appStore: return "";
        case Link::baseURL: return folderLink("backendBaseLink") + "app/backend/app/users/";
        case Link::imageBaseURL: return folderLink("backendBaseLink") + "app/backend/uploads/";
        case Link::firebaseDatabase: return DeploymentSettings::current().value("firebaseDatabaseLink");
        case Link::firebaseStorage: return DeploymentSettings::current().value("firebaseStorageLink");
        case Link::termsOfUse: return folderLink("webSiteLink") + "legal/termsofuse.html";
        case Link::privacypolicy: return folderLink("webSiteLink") + "legal/privacypolicy.html";
        case Link::appStoreLink: return DeploymentSettings::current().value("iOSAppLink");
        case Link::helpUrl: return folderLink("webSiteLink") + "help";
    }
    return "";
}

std::optional<Link> LinkFromRawValue(std::string_view raw) {
    // A new enumerator must be added here as well, or its text is never found. When two links have
    // the same text, the earlier one in this list is returned.
    static constexpr std::array kAll = {Link::appStore,     Link::baseURL,       Link::imageBaseURL,
                                        Link::firebaseDatabase, Link::firebaseStorage, Link::termsOfUse,
                                        Link::privacypolicy, Link::appStoreLink,  Link::helpUrl};
    for (Link link : kAll)
        if (rawValue(link) == raw) return link;
    return std::nullopt;
}

}  // namespace norvanta
