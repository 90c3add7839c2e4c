// What a user sees is what the shared tree keeps, through the built programs: norvanta against
// the real realtime-database service (a child process). A chat message the service refuses
// leaves the sender's chat with an alert and claims nothing in either recent-chat list; a user
// who logs in and quits at once is offline in the tree afterwards, whatever came first; every
// way of ending a run delivers what a message sent just before starts, and says by its exit
// status when writes were lost.
#include <csignal>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devbackend/DevBackend.hpp"
#include "devbackend/FakeBackend.hpp"
#include "e2e/AppSession.hpp"
#include "e2e/ScreenQueries.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND) && defined(NORVANTA_REALTIME)

using e2e::Session;
using e2e::bubbles;
using e2e::hasOverlay;
using e2e::shows;
using nlohmann::json;
using testsupport::TempFolder;

// Named apart: the test files of a folder are compiled together.
namespace whatwaskept {

// The shared tree as the service holds it, read and written directly with the secret.
class Tree {
public:
    explicit Tree(const e2e::StartedService& service)
        : http_("127.0.0.1", std::stoi(service.link.substr(service.link.rfind(':') + 1))), secret_(service.secret) {
        http_.set_read_timeout(60, 0);
        http_.set_write_timeout(60, 0);
    }
    // The text of the value at `path` ("" for the root); empty when the read failed.
    std::string text(const std::string& path) {
        auto reply = http_.Get("/" + path + ".json?auth=" + secret_);
        return reply && reply->status == 200 ? reply->body : std::string();
    }
    json value(const std::string& path) { return json::parse(text(path), nullptr, false); }
    int put(const std::string& path, const std::string& body) {
        auto reply = http_.Put("/" + path + ".json?auth=" + secret_, body, "application/json");
        return reply ? reply->status : 0;
    }
    // The id of the record with `email` under Users ("" when there is none).
    std::string userId(const std::string& email) {
        auto users = value("Users");
        if (users.is_object())
            for (auto& [id, record] : users.items())
                if (record.is_object() && record.value("email", "") == email) return id;
        return "";
    }

private:
    httplib::Client http_;
    std::string secret_;
};

class WhatWasKeptTest : public testsupport::Harness {
protected:
    void SetUp() override {
        database_ = e2e::startRealtime(services_.path() / "realtime");
        ASSERT_FALSE(database_.link.empty()) << database_.process->errorOutput();
        tree_ = std::make_unique<Tree>(database_);
    }
    void TearDown() override {
        if (database_.process) database_.process->kill();
        if (backend_.process) backend_.process->kill();
    }
    // Stops the realtime service and starts it again on `port` with its folder, after `meanwhile`.
    void restartRealtime(const std::string& port, const std::function<void()>& meanwhile) {
        ::kill(database_.process->pid(), SIGTERM);
        ASSERT_EQ(database_.process->wait(std::chrono::seconds(30)), 0);
        meanwhile();
        database_ = e2e::startRealtime(services_.path() / "realtime", port);
        ASSERT_EQ(database_.link, "http://127.0.0.1:" + port + "/") << database_.process->errorOutput();
        tree_ = std::make_unique<Tree>(database_);
    }
    std::vector<std::string> settings() const {
        std::vector<std::string> all{"--log"};
        for (auto& setting : e2e::realtimeSettings(database_)) all.push_back(setting);
        return all;
    }

    TempFolder services_;
    e2e::StartedService database_, backend_;
    std::unique_ptr<Tree> tree_;
};

// How a run ends: Ctrl-C, a termination request, `quit`, or the end of its input.
enum class Ending { ctrlC, terminationRequest, quit, endOfInput };

std::string endingName(const ::testing::TestParamInfo<Ending>& info) {
    const char* names[] = {"CtrlC", "TerminationRequest", "Quit", "EndOfInput"};
    return names[static_cast<int>(info.param)];
}

class EndOfRunTest : public WhatWasKeptTest, public ::testing::WithParamInterface<Ending> {
protected:
    // Anna logged in, in her chat with Bernd, with `text` typed.
    void openChatWithBernd(Session& anna, const std::string& text) {
        anna.typeLogin("anna@example.org", "walkies");
        ASSERT_TRUE(anna.waitFor([](const json& s) {
            return e2e::shows(s, "collectionView[0].lblUsername", "Bernd, 45") && !e2e::hasOverlay(s);
        }));
        anna.ok("select collectionView 0");
        ASSERT_TRUE(anna.waitForScreen("DogPartnerDetailViewController"));
        anna.ok("tap btnChat");
        ASSERT_TRUE(anna.waitForScreen("ChatViewController"));
        anna.ok("type txtView " + text);
    }
    // Sends what is typed and ends the run at once, as the case says: a signal the moment the
    // send is carried out, or the ending line typed with the send. The exit status.
    std::optional<int> sendAndEnd(Session& anna) {
        switch (GetParam()) {
            case Ending::ctrlC:
            case Ending::terminationRequest:
                anna.ok("tap btnSend");
                ::kill(anna.process().pid(), GetParam() == Ending::ctrlC ? SIGINT : SIGTERM);
                break;
            case Ending::quit: anna.process().write("tap btnSend\nquit\n"); break;
            case Ending::endOfInput:
                anna.process().write("tap btnSend\n");
                anna.process().closeInput();
                break;
        }
        return anna.process().wait(std::chrono::seconds(60));
    }
};

}  // namespace whatwaskept

using whatwaskept::EndOfRunTest;
using whatwaskept::Ending;
using whatwaskept::WhatWasKeptTest;

// The service refuses Anna's next message: it was started again with another secret, so her
// write gets 401, as any write it does not take (a full tree: 400) is refused and not retried.
// The bubble goes and an alert in her language (German, a fresh installation's) says the message
// was not sent; the tree does not hold it, and neither recent-chat entry claims it.
TEST_F(WhatWasKeptTest, ARefusedMessageLeavesTheChatWithAnAlertAndClaimsNothing) {
    backend_ = e2e::startDevBackend(services_.path() / "backend", true);
    ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
    TempFolder dataAnna, dataBernd;
    auto logIn = [&](const std::filesystem::path& data, const std::string& email) {
        auto s = std::make_unique<Session>(backend_.link, data, settings());
        s->typeLogin(email, "walkies");
        EXPECT_TRUE(s->waitForScreen("ZoriZodViewController"));
        return s;
    };
    auto bernd = logIn(dataBernd.path(), "bernd@example.org");
    bernd->ok("tap btnChat");
    ASSERT_TRUE(bernd->waitForScreen("ChatListVC"));
    auto anna = logIn(dataAnna.path(), "anna@example.org");
    ASSERT_TRUE(anna->waitFor([](const json& s) {
        return e2e::shows(s, "collectionView[0].lblUsername", "Bernd, 45") && !e2e::hasOverlay(s);
    }));
    anna->ok("select collectionView 0");
    ASSERT_TRUE(anna->waitForScreen("DogPartnerDetailViewController"));
    anna->ok("tap btnChat");
    ASSERT_TRUE(anna->waitForScreen("ChatViewController"));
    anna->ok("type txtView Walk at six?");
    anna->ok("tap btnSend");
    ASSERT_TRUE(anna->waitFor([](const json& s) { return e2e::bubbles(s) == std::vector<std::string>{"Walk at six?"}; }));
    ASSERT_TRUE(bernd->waitFor([](const json& s) { return e2e::shows(s, "tablview[0].lblLastMessage", "Walk at six?"); }));
    const std::string annaId = tree_->userId("anna@example.org");
    const std::string berndId = tree_->userId("bernd@example.org");
    ASSERT_FALSE(annaId.empty());
    ASSERT_FALSE(berndId.empty());
    ASSERT_TRUE(runUntil([&] {
        return tree_->value("RecentChatUserList/" + berndId + "/" + annaId + "/last_message") == "Walk at six?" &&
               tree_->value("RecentChatUserList/" + annaId + "/" + berndId + "/last_message") == "Walk at six?";
    }, 30));
    const json entriesBefore = tree_->value("RecentChatUserList");

    // The service again on its port and folder, with a secret of its own.
    std::string port = database_.link.substr(database_.link.rfind(':') + 1);
    port.pop_back();  // the trailing "/"
    const auto secretFile = services_.path() / "realtime" / "secret";
    restartRealtime(port, [&] { std::ofstream(secretFile) << "another-secret-" << database_.secret << "\n"; });
    anna->ok("type txtView Are you there?");
    anna->ok("tap btnSend");
    ASSERT_TRUE(anna->waitFor([](const json& s) { return s.value("alert", json()).is_object(); }));
    EXPECT_EQ(anna->screen()["alert"].value("message", ""), "Ein vorübergehender Fehler ist aufgetreten");
    EXPECT_EQ(e2e::bubbles(anna->screen()), std::vector<std::string>{"Walk at six?"});
    anna->ok("alert OK");
    ASSERT_TRUE(anna->settle());
    EXPECT_EQ(e2e::bubbles(anna->screen()), std::vector<std::string>{"Walk at six?"});
    EXPECT_TRUE(bernd->settle());
    EXPECT_FALSE(e2e::shows(bernd->screen(), "tablview[0].lblLastMessage", "Are you there?"));

    std::vector<std::string> stored;
    const json chats = tree_->value("Norvanta_Chat");
    for (auto& [chat, node] : chats.items()) {
        const json inChat = node.value("Messages", json::object());
        for (auto& [key, message] : inChat.items()) stored.push_back(message.value("message", ""));
    }
    EXPECT_EQ(stored, std::vector<std::string>{"Walk at six?"});
    EXPECT_EQ(tree_->value("RecentChatUserList"), entriesBefore);
    EXPECT_EQ(anna->quit(), 0);
    EXPECT_EQ(bernd->quit(), 0);
}

// Anna sends Bernd a message and her run ends at once. The service's answer to the message
// comes while the application ends, and what it starts (both recent-chat entries, which read
// before they write) is in the tree when the process has ended, whichever way it ended. Bernd
// never signed in: nobody reads the chat, so his entry counts the message as unread.
TEST_P(EndOfRunTest, AMessageSentRightBeforeTheEndHasBothRecentChatEntries) {
    backend_ = e2e::startDevBackend(services_.path() / "backend", true);
    ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
    TempFolder data;
    Session anna(backend_.link, data.path(), settings());
    ASSERT_NO_FATAL_FAILURE(openChatWithBernd(anna, "Walk at six?"));
    EXPECT_EQ(sendAndEnd(anna), 0) << anna.errorOutput();

    json message;
    const json chats = tree_->value("Norvanta_Chat");
    for (auto& [chat, node] : chats.items()) {
        const json messages = node.value("Messages", json::object());
        for (auto& [key, stored] : messages.items()) message = stored;
    }
    ASSERT_TRUE(message.is_object()) << "the message is stored";
    ASSERT_EQ(message.value("message", ""), "Walk at six?");
    const std::string annaId = message.value("user_id", ""), berndId = message.value("receiverId", "");
    const std::string berndsEntry = "RecentChatUserList/" + berndId + "/" + annaId + "/";
    const std::string annasEntry = "RecentChatUserList/" + annaId + "/" + berndId + "/";
    EXPECT_EQ(tree_->value(berndsEntry + "last_message"), json("Walk at six?")) << tree_->text("RecentChatUserList");
    EXPECT_EQ(tree_->value(berndsEntry + "unReadMessageCount"), 1);
    EXPECT_EQ(tree_->value(annasEntry + "last_message"), json("Walk at six?"));
    EXPECT_EQ(tree_->value(annasEntry + "unReadMessageCount"), 0);
}

// The service is gone (killed) when Anna sends: her message cannot be delivered before the run
// ends, and the exit status says that writes were lost, whichever way the run ended.
TEST_P(EndOfRunTest, WritesTheServiceNeverTookEndTheRunWithStatusThree) {
    backend_ = e2e::startDevBackend(services_.path() / "backend", true);
    ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
    TempFolder data;
    Session anna(backend_.link, data.path(), settings());
    ASSERT_NO_FATAL_FAILURE(openChatWithBernd(anna, "Anyone there?"));
    database_.process->kill();
    ASSERT_TRUE(database_.process->wait().has_value());
    EXPECT_EQ(sendAndEnd(anna), 3);
    EXPECT_NE(anna.errorOutput().find("writes were not delivered to the realtime database at " + database_.link),
              std::string::npos)
        << anna.errorOutput();
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, EndOfRunTest,
                         ::testing::Values(Ending::ctrlC, Ending::terminationRequest, Ending::quit, Ending::endOfInput),
                         whatwaskept::endingName);

// Clara logs in and quits at once (Ctrl-C, or SIGTERM from the system). Her login's reply is
// held by the back end and let go just before the signal, a little earlier each time, so that
// the record the login writes (which says "Online") lands before the quit or while the quit's
// last work runs, or never; the first run waits for the record before quitting. Whatever the
// order, her status is "Offline" afterwards, or she has no record when the login never got
// through.
TEST_F(WhatWasKeptTest, LoggingInAndQuittingAtOnceLeavesTheUserOfflineInEveryOrder) {
    const std::string email = "clara@example.org";
    for (int offsetMs : {-1, 0, 5, 20}) {
        SCOPED_TRACE("quit " + std::to_string(offsetMs) + " ms after the login's reply");
        devbackend::DevBackend dev;  // outlives the server that calls it
        devbackend::FakeBackend server;
        dev.addUser(email, "walkies42", {{"Name", "Clara"}, {"gender", "female"}, {"age", "35"}, {"dogs_count", "1"},
                                        {"latitude", 52.5}, {"longitude", 13.4}});
        dev.attach(server);
        server.setHandler([&](const devbackend::RecordedRequest& request) {
            auto reply = dev.handle(request, server.hostLink());
            if (request.endpoint == "login") reply.held = true;
            return reply;
        });
        ASSERT_TRUE(server.start());
        if (!tree_->userId(email).empty()) {
            ASSERT_EQ(tree_->put("Users", "null"), 200);
        }

        TempFolder data;
        {
            Session clara(server.hostLink(), data.path(), settings());
            clara.typeLogin(email, "walkies42");
            ASSERT_TRUE(runUntil([&] { return !server.requests("login").empty(); }, 30));
            server.releaseHeld();
            if (offsetMs < 0) {
                ASSERT_TRUE(runUntil([&] { return !tree_->userId(email).empty(); }, 30));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
            }
            ::kill(clara.process().pid(), SIGTERM);
            EXPECT_TRUE(clara.process().wait(std::chrono::seconds(60)).has_value());
        }
        const std::string id = tree_->userId(email);
        if (offsetMs < 0) {
            ASSERT_FALSE(id.empty());
        }
        if (!id.empty()) {
            EXPECT_EQ(tree_->value("Users/" + id + "/status"), "Offline");
        }
        server.stop();
    }
}

#endif
