#pragma once
// The application's fixed links. Schemes and hosts belong to the deployment: the back end's
// from the setting "backendBaseLink", the product web site's from "webSiteLink"; the paths
// below them are fixed here.
#include <optional>
#include <string>
#include <string_view>

namespace norvanta {

enum class Link {
    appStore,          // "" (nobody reads it)
    baseURL,           // the back end's base link, ending with "/"
    imageBaseURL,      // the back end's upload folder (nobody reads it)
    firebaseDatabase,  // the realtime database's link (nobody reads it)
    firebaseStorage,   // a cloud-storage bucket (nobody reads it)
    termsOfUse,        // web site, "legal/termsofuse.html"
    privacypolicy,     // web site, "legal/privacypolicy.html"
    appStoreLink,      // the store's rating page (nobody reads it)
    helpUrl,           // web site, "help"
};

// The link's text, read from the deployment settings at each call.
std::string rawValue(Link link);
std::optional<Link> LinkFromRawValue(std::string_view raw);

}  // namespace norvanta
