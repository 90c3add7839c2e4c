/*
 * Plays the app's back end for development: accounts, sign-in, profiles, favourites and uploaded
 * pictures. attach() connects it to a FakeBackend; handle() then takes the mutex once per request
 * and picks an endpoint method by name, while get() serves pictures and a few fixed pages. An
 * endpoint that changes an account edits it in place, calls save() and answers through ok() or
 * refused(). With a data folder the whole store is rewritten on each save and read back by the
 * constructor; without one it lives in memory. payload() is an account as the app sees it,
 * record() as the data file holds it.
 */
#include "devbackend/DevBackend.hpp"

#include <crypt.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/Utf8Text.hpp"

namespace devbackend {

namespace {
using Json = nlohmann::json;

// Has no leading slash: get() puts one in front, and pictureLink() appends this to a host link
// that has to end in one.
constexpr const char* kUploads = "app/backend/uploads/";

// The status is the text "1" or "0", not a number; the reply to a profile update in saveProfile()
// is the exception.
Json ok(const std::string& message) { return {{"status", "1"}, {"message", message}}; }
Json refused(const std::string& message) { return {{"status", "0"}, {"message", message}}; }

// An absent key and a value of another type both give "", so callers test for empty and malformed
// requests raise no exception here.
std::string text(const Json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string lower(std::string value) {
    // The unsigned char parameter matters: tolower() is undefined for the negative values a plain
    // char can hold.
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value;
}

std::string percentDecoded(const std::string& value) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // In "a%40b" the digits 4 and 0 give 4 * 16 + 0 = 64, which is '@', and the two digits are
        // skipped. A '%' without two hex digits after it is copied as it stands, so "5%" stays
        // "5%".
        if (value[i] == '%' && i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
            out += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
            i += 2;
        } else {
            out += value[i];
        }
    }
    // A percent-escape may spell bytes that are no text; they are kept as U+FFFD.
    return platform::foundation::repairedUtf8(out);
}

// A picture's stored name as the back end makes it ("<id>-<n>.<type>"): anything else in an
// uploads link (a separator, a NUL, a dot-file) names no picture.
bool isPictureName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    // "7-3.png" passes, while "7/3.png" fails at the slash. get() joins the name to the uploads
    // folder, so a separator must not get through.
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
    return name.find("..") == std::string::npos;
}

// A salted hash in the system's crypt format; the salt comes from the system's random source.
std::string hashPassword(const std::string& password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // The null prefix and zero count leave the hash method and its cost to the library's defaults.
    if (!crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting)) return "";
    crypt_data data{};
    const char* hashed = crypt_rn(password.c_str(), setting, &data, sizeof data);
    // The library marks a failure with a string that starts with '*'. It becomes "" here, a stored
    // value that passwordMatches() accepts for no password.
    return hashed && hashed[0] != '*' ? std::string(hashed) : std::string();
}

bool passwordMatches(const std::string& password, const std::string& stored) {
    // Accounts made through another sign-in service have no hash, so no password fits them, not
    // even an empty one.
    if (stored.empty()) return false;
    crypt_data data{};
    // The stored hash serves as the setting: it carries the method and salt, so the right password
    // yields the same string again.
    const char* hashed = crypt_rn(password.c_str(), stored.c_str(), &data, sizeof data);
    if (!hashed || std::strlen(hashed) != stored.size()) return false;
    unsigned char difference = 0;
    // Collects the differences of all bytes instead of stopping at the first, so the time taken
    // does not tell how much of the hash agreed.
    for (std::size_t i = 0; i < stored.size(); ++i) difference |= static_cast<unsigned char>(hashed[i] ^ stored[i]);
    return difference == 0;
}

std::string freshToken() {
    std::random_device device;
    std::string token;
    // Room for eight hex digits and the terminating NUL. Six rounds of 32 random bits make a token
    // of 48 characters.
    char digits[9];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(digits, sizeof digits, "%08x", device());
        token += digits;
    }
    return token;
}

std::int64_t nowMillis() {
    using namespace std::chrono;
    // Cut to whole seconds before scaling, so the result ends in 000: 1.9 seconds after the epoch
    // gives 1000.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() * 1000;
}

double kilometres(double lat1, double lon1, double lat2, double lon2) {
    // Great-circle distance by the haversine formula, with latitudes and longitudes in degrees.
    // One degree of latitude comes to 6371 * pi / 180, about 111.2 km.
    constexpr double kRadius = 6371.0, kDegree = M_PI / 180.0;
    double dLat = (lat2 - lat1) * kDegree, dLon = (lon2 - lon1) * kDegree;
    double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(lat1 * kDegree) * std::cos(lat2 * kDegree) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for opposite points of the globe, where asin() would
    // give NaN.
    return 2 * kRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

std::optional<double> number(const std::string& value) {
    try {
        std::size_t used = 0;
        double n = std::stod(value, &used);
        // The whole text has to be a finite number: "52.5" passes, "52.5N" stops after four of
        // five characters, and "inf" and "nan" parse but are refused. Empty or out-of-range text
        // makes stod() throw and ends as no value too.
        if (used == value.size() && std::isfinite(n)) return n;
    } catch (...) {
    }
    return std::nullopt;
}

// Only pictures the back end can serve back as what they claim to be.
std::optional<std::string> pictureType(const std::string& bytes) {
    // rfind() with position 0 tests the start alone. The type comes from the leading bytes, so an
    // upload's file name has no say in it.
    if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return "png";
    if (bytes.rfind("\xff\xd8\xff", 0) == 0) return "jpg";
    return std::nullopt;
}

std::string page(const std::string& title) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" +
           title + "</h1><p>Norvanta development server.</p></body></html>";
}
}  // namespace

DevBackend::DevBackend(std::optional<std::filesystem::path> dataFolder) : folder_(std::move(dataFolder)) {
    // The uploads folder has to exist before the first picture is written. load() needs folder_
    // and takes no lock, as no other thread can know the object yet.
    if (folder_) {
        std::filesystem::create_directories(*folder_ / "uploads");
        load();
    }
}

// Waits until a request that holds the mutex has let go of it before the members are destroyed.
DevBackend::~DevBackend() { std::lock_guard lock(mutex_); }

void DevBackend::attach(FakeBackend& server) {
    // Picture links name the server's own listening address, never what a client put in its
    // Host header (which would hand other users links to wherever that client chose).
    server.setHandler([this, &server](const RecordedRequest& request) { return handle(request, server.hostLink()); });
    // Both handlers keep a plain pointer to this object, so it has to outlive the server's use of
    // them.
    server.setGetHandler([this](const std::string& path) { return get(path); });
}

ScriptedReply DevBackend::handle(const RecordedRequest& request, const std::string& host) {
    // A multipart request leaves the body an empty object; saveProfile() reads the parts
    // themselves, and the other endpoints then find their fields missing.
    Json body = request.parts.empty() ? request.json() : Json::object();
    if (request.parts.empty() && !body.is_object()) return ScriptedReply::json(refused("Invalid request"), 400);
    const std::string& endpoint = request.endpoint;
    // Held for the whole endpoint, because the endpoint methods work with pointers into accounts_
    // and take no lock themselves. They must not call addUser(), storedAccount() or
    // accountCount(), which lock it again.
    std::lock_guard lock(mutex_);
    Json reply;
    if (endpoint == "login") reply = login(body, host);
    else if (endpoint == "register") reply = registerAccount(body);
    else if (endpoint == "forgot_password") reply = forgotPassword(body);
    else if (endpoint == "change_password") reply = changePassword(body);
    else if (endpoint == "get_profile") reply = profile(body, host);
    else if (endpoint == "userprofile") reply = saveProfile(request, true, host);
    else if (endpoint == "update") reply = saveProfile(request, false, host);
    else if (endpoint == "all_users") reply = users(request.rest, body, false, host);
    else if (endpoint == "get_user_favourite") reply = users(request.rest, body, true, host);
    else if (endpoint == "create_user_favourite") reply = createFavourite(body);
    else if (endpoint == "deactivate") reply = deactivate(body);
    else if (endpoint == "statusUpdate") reply = statusUpdate(body, host);
    else if (endpoint == "logout") reply = logout(body);
    else return ScriptedReply::json(refused("Unknown endpoint"), 404);
    // A refusal by an endpoint travels as an ordinary reply, told apart by its "status" field; the
    // HTTP codes 400 and 404 are kept for a body that is no object and an unknown endpoint.
    return ScriptedReply::json(reply);
}

std::optional<ScriptedReply> DevBackend::get(const std::string& path) {
    const std::string uploads = std::string("/") + kUploads;
    if (path.rfind(uploads, 0) == 0) {
        std::string name = path.substr(uploads.size());
        if (!isPictureName(name)) return std::nullopt;
        std::optional<std::string> bytes;
        {
            // The lock covers just the lookup in memory. The file is read without it: uploads are
            // written atomically under a new name, so a reader finds a whole picture or none.
            std::lock_guard lock(mutex_);
            if (auto it = pictures_.find(name); it != pictures_.end()) bytes = it->second;
        }
        if (!bytes && folder_) bytes = platform::foundation::readWholeFile(*folder_ / "uploads" / name);
        if (!bytes) return std::nullopt;
        auto type = pictureType(*bytes);
        // saveProfile() stores nothing but PNG and JPEG, so what is not PNG is sent as JPEG.
        return ScriptedReply::text(*bytes, 200, type == "png" ? "image/png" : "image/jpeg");
    }
    if (path == "/legal/termsofuse.html") return ScriptedReply::text(page("Terms of use"), 200, "text/html");
    if (path == "/legal/privacypolicy.html") return ScriptedReply::text(page("Privacy policy"), 200, "text/html");
    if (path == "/help") return ScriptedReply::text(page("Help"), 200, "text/html");
    return std::nullopt;
}

// ---- endpoints (under mutex_) ----

Json DevBackend::login(const Json& body, const std::string& host) {
    Account* account = findByEmail(text(body, "email"));
    if (!account) return refused("Email does not exist.");
    if (account->activateStatus != "activate") return refused("Your account has been deactivated.");
    // Comes before the password check, which would fail for an empty hash: someone who joined
    // through "gmail" is told to use that instead of being told the password is wrong.
    if (account->passwordHash.empty()) return refused("Please sign in with " + account->registerType + ".");
    if (!passwordMatches(text(body, "password"), account->passwordHash)) return refused(kWrongPassword);
    account->status = "Online";
    save();
    Json user = payload(*account, host);
    user["userToken"] = freshToken();
    Json reply = ok("Login successfully");
    reply["user_data"] = Json::array({user});
    // A number here, but the text "true" or "false" in the reply of registerAccount(). Both stay
    // "new" until saveProfile() has completed the profile.
    reply["is_new_account"] = account->profileCompleted ? 0 : 1;
    return reply;
}

Json DevBackend::registerAccount(const Json& body) {
    std::string type = text(body, "register_type");
    std::string email = percentDecoded(text(body, "email"));
    if (email.find('@') == std::string::npos) return refused("Please enter a valid e-mail address.");
    Account* existing = findByEmail(email);
    if (type == "manual") {
        std::string password = text(body, "password");
        if (password.empty()) return refused("Password is required");
        // Finds deactivated accounts too, so their address stays taken.
        if (existing) return refused("Email already exists");
        Account& account = create(email);
        account.registerType = "manual";
        account.passwordHash = hashPassword(password);
        account.verifyStatus = "0";
        account.dogAddress = text(body, "dog_address");
        if (body.contains("latitude") && body["latitude"].is_number()) account.latitude = body["latitude"];
        if (body.contains("longitude") && body["longitude"].is_number()) account.longitude = body["longitude"];
        save();
        // No account state: the sign-up screen asks the user to confirm the address.
        return ok("Registered successfully. Please confirm your e-mail address.");
    }
    if (type != "facebook" && type != "gmail") return refused("Unknown register type");
    if (existing && existing->activateStatus != "activate") return refused("Your account has been deactivated.");
    // An account that exists but has no completed profile counts as new. A second "gmail" sign-in
    // before the profile is saved gets "Login successfully" together with is_new_account "true".
    bool isNew = !existing || !existing->profileCompleted;
    Account& account = existing ? *existing : create(email);
    // The service's name, picture and position fill a new account alone; a later sign-in must not
    // overwrite what the user has edited since.
    if (!existing) {
        account.registerType = type;
        account.verifyStatus = "1";
        account.name = text(body, "username");
        account.gender = text(body, "gender");
        account.age = text(body, "user_age");
        account.pictureLink = text(body, "profilePic");
        account.dogAddress = text(body, "dog_address");
        if (body.contains("latitude") && body["latitude"].is_number()) account.latitude = body["latitude"];
        if (body.contains("longitude") && body["longitude"].is_number()) account.longitude = body["longitude"];
    }
    account.status = "Online";
    save();
    Json reply = ok(existing ? "Login successfully" : "Registered successfully");
    reply["is_new_account"] = isNew ? "true" : "false";
    reply["user_id"] = account.id;
    reply["userToken"] = freshToken();
    return reply;
}

Json DevBackend::forgotPassword(const Json& body) {
    if (!findByEmail(text(body, "email"))) return refused("Email does not exist.");
    return ok("A link to reset your password has been sent to your e-mail address.");
}

Json DevBackend::changePassword(const Json& body) {
    Account* account = find(body);
    if (!account) return refused("User does not exist!");
    // An account without a password hash fails here whatever old password it sends, so it cannot
    // gain a password this way.
    if (!passwordMatches(text(body, "old_password"), account->passwordHash)) return refused("Incorrect password.");
    std::string fresh = text(body, "new_password");
    if (fresh.empty()) return refused("Password is required");
    account->passwordHash = hashPassword(fresh);
    save();
    return ok("Password changed successfully");
}

Json DevBackend::profile(const Json& body, const std::string& host) {
    Account* account = find(body);
    if (!account) return refused("User does not exist!");
    Json reply = ok("Profile");
    reply["data"] = Json::array({payload(*account, host)});
    return reply;
}

Json DevBackend::saveProfile(const RecordedRequest& request, bool registration, const std::string& host) {
    Json fields = Json::object();
    const RecordedPart* picture = nullptr;
    for (const auto& part : request.parts) {
        // A "profilePic" part without a file name counts as a text field, which nothing below
        // reads. With several files the last one wins.
        if (part.name == "profilePic" && !part.filename.empty()) picture = &part;
        // Form fields are text: bytes that are not UTF-8 are kept as U+FFFD, so the account
        // can still be written out and answered with.
        else fields[platform::foundation::repairedUtf8(part.name)] = platform::foundation::repairedUtf8(part.content);
    }
    Account* account = find(fields);
    if (!account) return refused("User does not exist!");
    // An absent field keeps the stored value, while one sent empty clears it. The conversion
    // cannot fail, since all values in fields were stored as strings above.
    auto take = [&](const char* key, std::string& into) {
        if (fields.contains(key)) into = fields[key].get<std::string>();
    };
    take("username", account->name);
    take("user_age", account->age);
    take("gender", account->gender);
    take("dogs_count", account->dogsCount);
    take("dog_name", account->dogName);
    take("about", account->about);
    take("dog_address", account->dogAddress);
    take("phone", account->phone);
    take("dogInfo", account->dogInfo);
    // The position changes as a pair: one missing or malformed coordinate leaves both as they
    // were, so a new latitude is not combined with an old longitude.
    if (auto lat = number(text(fields, "latitude")), lon = number(text(fields, "longitude")); lat && lon) {
        account->latitude = *lat;
        account->longitude = *lon;
    }
    if (picture) {
        auto type = pictureType(picture->content);
        if (!type) return refused("Upload failed: the picture is not a PNG or JPEG file");
        // Account "7" with counter 3 and a PNG gives "7-3.png", a form isPictureName() accepts.
        // The counter grows with each upload, so a new picture has a new link and does not replace
        // a file being read.
        std::string name = account->id + "-" + std::to_string(nextPicture_++) + "." + *type;
        if (folder_) {
            if (!platform::foundation::writeFileAtomically(*folder_ / "uploads" / name, picture->content))
                return refused("Upload failed");
        } else {
            pictures_[name] = picture->content;
        }
        account->picture = name;
        // The upload takes the place of the link that came with the sign-up; pictureLink() prefers
        // the upload in any case.
        account->pictureLink.clear();
    }
    account->profileCompleted = true;
    save();
    // The first save answers with status as the text "1", an update with the number 1; a client
    // has to read both forms.
    Json reply = registration ? ok("Profile saved successfully") : Json{{"status", 1}, {"message", "Profile updated successfully"}};
    reply["data"] = Json::array({payload(*account, host)});
    return reply;
}

Json DevBackend::users(const std::string& userId, const Json& body, bool favouritesOnly, const std::string& host) {
    auto it = accounts_.find(userId);
    // The id comes from the request's path, not its body, and a deactivated viewer is treated like
    // an unknown one.
    if (it == accounts_.end() || it->second.activateStatus != "activate")
        return refused(favouritesOnly ? "User does not exist" : "User does not exist!");
    const Account& viewer = it->second;
    std::string filter = lower(text(body, "filter"));
    std::vector<std::pair<double, const Account*>> rows;
    for (const auto& [id, other] : accounts_) {
        // Leaves out the viewer, deactivated accounts and those whose profile was not saved yet.
        if (id == viewer.id || other.activateStatus != "activate" || !other.profileCompleted) continue;
        // The filter is compared with the gender regardless of case; an empty one lets all
        // through.
        if (!filter.empty() && lower(other.gender) != filter) continue;
        if (favouritesOnly && !viewer.favourites.count(id)) continue;
        // The pointers into accounts_ hold until the reply is built, as the mutex is held and
        // nothing is inserted meanwhile.
        rows.emplace_back(kilometres(viewer.latitude, viewer.longitude, other.latitude, other.longitude), &other);
    }
    // Nearest first; accounts at equal distance keep their order in accounts_.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json data = Json::array();
    for (const auto& row : rows) data.push_back(payload(*row.second, host, &viewer));
    // An empty list is still a success with status "1"; just the message differs.
    Json reply = ok(data.empty() ? "Data not found" : "Users");
    reply["data"] = std::move(data);
    return reply;
}

Json DevBackend::createFavourite(const Json& body) {
    Account* account = find(body);
    Account* other = find(body, "favouriteId");
    // A missing "favouriteId" is read as "" and finds no account. An account cannot be its own
    // favourite.
    if (!account || !other || account == other) return refused("User does not exist");
    // "1" adds the favourite; any other value, a missing one included, removes it.
    if (text(body, "favourite_status") == "1") account->favourites.insert(other->id);
    else account->favourites.erase(other->id);
    save();
    return ok("Favourite updated");
}

Json DevBackend::deactivate(const Json& body) {
    Account* account = find(body);
    if (!account || account->activateStatus != "activate") return refused("User does not exist!");
    // The record stays in the store: login() refuses it and users() leaves it out, but its address
    // remains taken. A second call is refused by the check above.
    account->activateStatus = "deactivate";
    account->status = "Offline";
    account->deactivationReason = text(body, "reason");
    save();
    return ok("Your account has been deleted.");
}

Json DevBackend::statusUpdate(const Json& body, const std::string& host) {
    Account* account = find(body);
    if (!account) return refused("User does not exist!");
    std::string status = text(body, "status");
    // Nothing but these two spellings is stored, because payload() hands the status to other users
    // as it is.
    if (status != "Online" && status != "Offline") return refused("Unknown status");
    account->status = status;
    // Stamped on going offline, and by logout(); payload() sends it as "time_stamp".
    if (status == "Offline") account->lastSeen = nowMillis();
    save();
    Json reply = ok("Status updated");
    if (status == "Online") reply["data"] = Json::array({payload(*account, host)});
    return reply;
}

Json DevBackend::logout(const Json& body) {
    Account* account = find(body);
    if (!account) return refused("User does not exist");
    account->status = "Offline";
    account->lastSeen = nowMillis();
    save();
    return ok("Logout successfully");
}

// ---- accounts ----

DevBackend::Account* DevBackend::find(const Json& body, const char* key) {
    // A missing id is looked up as "". No account has that id: create() numbers them and load()
    // skips empty ones. The pointer is good while the caller holds the mutex.
    auto it = accounts_.find(text(body, key));
    return it == accounts_.end() ? nullptr : &it->second;
}

DevBackend::Account* DevBackend::findByEmail(const std::string& email) {
    std::string wanted = lower(percentDecoded(email));
    if (wanted.empty()) return nullptr;
    for (auto& [id, account] : accounts_)
        if (lower(account.email) == wanted) return &account;
    return nullptr;
}

DevBackend::Account& DevBackend::create(const std::string& email) {
    // The caller holds the mutex, has made sure the address is free, and fills in the rest before
    // it calls save(). Ids count upwards and a deactivated account keeps its own, so none is
    // handed out again.
    std::string id = std::to_string(nextId_++);
    Account& account = accounts_[id];
    account.id = id;
    account.email = email;
    return account;
}

std::string DevBackend::pictureLink(const Account& account, const std::string& host) const {
    // An uploaded picture goes before a link from a sign-in service. The host is joined at reply
    // time, so stored names stay good when the server's address changes.
    if (!account.picture.empty()) return host + kUploads + account.picture;
    return account.pictureLink;
}

Json DevBackend::payload(const Account& account, const std::string& host, const Account* viewer) const {
    std::string link = pictureLink(account, host);
    // These names are what the app reads and differ from those in the data file. The password hash
    // is left out on purpose of this list: it goes to other users as well.
    Json user = {{"user_id", account.id},
                 {"Name", account.name},
                 {"email", account.email},
                 {"age", account.age},
                 {"gender", account.gender},
                 {"dogs_count", account.dogsCount},
                 {"dog_name", account.dogName},
                 {"dogInfo", account.dogInfo},
                 {"about", account.about},
                 {"dog_address", account.dogAddress},
                 {"status", account.status},
                 {"verify_status", account.verifyStatus},
                 {"profilePic", link},
                 {"Image", link},
                 {"time_stamp", account.lastSeen}};
    // users() passes a viewer; replies about one's own account do not, and then lack these two
    // fields.
    if (viewer) {
        char distance[32];
        // Text with one decimal, such as "3.4". Half the way round the globe is about 20015.1 km,
        // so 32 characters are ample.
        std::snprintf(distance, sizeof distance, "%.1f",
                      kilometres(viewer->latitude, viewer->longitude, account.latitude, account.longitude));
        user["distance"] = distance;
        user["favourite"] = viewer->favourites.count(account.id) ? "1" : "0";
    }
    return user;
}

std::string DevBackend::addUser(const std::string& email, const std::string& password, const Json& fields) {
    // Locks by itself, so the caller must not hold the mutex. It does not look for the address
    // first; addSampleOwners() does that.
    std::lock_guard lock(mutex_);
    Account& account = create(email);
    account.registerType = "manual";
    // An empty password stores no hash, and login() then lets no password in.
    account.passwordHash = password.empty() ? "" : hashPassword(password);
    account.verifyStatus = "1";
    account.profileCompleted = true;
    account.name = text(fields, "Name");
    account.age = text(fields, "age");
    account.gender = text(fields, "gender");
    account.dogsCount = text(fields, "dogs_count");
    account.dogName = text(fields, "dog_name");
    account.dogInfo = text(fields, "dogInfo");
    account.about = text(fields, "about");
    account.dogAddress = text(fields, "dog_address");
    // Without this field the status keeps the default of a new account, where text() alone would
    // have blanked it.
    if (fields.contains("status")) account.status = text(fields, "status");
    if (fields.contains("latitude") && fields["latitude"].is_number()) account.latitude = fields["latitude"];
    if (fields.contains("longitude") && fields["longitude"].is_number()) account.longitude = fields["longitude"];
    save();
    return account.id;
}

std::vector<std::string> DevBackend::addSampleOwners(double latitude, double longitude) {
    struct Sample {
        const char *email, *name, *age, *gender, *dogs, *dog, *about;
        double north, east;  // degrees from the position
    };
    // The texts are percent-encoded and stored that way, as text() does not decode. The last entry
    // lies 0.270 degrees north, about 30 km away, while the others are within a few kilometres.
    static const Sample samples[] = {
        {"anna@example.org", "Anna", "31", "female", "0", "Bella", "Morning%20walks%20in%20the%20park", 0.010, 0.012},
        {"bernd@example.org", "Bernd", "45", "male", "1", "Rex%2BJunior", "Two%20terriers%2C%20lots%20of%20energy", -0.015, 0.020},
        {"clara@example.org", "Clara", "27", "female", "pack", "Luna", "", 0.030, -0.025},
        {"dirk@example.org", "Dirk", "52", "male", "0", "Bruno", "Long%20weekend%20hikes", 0.270, 0.020},
    };
    std::vector<std::string> ids;
    for (const auto& sample : samples) {
        {
            // The lock ends with this block, before addUser() takes it. An address already
            // present, as after a restart with the same folder, yields its id and keeps its
            // earlier position.
            std::lock_guard lock(mutex_);
            if (Account* existing = findByEmail(sample.email)) {
                ids.push_back(existing->id);
                continue;
            }
        }
        ids.push_back(addUser(sample.email, kSamplePassword,
                              {{"Name", sample.name}, {"age", sample.age}, {"gender", sample.gender},
                               {"dogs_count", sample.dogs}, {"dog_name", sample.dog}, {"about", sample.about},
                               {"latitude", latitude + sample.north}, {"longitude", longitude + sample.east}}));
    }
    return ids;
}

std::size_t DevBackend::accountCount() const {
    std::lock_guard lock(mutex_);
    return accounts_.size();
}

Json DevBackend::storedAccount(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    // An unknown id gives JSON null. A known one gives the full record, password hash included.
    auto it = accounts_.find(userId);
    return it == accounts_.end() ? Json(nullptr) : record(it->second);
}

// The text fields of an account under their names in the data file.
const std::vector<std::pair<const char*, std::string DevBackend::Account::*>>& DevBackend::textFields() {
    // record() and load() both walk this list, so a new text field needs one entry to be written
    // and read. The names are the file's format: after a renaming, the value in an existing file
    // is no longer found.
    static const std::vector<std::pair<const char*, std::string Account::*>> fields = {
        {"id", &Account::id},
        {"email", &Account::email},
        {"passwordHash", &Account::passwordHash},
        {"registerType", &Account::registerType},
        {"name", &Account::name},
        {"age", &Account::age},
        {"gender", &Account::gender},
        {"dogsCount", &Account::dogsCount},
        {"dogName", &Account::dogName},
        {"dogInfo", &Account::dogInfo},
        {"about", &Account::about},
        {"dogAddress", &Account::dogAddress},
        {"phone", &Account::phone},
        {"picture", &Account::picture},
        {"pictureLink", &Account::pictureLink},
        {"status", &Account::status},
        {"activateStatus", &Account::activateStatus},
        {"verifyStatus", &Account::verifyStatus},
        {"deactivationReason", &Account::deactivationReason},
    };
    return fields;
}

Json DevBackend::record(const Account& a) {
    // Fields that are not text are listed by hand, and each needs its counterpart in load().
    Json out = {{"latitude", a.latitude},
                {"longitude", a.longitude},
                {"profileCompleted", a.profileCompleted},
                {"lastSeen", a.lastSeen},
                {"favourites", a.favourites}};
    for (const auto& [key, member] : textFields()) out[key] = a.*member;
    return out;
}

void DevBackend::save() const {
    // Called with the mutex held, as it reads all accounts. Without a folder there is nothing to
    // write.
    if (!folder_) return;
    Json out = {{"nextId", nextId_}, {"nextPicture", nextPicture_}, {"accounts", Json::array()}};
    for (const auto& entry : accounts_) out["accounts"].push_back(record(entry.second));
    // Bytes that are not UTF-8 are replaced; the default handler would throw and fail the request.
    // Mode 0600 keeps the file to its owner, since it holds password hashes.
    platform::foundation::writeFileAtomically(*folder_ / "devbackend.json", out.dump(2, ' ', false, Json::error_handler_t::replace), 0600);
}

void DevBackend::load() {
    auto content = platform::foundation::readWholeFile(*folder_ / "devbackend.json");
    if (!content) return;
    // Parsing without exceptions gives a discarded value for broken text. That is no object, so
    // the server starts with an empty store.
    Json in = Json::parse(*content, nullptr, false);
    if (!in.is_object()) return;
    // Restored so that new ids and picture names go on after the stored ones instead of repeating
    // them.
    if (in.contains("nextId") && in["nextId"].is_number_integer()) nextId_ = in["nextId"];
    if (in.contains("nextPicture") && in["nextPicture"].is_number_integer()) nextPicture_ = in["nextPicture"];
    if (!in.contains("accounts") || !in["accounts"].is_array()) return;
    for (const auto& r : in["accounts"]) {
        // One bad entry is skipped without losing the rest. Below, contains() comes before each
        // r[...]: r is const, and reading an absent key of a const object is undefined.
        if (!r.is_object()) continue;
        Account a;
        // A field the file lacks, or holds as another type, keeps its default.
        for (const auto& [key, member] : textFields())
            if (r.contains(key) && r[key].is_string()) a.*member = r[key].get<std::string>();
        // An account without an id could not be found again, and would answer to requests that
        // name none.
        if (a.id.empty()) continue;
        if (r.contains("latitude") && r["latitude"].is_number()) a.latitude = r["latitude"];
        if (r.contains("longitude") && r["longitude"].is_number()) a.longitude = r["longitude"];
        if (r.contains("profileCompleted") && r["profileCompleted"].is_boolean()) a.profileCompleted = r["profileCompleted"];
        if (r.contains("lastSeen") && r["lastSeen"].is_number_integer()) a.lastSeen = r["lastSeen"];
        if (r.contains("favourites") && r["favourites"].is_array())
            for (const auto& f : r["favourites"])
                if (f.is_string()) a.favourites.insert(f.get<std::string>());
        // If an id occurs twice in the file, the later entry replaces the earlier one.
        accounts_[a.id] = std::move(a);
    }
}

}  // namespace devbackend
