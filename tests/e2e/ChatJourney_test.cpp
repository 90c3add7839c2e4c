// Two users chat through the built executable, each with a data folder of their own. Until
// the realtime database is shared over the network, the two devices take turns on one tree:
// each session ends by writing its database file, which the other device's next session
// starts from. User 7 (Anna) writes to user 12 (Ben) from her chat list; Ben's list shows
// her message with an unread count; Ben opens the chat (the count goes to zero) and answers;
// Ben opens Anna's chat push and gets the conversation as the window's root; Anna sees the
// answer.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/AppSession.hpp"
#include "support/FakeBackend.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE)

using e2e::Session;
using nlohmann::json;
using testsupport::FakeBackend;
using testsupport::ScriptedReply;
using testsupport::TempFolder;

namespace {

class ChatJourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.start());
        backend.reply("statusUpdate", ScriptedReply::json({{"status", "1"}, {"message", "Status updated"}}));
        auto row = [](const std::string& id, const std::string& name, const std::string& age) {
            return json{{"user_id", id}, {"Name", name}, {"age", age}, {"distance", "2"}, {"status", "Offline"},
                        {"favourite", "0"}, {"Image", ""}};
        };
        backend.reply("all_users", ScriptedReply::json({{"status", "1"},
                                                        {"data", json::array({row("7", "Anna", "29"), row("12", "Ben", "33")})}}));
        for (auto [folder, id] : {std::pair{anna(), "7"}, std::pair{ben(), "12"}}) {
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "defaults.json")
                << json{{"RegisterStatus", "Success"}, {"userId", id}, {"languageCode", "en"}}.dump();
        }
        // They have written before: Ben's greeting is in the conversation and in Anna's list.
        json tree = {
            {"Users", {{"7", {{"name", "Anna"}, {"age", "29"}, {"status", "Offline"}}}, {"12", {{"name", "Ben%20K"}, {"status", "Offline"}}}}},
            {"RecentChatUserList",
             {{"7", {{"12", {{"_id", "12"}, {"last_message", "Hi Anna"}, {"timeStamp", 1.7e12}, {"age", "33"},
                             {"distance", "2"}, {"favourite", "0"}, {"unReadMessageCount", 0}}}}}}},
            {"Norvanta_Chat",
             {{"7_12", {{"Messages", {{"-00000000000000000001", {{"user_id", "12"}, {"receiverId", "7"}, {"message", "Hi Anna"},
                                               {"message_type", "text"}, {"timestamp", 1.7e12}, {"file_url", ""}}}}}}}}}};
        std::ofstream(anna() / "realtime-database.json") << tree.dump();
    }
    std::filesystem::path anna() const { return data.path() / "anna"; }
    std::filesystem::path ben() const { return data.path() / "ben"; }
    // The other device's turn starts from this device's tree.
    static void handOver(const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::copy_file(from / "realtime-database.json", to / "realtime-database.json",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    static json tree(const std::filesystem::path& folder) {
        std::ifstream in(folder / "realtime-database.json");
        return json::parse(in, nullptr, false);
    }
    static json at(json value, const std::vector<std::string>& path) {
        for (const auto& key : path) {
            if (!value.is_object() || !value.contains(key)) return nullptr;
            value = value[key];
        }
        return value;
    }
    static bool shows(const json& screen, const std::string& id, const std::string& text) {
        for (const auto& e : screen.value("elements", json::array()))
            if (e.value("id", "") == id && e.value("text", "") == text) return true;
        return false;
    }
    // The texts of the chat's bubbles, top to bottom.
    static std::vector<std::string> bubbles(const json& screen) {
        std::map<int, std::string> rows;
        for (const auto& e : screen.value("elements", json::array())) {
            const std::string id = e.value("id", "");
            if (id.rfind("tablview[", 0) == 0 && id.size() > 11 && id.ends_with("].lblMessage"))
                rows[std::stoi(id.substr(9))] = e.value("text", "");
        }
        std::vector<std::string> out;
        for (auto& [row, text] : rows) out.push_back(text);
        return out;
    }

    TempFolder data;
    FakeBackend backend;
};

TEST_F(ChatJourneyTest, AnnaWritesBenAnswersAndBensPushOpensTheConversation) {
    {
        Session a(backend.hostLink(), anna());
        ASSERT_TRUE(a.waitForScreen("ZoriZodViewController"));
        a.ok("tap btnChat");
        ASSERT_TRUE(a.waitFor([](const json& s) { return shows(s, "tablview[0].lblsername", "Ben K, 33"); }));
        a.ok("select tablview 0");
        ASSERT_TRUE(a.waitFor([](const json& s) { return s.value("screen", "") == "ChatViewController" && bubbles(s).size() == 1; }));
        EXPECT_TRUE(shows(a.screen(), "lblName", "Ben K, 33"));
        a.ok("type txtView Hello Ben");
        a.ok("tap btnSend");
        ASSERT_TRUE(a.waitFor([](const json& s) { return bubbles(s) == std::vector<std::string>{"Hi Anna", "Hello Ben"}; }));
        EXPECT_EQ(a.quit(), 0);
    }
    // Ben has not read it yet.
    EXPECT_EQ(at(tree(anna()), {"RecentChatUserList", "12", "7", "unReadMessageCount"}), 1);
    EXPECT_EQ(at(tree(anna()), {"RecentChatUserList", "12", "7", "last_message"}), "Hello Ben");

    handOver(anna(), ben());
    {
        Session b(backend.hostLink(), ben());
        ASSERT_TRUE(b.waitForScreen("ZoriZodViewController"));
        b.ok("tap btnChat");
        ASSERT_TRUE(b.waitFor([](const json& s) {
            return shows(s, "tablview[0].lblsername", "Anna, 29") && shows(s, "tablview[0].lblLastMessage", "Hello Ben");
        }));
        b.ok("select tablview 0");
        ASSERT_TRUE(b.waitFor([](const json& s) { return s.value("screen", "") == "ChatViewController" && bubbles(s).size() == 2; }));
        b.ok("type txtView Hi again");
        b.ok("tap btnSend");
        ASSERT_TRUE(b.waitFor([](const json& s) { return bubbles(s).size() == 3; }));

        // Anna's chat push, opened: the conversation with her becomes the window's root.
        b.ok(R"(push {"aps":{"alert":{"title":"Anna","body":"Hello Ben"}},"custom":{"a":{"postID":"7"}}})");
        ASSERT_TRUE(b.waitFor([](const json& s) {
            return s.value("screen", "") == "ChatViewController" && s.value("stack", json::array()).size() == 2 &&
                   bubbles(s).size() == 3;
        }));
        EXPECT_EQ(b.screen()["stack"][0], "NavigationController");
        EXPECT_TRUE(shows(b.screen(), "lblName", "Anna, 29"));
        // Back leads to the chat list in a new tab container.
        b.ok("tap btnBack");
        ASSERT_TRUE(b.waitForScreen("ChatListVC"));
        EXPECT_EQ(b.quit(), 0);
    }
    // Reading set Ben's count back to zero; his answer is the newest in Anna's list.
    EXPECT_EQ(at(tree(ben()), {"RecentChatUserList", "12", "7", "unReadMessageCount"}), 0);
    EXPECT_EQ(at(tree(ben()), {"RecentChatUserList", "7", "12", "last_message"}), "Hi again");

    handOver(ben(), anna());
    Session a(backend.hostLink(), anna());
    ASSERT_TRUE(a.waitForScreen("ZoriZodViewController"));
    a.ok("tap btnChat");
    ASSERT_TRUE(a.waitFor([](const json& s) { return shows(s, "tablview[0].lblLastMessage", "Hi again"); }));
    a.ok("select tablview 0");
    ASSERT_TRUE(a.waitFor([](const json& s) {
        return bubbles(s) == std::vector<std::string>{"Hi Anna", "Hello Ben", "Hi again"};
    }));
    EXPECT_EQ(a.quit(), 0);
}

}  // namespace

#endif
