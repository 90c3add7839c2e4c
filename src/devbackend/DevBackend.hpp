#pragma once
// The development back end: the fake back end's stateful mode. It keeps accounts, profiles,
// pictures, favourites and presence, and answers every endpoint of the REST client with the
// reply envelope the application reads. A test fixture and the server of the run command;
// never part of the application.
//
// - Passwords are stored only as salted hashes (the system's crypt, yescrypt by default);
//   tokens are handed out at login and sign-up and never stored.
// - Free texts are kept as the client sends them (percent-encoded) and returned unchanged
//   (bytes that are not UTF-8 become U+FFFD);
//   e-mail addresses are compared decoded and without regard to case.
// - With a data folder, accounts are kept in "devbackend.json" and pictures in "uploads/";
//   without one, everything lives in memory.
// - Safe to call from the server's threads at once.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "devbackend/FakeBackend.hpp"

namespace devbackend {

class DevBackend {
public:
    // The message of a refused password: the login screen locks on its third showing.
    static constexpr const char* kWrongPassword = "Incorrect password. You can try 3 times before the login locks.";

    explicit DevBackend(std::optional<std::filesystem::path> dataFolder = std::nullopt);
    // Detach it from its server first; waits for a request still being answered.
    ~DevBackend();

    // Serves `server`'s unscripted endpoints and its GET requests from this back end.
    void attach(FakeBackend& server);

    // `ownLink` is the server's own "http://host:port/", which picture links are built from.
    ScriptedReply handle(const RecordedRequest& request, const std::string& ownLink);
    // Pictures under "app/backend/uploads/", and the web site's pages.
    std::optional<ScriptedReply> get(const std::string& path);

    // Test hooks.
    // Makes an account with a completed profile, as sign-up and the profile form would;
    // `fields` uses the payload's keys ("Name", "gender", "age", "dogs_count", ...), plus
    // "latitude"/"longitude" as numbers. Returns its id.
    std::string addUser(const std::string& email, const std::string& password, const nlohmann::json& fields = {});
    // Four dog owners with completed profiles around a position, to have someone to see: three
    // within a few kilometres and one about 30 km away. Each can log in with kSamplePassword.
    // Owners already there (by e-mail) are left as they are. Returns their ids.
    static constexpr const char* kSamplePassword = "walkies";
    std::vector<std::string> addSampleOwners(double latitude, double longitude);
    // The stored record of an account (what the data file holds for it), or null.
    nlohmann::json storedAccount(const std::string& userId) const;
    std::size_t accountCount() const;

private:
    struct Account {
        std::string id;
        std::string email;  // decoded
        std::string passwordHash;
        std::string registerType;
        std::string name, age, gender, dogsCount, dogName, dogInfo, about, dogAddress, phone;
        double latitude = 0, longitude = 0;
        std::string picture;         // a file under uploads/, or
        std::string pictureLink;     // a link given at a social sign-up
        std::string status = "Offline";
        std::string activateStatus = "activate";
        std::string verifyStatus = "0";
        std::string deactivationReason;
        bool profileCompleted = false;
        std::int64_t lastSeen = 0;
        std::set<std::string> favourites;  // ids this account marked
    };

    using Json = nlohmann::json;
    Json login(const Json& body, const std::string& host);
    Json registerAccount(const Json& body);
    Json forgotPassword(const Json& body);
    Json changePassword(const Json& body);
    Json profile(const Json& body, const std::string& host);
    Json saveProfile(const RecordedRequest& request, bool registration, const std::string& host);
    Json users(const std::string& userId, const Json& body, bool favouritesOnly, const std::string& host);
    Json createFavourite(const Json& body);
    Json deactivate(const Json& body);
    Json statusUpdate(const Json& body, const std::string& host);
    Json logout(const Json& body);

    Account* find(const Json& body, const char* key = "user_id");
    Account* findByEmail(const std::string& email);
    Json payload(const Account& account, const std::string& host, const Account* viewer = nullptr) const;
    std::string pictureLink(const Account& account, const std::string& host) const;
    Account& create(const std::string& email);
    static Json record(const Account& account);
    static const std::vector<std::pair<const char*, std::string Account::*>>& textFields();
    void save() const;
    void load();

    std::optional<std::filesystem::path> folder_;
    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;  // by id
    std::map<std::string, std::string> pictures_;  // file name -> bytes, when kept in memory
    std::int64_t nextId_ = 1;
    std::int64_t nextPicture_ = 1;
};

}  // namespace devbackend
