// The profile fetches, uploads and presence reports of both profile data managers.
#include <thread>

#include <nlohmann/json.hpp>

#include "app/backend/NumberOfDogs.hpp"
#include "app/backend/ProfilleDataManager.hpp"
#include "app/backend/RegisterProfileDataManager.hpp"
#include "BackendTestSupport.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/graphics/Bitmap.hpp"
#include "platform/graphics/ImageCodec.hpp"

using namespace norvanta;
using backendtest::Calls;
using nlohmann::json;
using platform::database::DatabaseTestHooks;
using devbackend::ScriptedReply;

namespace {

using Outcome = std::pair<bool, std::string>;

// Tests of both profile managers share these helpers: one turns a call into its single answer, and
// the others prepare replies and realtime records. The realtime database is changed after a
// completion has run, so tests about records also have to wait for it.
class ProfileTest : public backendtest::BackendTest {
protected:
    template <typename Start>
    Outcome once(Start start) {
        Calls<Outcome> calls;
        start([&](bool ok, const std::string& message) { calls({ok, message}); });
        return backendtest::onlyCall(calls);
    }
    // The smallest reply that counts as a found user: a data array whose first entry is an object.
    static ScriptedReply withUser(const std::string& id, const std::string& name) {
        return ScriptedReply::json(
            {{"status", "1"}, {"data", json::array({{{"user_id", id}, {"Name", name}, {"dog_address", "Berlin"}}})}});
    }
    // Writes a record with two fields only, so a record rewritten by a manager can be told from
    // this one by its name.
    static void putRecord(const std::string& id, const std::string& name) {
        platform::database::Database::database().reference("Users/" + id).setValue(json{{"id", id}, {"name", name}});
    }
    // Lets the realtime reads the replies started come back and act.
    void settle() {
        // One round may start a read whose answer queues the next step, so several rounds are run.
        for (int i = 0; i < 5; ++i) runUntilIdle();
    }
};

std::shared_ptr<const platform::graphics::Bitmap> picture(int width, int height) {
    auto bitmap = platform::graphics::Bitmap::make(width, height, 3);
    // Gives neighbouring bytes different values, wrapping at 256: byte 36 gets 252 and byte 37
    // gets 3.
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = static_cast<std::uint8_t>(i * 7);
    return std::make_shared<const platform::graphics::Bitmap>(std::move(bitmap));
}

}  // namespace

TEST_F(ProfileTest, FetchAnswersByTheDataArray) {
    const json noUser = {{"status", "0"}, {"message", "User does not exist!"}};
    struct Case {
        std::string name;
        ScriptedReply reply;
        Outcome own, registration;
    };
    // Only the exact text with the exclamation mark gets through, and only from the own profile's
    // manager; registration answers each failure with the general text.
    const std::vector<Case> cases = {
        {"user does not exist", ScriptedReply::json(noUser), {false, "User does not exist!"}, {false, "Request failed!"}},
        {"other refusal", ScriptedReply::json({{"status", "0"}, {"message", "User does not exist"}}),
         {false, "Request failed!"}, {false, "Request failed!"}},
        {"empty data", ScriptedReply::json({{"status", "1"}, {"data", json::array()}}), {false, "Request failed!"},
         {false, "Request failed!"}},
        {"data of texts", ScriptedReply::json({{"data", json::array({"x"})}}), {false, "Request failed!"},
         {false, "Request failed!"}},
        {"transport failure", ScriptedReply::text("oops", 500), {false, "Request failed!"}, {false, "Request failed!"}},
    };
    ProfilleDataManager own;
    RegisterProfileDataManager registration;
    platform::runtime::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.replyOnce("get_profile", c.reply);
        EXPECT_EQ(once([&](auto done) { own.fetchProfile("7", done); }), c.own);
        // The first call used up its scripted reply, so the second manager needs the same one
        // queued again.
        backend.replyOnce("get_profile", c.reply);
        EXPECT_EQ(once([&](auto done) { registration.fetchUserProfile("7", done); }), c.registration);
    }
    runUntilIdle();
    // Checked after all cases, so none of the failing replies may have left a half-filled profile
    // behind, including the one whose data array holds a text instead of a user.
    EXPECT_FALSE(own.profile().has_value());
    EXPECT_FALSE(registration.profile().has_value());
    EXPECT_TRUE(log.contains("profile failure : "));
    EXPECT_EQ(backend.requests("get_profile").at(0).json(), json({{"user_id", "7"}}));
}

TEST_F(ProfileTest, AFetchedUserFillsTheProfileBeforeTheScreenLooks) {
    ProfilleDataManager own;
    // Unlike replyOnce, this reply stays in place for as many requests as follow.
    backend.reply("get_profile", withUser("7", "Ann"));
    std::optional<Profile> seenByTheScreen;
    Calls<Outcome> calls;
    own.fetchProfile("7", [&](bool ok, const std::string& message) {
        // What a screen does: hop to main, then read.
        platform::runtime::DispatchQueue::main().async([&] { seenByTheScreen = own.profile(); });
        calls({ok, message});
    });
    // Waits for both, since the read on the main queue runs after the completion that queued it.
    // The profile has to be filled by then, or the screen would show old data.
    ASSERT_TRUE(runUntil([&] { return seenByTheScreen.has_value() && calls.count() == 1; }));
    EXPECT_EQ(calls.at(0), Outcome(true, ""));
    EXPECT_EQ(seenByTheScreen->fullname, "Ann");
    EXPECT_EQ(seenByTheScreen->dogAddress, "Berlin");
}

TEST_F(ProfileTest, TheRecordRuleDecidesWhoWritesTheRealtimeRecord) {
    backend.reply("get_profile", withUser("7", "Ann"));
    backend.reply("statusUpdate", withUser("8", "Ben"));

    // Refreshing never creates a record ...
    ProfilleDataManager own;
    // Two users keep the two paths apart: the fetch is about user 7 and the status report about
    // user 8, so a record that appears tells which call wrote it.
    EXPECT_EQ(once([&](auto done) { own.fetchProfile("7", done); }).first, true);
    EXPECT_EQ(once([&](auto done) { own.updateOnlineOfflineStatus("8", "Online", done); }).first, true);
    // A wrongly created record would turn up late, so time is given for it before its absence is
    // checked.
    settle();
    EXPECT_TRUE(DatabaseTestHooks::dump("Users/7").is_null());
    EXPECT_TRUE(DatabaseTestHooks::dump("Users/8").is_null());

    // ... but rewrites one that exists.
    putRecord("7", "Old");
    putRecord("8", "Old");
    settle();
    once([&](auto done) { own.fetchProfile("7", done); });
    once([&](auto done) { own.updateOnlineOfflineStatus("8", "Online", done); });
    // The write comes after the completion, because the manager first has to find out whether the
    // record exists. The test therefore waits for the new names and does not read them at once.
    ASSERT_TRUE(runUntil([] { return DatabaseTestHooks::dump("Users/7/name") == "Ann" &&
                                     DatabaseTestHooks::dump("Users/8/name") == "Ben"; }));
    // Fetching and reporting a status fill the same profile, so the reply for user 8 has replaced
    // the one for user 7.
    EXPECT_EQ(own.profile()->fullname, "Ben");  // the latest reply

    // Registration creates a missing record and leaves an existing one.
    RegisterProfileDataManager registration;
    backend.reply("get_profile", withUser("9", "Cy"));
    once([&](auto done) { registration.fetchUserProfile("9", done); });
    ASSERT_TRUE(runUntil([] { return DatabaseTestHooks::dump("Users/9/name") == "Cy"; }));
    // A record made at registration holds 14 fields, although the reply named just three. Adding
    // or dropping a field in the record changes this number.
    EXPECT_EQ(DatabaseTestHooks::dump("Users/9").size(), 14u);
    putRecord("10", "Kept");
    backend.reply("get_profile", withUser("10", "Replaced?"));
    once([&](auto done) { registration.fetchUserProfile("10", done); });
    // Nothing is expected to change here, so there is no condition to wait for; the rounds give a
    // wrong overwrite the chance to show.
    settle();
    EXPECT_EQ(DatabaseTestHooks::dump("Users/10/name"), "Kept");
}

TEST_F(ProfileTest, TheOfflineReportIsSentAndNeverCompletes) {
    backend.reply("statusUpdate", withUser("8", "Ben"));
    ProfilleDataManager own;
    Calls<Outcome> calls;
    own.updateOnlineOfflineStatus("8", "Offline", [&](bool ok, const std::string& m) { calls({ok, m}); });
    // With no completion to wait for, the arrival of the request at the server is the only sign
    // that the report went out.
    ASSERT_TRUE(backend.waitForRequests(1));
    EXPECT_EQ(backend.requests().at(0).json(), json({{"user_id", "8"}, {"status", "Offline"}}));
    // An "Online" report sent after it completes; the "Offline" one still has not.
    EXPECT_EQ(once([&](auto done) { own.updateOnlineOfflineStatus("8", "Online", done); }), Outcome(true, ""));
    settle();
    // The first completion has had the whole time of a later, finished report and still was not
    // called. Callers must not make anything depend on it.
    EXPECT_EQ(calls.count(), 0u);
}

TEST_F(ProfileTest, UploadsAnswerByTheStatusTextOrNumber) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        Outcome expected;
    };
    // Success is the text "1" or the whole number 1. The value 1.0 is a floating-point number in
    // JSON and counts as a failure, as does a reply with no status or one that is no JSON.
    const std::vector<Case> cases = {
        {"text 1", ScriptedReply::json({{"status", "1"}}), {true, "Saved successfully!"}},
        {"number 1", ScriptedReply::json({{"status", 1}}), {true, "Saved successfully!"}},
        {"text 0", ScriptedReply::json({{"status", "0"}, {"message", "no"}}), {false, "Upload failed"}},
        {"1.0 is not 1", ScriptedReply::json({{"status", 1.0}}), {false, "Upload failed"}},
        {"no status", ScriptedReply::json({{"message", "?"}}), {false, "Upload failed"}},
        {"garbage", ScriptedReply::text("<<<", 200), {false, "Upload failed"}},
    };
    ProfilleDataManager own;
    RegisterProfileDataManager registration;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.replyOnce("update", c.reply);
        EXPECT_EQ(once([&](auto done) { own.saveProfile({{"user_id", "7"}}, nullptr, done); }), c.expected);
        backend.replyOnce("userprofile", c.reply);
        EXPECT_EQ(once([&](auto done) { registration.setUserProfile({{"user_id", "7"}}, nullptr, done); }), c.expected);
    }
    // With the server gone there is no reply at all, and the caller gets the same text as for a
    // refused upload.
    backend.stop();
    EXPECT_EQ(once([&](auto done) { own.saveProfile({{"user_id", "7"}}, nullptr, done); }), Outcome(false, "Upload failed"));
}

TEST_F(ProfileTest, TheFormCarriesTheParametersAndTheDownScaledPicture) {
    backend.reply("update", ScriptedReply::json({{"status", 1}}));
    backend.reply("userprofile", ScriptedReply::json({{"status", "1"}}));
    ProfilleDataManager own;
    // The raw value of three dogs is "2", and that is what the form has to carry, not the count
    // itself.
    json params = {{"user_id", "7"}, {"username", "Ann%20B"}, {"dogs_count", std::string(rawValue(NumberOfDogs::three))}};

    once([&](auto done) { own.saveProfile(params, nullptr, done); });
    auto plain = backend.requests("update").at(0);
    // Three parameters make three parts. Without a picture the part is left out and not sent
    // empty.
    EXPECT_EQ(plain.parts.size(), 3u);
    EXPECT_EQ(plain.part("profilePic"), nullptr);
    EXPECT_EQ(plain.part("dogs_count")->content, "2");

    EXPECT_EQ(once([&](auto done) { own.saveProfile(params, picture(1280, 960), done); }),
              Outcome(true, "Saved successfully!"));
    auto withPicture = backend.requests("update").at(1);
    const auto* file = withPicture.part("profilePic");
    // Stops the test here if the part is missing, because the lines below read through the
    // pointer.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "Postimage.png");
    EXPECT_EQ(file->contentType, "image/png");
    // The span is a view into withPicture, which has to outlive it.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file->content.data()), file->content.size());
    auto info = platform::graphics::readImageInfo(bytes);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->format, platform::graphics::ImageFormat::png);
    // 1280 by 960 is halved to 640 by 480, so the sides keep their ratio of 4 to 3.
    EXPECT_EQ(info->width, 640);
    EXPECT_EQ(info->height, 480);

    // A picture that cannot be prepared fails the save instead of dropping the picture.
    RegisterProfileDataManager registration;
    // A default-made bitmap holds no pixels to encode. The failure comes before any sending, which
    // is why the server has seen no request on this route.
    EXPECT_EQ(once([&](auto done) {
                  registration.setUserProfile(params, std::make_shared<const platform::graphics::Bitmap>(), done);
              }),
              Outcome(false, "Upload failed"));
    EXPECT_TRUE(backend.requests("userprofile").empty());
}

// The raw values go to the server as texts, so they have to stay fixed: one dog is "0", two are
// "1", three are "2", and a pack is the word itself. No entry stands for "3", so reading that
// gives nothing.
TEST(NumberOfDogs, RawValuesAreOneLessThanTheCount) {
    EXPECT_EQ(rawValue(NumberOfDogs::one), "0");
    EXPECT_EQ(rawValue(NumberOfDogs::three), "2");
    EXPECT_EQ(rawValue(NumberOfDogs::pack), "pack");
    EXPECT_EQ(NumberOfDogsFromRawValue("1"), NumberOfDogs::two);
    EXPECT_FALSE(NumberOfDogsFromRawValue("3").has_value());
}
