/*
 * Looks up named settings in three layers: values set in memory win over environment variables,
 * which win over settings files. One table of keys and kinds drives the checks, the messages and
 * the list of names. Loading and checking collect problems as texts instead of throwing, and
 * problems() hands them out together with those found in the environment. The overrides, file
 * values and file problems are shared between threads under mutex_; the environment is read at the
 * time of each call.
 */
#include "platform/foundation/DeploymentSettings.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/DataFolder.hpp"

namespace platform::foundation {

namespace {

// Each kind needs a test in takes() and a wording in whatItTakes(); a new one has to be added to
// both.
enum class Kind {
    text,          // any text (identifiers, secrets, store links shown to people)
    link,          // a service link the application connects to
    optionalLink,  // the same, or empty for none
    seconds,       // a number of seconds greater than 0
    bytes,         // a whole number of bytes greater than 0
};

// One row is all a new setting needs: its environment variable, checks and place in the messages
// follow from it.
struct Key {
    const char* name;
    Kind kind;
};

// In the order the README lists them.
constexpr Key kKeys[] = {
    {"backendBaseLink", Kind::link},
    {"webSiteLink", Kind::link},
    {"requestTimeoutSeconds", Kind::seconds},
    {"maxReplyBytes", Kind::bytes},
    {"databaseLink", Kind::optionalLink},
    {"pushRelayLink", Kind::optionalLink},
    {"databaseSecret", Kind::text},
    {"pushRelaySecret", Kind::text},
    {"adMobAppID", Kind::text},
    {"bannerAdUnit", Kind::text},
    {"BannerTestDevice", Kind::text},
    {"GMSPlacesKey", Kind::text},
    {"googleApicKey", Kind::text},
    {"ClientID", Kind::text},
    {"oneSignalID", Kind::text},
    {"iOSAppLink", Kind::text},
    {"androidAppLink", Kind::text},
    {"firebaseDatabaseLink", Kind::text},
    {"firebaseStorageLink", Kind::text},
};

// The largest reply limit a request takes (URLSessionConfiguration keeps it in a size_t and
// ignores anything from 10^15 on).
constexpr const char* kMaxBytesText = "999999999999999";

// Names must match exactly, including case. The pointer leads into the constant table, so it stays
// valid.
const Key* findKey(const std::string& name) {
    for (const auto& key : kKeys)
        if (name == key.name) return &key;
    return nullptr;
}

// "databaseLink" becomes "NORVANTA_DATABASELINK". Case is lost, so two keys that differ only in
// case would share a variable. The unsigned char matters because toupper() is undefined for
// negative values.
std::string environmentName(const std::string& key) {
    std::string name = "NORVANTA_" + key;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
}

// "http://" or "https://", a host, an optional port, then anything without spaces.
bool isServiceLink(const std::string& text) {
    std::string_view rest(text);
    if (rest.rfind("http://", 0) == 0)
        rest.remove_prefix(7);
    else if (rest.rfind("https://", 0) == 0)
        rest.remove_prefix(8);
    else
        return false;
    // Refuses spaces, control characters and DEL anywhere after the scheme.
    if (std::any_of(rest.begin(), rest.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) return false;
    auto hostEnd = rest.find_first_of(":/?#");
    if (hostEnd == 0 || rest.empty()) return false;
    if (hostEnd != std::string_view::npos && rest[hostEnd] == ':') {
        auto port = rest.substr(hostEnd + 1, rest.find_first_of("/?#", hostEnd) - hostEnd - 1);
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check refuses "80a", where from_chars() would stop after 80 and report success.
        if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return false;
    }
    return true;
}

bool isPositiveNumber(const std::string& text) {
    double value = 0;
    // from_chars() ignores the locale, so the decimal sign is a point everywhere. It stops at the
    // first character that does not fit, so the end check refuses "30s"; it also accepts "inf" and
    // "nan", which isfinite() turns down.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) && value > 0;
}

bool isByteCount(const std::string& text) {
    const std::string_view largest(kMaxBytesText);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    // Compared as text, so no number can overflow: leading zeros go, then fewer digits means
    // smaller, and equal lengths compare digit by digit. "007" becomes "7" and passes; "000"
    // becomes empty and is refused, as 0 is not allowed.
    auto digits = std::string_view(text).substr(std::min(text.find_first_not_of('0'), text.size()));
    return !digits.empty() && (digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest));
}

std::string whatItTakes(Kind kind) {
    switch (kind) {
    case Kind::text: return "a text";
    case Kind::link: return "an http:// or https:// link with a host, for example http://127.0.0.1:8080/api/";
    case Kind::optionalLink:
        return "an http:// or https:// link with a host, for example http://127.0.0.1:9000, or nothing for none";
    case Kind::seconds: return "a number of seconds greater than 0, for example 30 or 2.5";
    case Kind::bytes: return std::string("a whole number of bytes from 1 to ") + kMaxBytesText + ", for example 67108864";
    }
    return "";
}

bool takes(Kind kind, const std::string& value) {
    switch (kind) {
    case Kind::text: return true;
    case Kind::link: return isServiceLink(value);
    case Kind::optionalLink: return value.empty() || isServiceLink(value);
    case Kind::seconds: return isPositiveNumber(value);
    case Kind::bytes: return isByteCount(value);
    }
    return false;
}

std::string quoted(const std::string& text) {
    // Written as a JSON string, so quotes and line breaks in a bad value appear escaped in the
    // message. Bytes that are not UTF-8 are replaced; the default handling would throw.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

DeploymentSettings& DeploymentSettings::current() {
    // Built on the first call, which therefore reads the settings files; C++ lets one thread do it
    // while others wait.
    static DeploymentSettings settings;
    return settings;
}

// The order matters: loadFile() overwrites keys it already has, so the file named by the
// environment wins over the bundled one.
DeploymentSettings::DeploymentSettings() {
    if (auto file = Bundle::main().pathForResource("settings", "json")) loadFile(file->string());
    if (const char* extra = std::getenv("NORVANTA_SETTINGS"); extra && *extra) loadFile(extra);
}

// True means that the file held a JSON object, even if some of its settings were refused; those
// are told by problems().
bool DeploymentSettings::loadFile(const std::string& path) {
    std::vector<std::string> problems;
    auto problem = [&](const std::string& what) { problems.push_back("settings file " + path + ": " + what); };
    auto text = readWholeFile(path);
    if (!text) problem(std::string("cannot be read (") + std::strerror(errno) + ")");
    // With exceptions off, broken JSON gives a discarded value, which is not an object and so
    // falls under the same message as a list or a number.
    auto parsed = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (text && !parsed.is_object()) problem("is not a JSON object of settings ({\"KEY\": \"VALUE\", ...})");
    // Taken after reading and parsing, so lookups on other threads do not wait for the disk.
    std::lock_guard lock(mutex_);
    if (parsed.is_object()) {
        for (auto it = parsed.begin(); it != parsed.end(); ++it) {
            if (!it.value().is_string()) {
                // For an unknown key refusal() always has an answer, so it can be dereferenced.
                // For a known one the type is named: an unquoted 30 gives "not a JSON number".
                problem(findKey(it.key()) ? it.key() + " takes a text (in quotes), not a JSON " + it.value().type_name()
                                          : *refusal(it.key(), ""));
                continue;
            }
            const auto& value = it.value().get_ref<const std::string&>();
            if (auto why = refusal(it.key(), value)) problem(*why);
            // A value with a problem is recorded as well, so find() returns it; whoever needs
            // valid settings has to ask problems().
            fromFiles_[it.key()] = value;
        }
    }
    fileProblems_.insert(fileProblems_.end(), problems.begin(), problems.end());
    return parsed.is_object();
}

// Uses no member data and takes no lock, which lets loadFile() call it while holding mutex_.
std::optional<std::string> DeploymentSettings::refusal(const std::string& key, const std::string& value) {
    const Key* known = findKey(key);
    if (!known) {
        std::string list;
        for (const auto& k : kKeys) list += (list.empty() ? "" : ", ") + std::string(k.name);
        return "unknown setting " + quoted(key) + " (the settings are " + list + ")";
    }
    if (takes(known->kind, value)) return std::nullopt;
    return key + " takes " + whatItTakes(known->kind) + ", not " + quoted(value);
}

std::vector<std::string> DeploymentSettings::keys() {
    std::vector<std::string> names;
    for (const auto& key : kKeys) names.emplace_back(key.name);
    return names;
}

std::vector<std::string> DeploymentSettings::problems() const {
    std::vector<std::string> found;
    {
        std::lock_guard lock(mutex_);
        found = fileProblems_;
    }
    // Only variables that belong to a known key are looked at, and values from set() are not
    // checked. A variable that is set but empty is checked too: it suits a text or an optional
    // link, but not a number.
    for (const auto& key : kKeys) {
        auto name = environmentName(key.name);
        const char* value = std::getenv(name.c_str());
        if (!value) continue;
        if (auto why = refusal(key.name, value)) found.push_back("environment variable " + name + ": " + *why);
    }
    return found;
}

std::optional<std::string> DeploymentSettings::find(const std::string& key) const {
    {
        std::lock_guard lock(mutex_);
        if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
    }
    // An environment variable set to the empty text still counts and hides the file's value. The
    // mutex is released meanwhile, as it guards only the maps.
    if (const char* v = std::getenv(environmentName(key).c_str())) return std::string(v);
    std::lock_guard lock(mutex_);
    if (auto it = fromFiles_.find(key); it != fromFiles_.end()) return it->second;
    return std::nullopt;
}

std::string DeploymentSettings::value(const std::string& key, const std::string& fallback) const {
    // The fallback is for a key that no layer has; an empty value that was set is returned as it
    // is.
    return find(key).value_or(fallback);
}

void DeploymentSettings::set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    // Takes effect from the next lookup and replaces an earlier override. The value is stored
    // without a check.
    overrides_[key] = value;
}

}  // namespace platform::foundation
