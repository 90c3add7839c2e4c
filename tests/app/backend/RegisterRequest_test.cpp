/*
 * Checks the JSON bodies that RegisterRequest builds for the three ways to sign up: by e-mail
 * form, Facebook and Google. Each test calls a builder directly and reads the returned object,
 * without going through a data manager. The address and coordinates are not arguments of the
 * builders but shared state on the application delegate, which has to be set before a builder
 * runs. Size checks pin the number of keys, so an added or dropped key fails even where its value
 * is never read.
 */
#include <nlohmann/json.hpp>

#include "app/backend/RegisterRequest.hpp"
#include "app/shell/AppDelegate.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using nlohmann::json;

class RegisterRequestTest : public testsupport::Harness {};

TEST_F(RegisterRequestTest, TheManualBodyBeforeAnyLocation) {
    json body = RegisterRequest::manual("a@b.c", "Pa ss%");
    // The size is read first because body[...] on a non-const json adds a missing key as null,
    // which would change the count. The nine keys checked one by one below and the eight in the
    // loop make up exactly these 17.
    EXPECT_EQ(body.size(), 17u);
    EXPECT_EQ(body["email"], "a%40b.c");
    EXPECT_EQ(body["password"], "Pa ss%");
    EXPECT_EQ(body["register_type"], "manual");
    EXPECT_EQ(body["verify_status"], "0");
    EXPECT_EQ(body["activate_status"], "");
    EXPECT_EQ(body["is_updated"], "");
    EXPECT_FALSE(body.contains("profilePic"));
    EXPECT_EQ(body["dog_address"], "");
    EXPECT_TRUE(body["latitude"].is_number());
    EXPECT_EQ(body["latitude"], 0.0);
    EXPECT_EQ(body["longitude"], 0.0);
    for (const char* key : {"username", "phone", "dogInfo", "gender", "dog_name", "dogs_count", "about", "user_age"})
        EXPECT_EQ(body[key], "") << key;
}

TEST_F(RegisterRequestTest, TheLocationComesFromTheApplicationDelegate) {
    appDelegate().stringAddress = "Torstraße 1, Berlin";
    appDelegate().locationCoordinates = {52.53, 13.40};
    for (const json& body : {RegisterRequest::manual("a@b.c", "x"), RegisterRequest::facebook(json::object()),
                             RegisterRequest::gmail("G", "a@b.c", std::nullopt)}) {
        EXPECT_EQ(body["dog_address"], "Torstraße 1, Berlin");
        EXPECT_EQ(body["latitude"], 52.53);
        EXPECT_EQ(body["longitude"], 13.40);
    }
}

TEST_F(RegisterRequestTest, TheFacebookBodyReadsGraphValuesAsRawText) {
    json graph = {{"id", "fb1"},
                  {"email", "ann@example.org"},
                  {"name", "Ann Bé"},
                  {"gender", nullptr},
                  {"picture", {{"data", {{"url", "https://graph.example/p.jpg"}}}}}};
    json body = RegisterRequest::facebook(graph, {});
    EXPECT_EQ(body.size(), 17u);
    EXPECT_EQ(body["email"], "ann%40example.org");
    EXPECT_EQ(body["username"], "Ann Bé");  // sent as it is
    EXPECT_EQ(body["gender"], "");  // a missing field is sent empty, never as "null"
    EXPECT_EQ(body["user_age"], "");
    EXPECT_EQ(body["password"], "");
    EXPECT_EQ(body["activate_status"], "activate");
    EXPECT_EQ(body["verify_status"], "1");
    EXPECT_EQ(body["profilePic"], "https://graph.example/p.jpg");
    EXPECT_FALSE(body.contains("is_updated"));

    json sparse = RegisterRequest::facebook({{"age", 31}}, {});
    EXPECT_EQ(sparse["user_age"], "31");
    EXPECT_EQ(sparse["email"], "");
    EXPECT_EQ(sparse["username"], "");
    EXPECT_EQ(sparse["profilePic"], "");
    // The text "null" counts as missing too, just like a real JSON null, so it must not be sent as
    // an age.
    EXPECT_EQ(RegisterRequest::facebook({{"age", "null"}}, {})["user_age"], "");
}

TEST_F(RegisterRequestTest, TheGoogleBodyLeavesOutWhatTheProfileLacks) {
    json full = RegisterRequest::gmail("Gee", "g@example.org", "https://pics.example/g=s120", {});
    EXPECT_EQ(full.size(), 17u);
    EXPECT_EQ(full["username"], "Gee");
    EXPECT_EQ(full["email"], "g%40example.org");
    EXPECT_EQ(full["profilePic"], "https://pics.example/g=s120");
    EXPECT_EQ(full["register_type"], "gmail");
    json bare = RegisterRequest::gmail(std::nullopt, "g@example.org", std::nullopt, {});
    // Two fewer than the full body: an absent name or picture drops its key, whereas the Facebook
    // body keeps username and profilePic with empty text.
    EXPECT_EQ(bare.size(), 15u);
    EXPECT_FALSE(bare.contains("username"));
    EXPECT_FALSE(bare.contains("profilePic"));
}
