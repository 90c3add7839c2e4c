// The own profile and the account, through the built executable as users would: the
// development back end with its sample owners and the realtime-database service, all separate
// programs. Bernd edits his about text and his dog's name and finds them after a restart;
// changes his picture, which is uploaded reduced as a PNG and shows after a restart from the
// picture cache; hides it from everybody, which Anna's grid shows through the shared tree;
// logs out; logs in again and deletes his account with a reason, after which the back end
// refuses his login.
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/AppSession.hpp"
#include "platform/database/Database.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"
#include "support/TestImages.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND) && defined(NORVANTA_REALTIME)

using e2e::Session;
using nlohmann::json;
using platform::database::Database;
using platform::database::DatabaseOptions;
using platform::database::DataEventType;
using platform::database::DataSnapshot;
using testsupport::ChildProcess;
using testsupport::TempFolder;

namespace {

json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return json::parse(in, nullptr, false);
}

// Polls a file another process writes, for at most 30 seconds.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A text child of a followed value ("" while it is not there).
std::string field(const json& value, const std::string& key) {
    if (!value.is_object() || !value.contains(key) || !value[key].is_string()) return "";
    return value[key].get<std::string>();
}

bool signedIn(const json& screen) {
    return !screen.value("stack", json::array()).empty() && screen["stack"][0] == "TabsController";
}

class ProfileJourneyTest : public testsupport::Harness {
protected:
    void SetUp() override {
        backend_ = e2e::startDevBackend(backendFolder(), true);
        ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
        database_ = e2e::startRealtime(services_.path() / "realtime");
        ASSERT_FALSE(database_.link.empty()) << database_.process->errorOutput();
        bernd_ = account("bernd@example.org").value("id", "");
        ASSERT_FALSE(bernd_.empty());
        // The test watches the shared tree as a third device would.
        DatabaseOptions options;
        options.link = database_.link;
        options.auth = database_.secret;
        watcher_ = Database::connect(options);
    }
    void TearDown() override {
        watcher_.reset();
        if (database_.process) database_.process->kill();
        if (backend_.process) backend_.process->kill();
    }
    std::filesystem::path backendFolder() const { return services_.path() / "backend"; }
    std::unique_ptr<Session> terminal(const std::filesystem::path& data) {
        return std::make_unique<Session>(backend_.link, data, e2e::realtimeSettings(database_));
    }
    // The back end's stored account (its data file).
    json account(const std::string& email) const {
        for (const auto& a : readJson(backendFolder() / "devbackend.json").value("accounts", json::array()))
            if (a.value("email", "") == email) return a;
        return json::object();
    }
    std::vector<std::filesystem::path> uploads() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(backendFolder() / "uploads"))
            files.push_back(entry.path());
        return files;
    }
    static void logIn(Session& s, const std::string& email) {
        ASSERT_TRUE(s.waitForScreen("MainViewController"));
        s.ok("tap btnLogin");
        ASSERT_TRUE(s.waitForScreen("LoginViewController"));
        s.ok("type tfEmail " + email);
        s.ok("type tfPassword walkies");
        s.ok("tap btnLogin");
    }
    // The profile tab, filled from the back end.
    static void openProfile(Session& s) {
        ASSERT_TRUE(s.waitFor(signedIn));
        s.ok("tap btnProfile");
        ASSERT_TRUE(s.waitFor([&](const json& shown) {
            return shown.value("screen", "") == "UserProfileViewController" && s.text("tfEmail") == "bernd@example.org" &&
                   !s.element("hud").is_object();
        }));
    }
    static void openSetting(Session& s, int row, const std::string& screen) {
        s.ok("tap btnSetting");
        ASSERT_TRUE(s.waitForScreen("SetingViewController"));
        s.ok("select tableView " + std::to_string(row));
        ASSERT_TRUE(s.waitForScreen(screen));
        ASSERT_TRUE(s.settle());
    }
    // Follows a location of the shared tree; `latest` holds its value.
    platform::database::DatabaseHandle follow(const std::string& path, json& latest) {
        return watcher_->reference(path).observe(DataEventType::value, [&latest](const DataSnapshot& s) { latest = s.value(); });
    }

    TempFolder services_, dataBernd_, dataAnna_, files_;
    std::string bernd_;
    e2e::StartedService backend_, database_;
    std::shared_ptr<Database> watcher_;
};

}  // namespace

TEST_F(ProfileJourneyTest, EditPictureHideLogOutAndDeleteTheAccount) {
    json record, protection;
    auto recordHandle = follow("Users/" + bernd_, record);
    auto protectionHandle = follow("DataProtection/" + bernd_, protection);

    // The about text and the dog's name, each saved as it is finished.
    {
        auto bernd = terminal(dataBernd_.path());
        logIn(*bernd, "bernd@example.org");
        openProfile(*bernd);
        EXPECT_EQ(bernd->text("lblAbout"), "Two terriers, lots of energy");
        bernd->ok("tap lblAbout");
        ASSERT_TRUE(bernd->waitFor([&](const json&) { return bernd->element("YourStoryView").is_object(); }));
        bernd->ok("type txtView Evening walks by the river");
        bernd->ok("tap btnDone");
        ASSERT_TRUE(bernd->waitFor([&](const json&) {
            return !bernd->element("YourStoryView").is_object() && bernd->text("lblAbout") == "Evening walks by the river";
        }));
        bernd->ok("type tfDogsName Rex II");
        bernd->ok("done");
        ASSERT_TRUE(bernd->settle());
        // The confirmed save is mirrored into his realtime record.
        ASSERT_TRUE(runUntil([&] { return field(record, "dogname") == "Rex II"; }));
        EXPECT_EQ(bernd->quit(), 0);
    }
    EXPECT_EQ(account("bernd@example.org").value("about", ""), "Evening%20walks%20by%20the%20river");
    EXPECT_EQ(account("bernd@example.org").value("dogName", ""), "Rex%20II");

    // After a restart the profile shows them; a new picture is uploaded and cached.
    const auto photo = files_.path() / "bernd.jpg";
    {
        auto jpeg = platform::graphics::encodeJPEG(testsupport::photoLikeBitmap(1200, 900, 3), 0.9);
        ASSERT_TRUE(jpeg);
        std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
    }
    std::filesystem::path uploaded;
    {
        auto bernd = terminal(dataBernd_.path());
        openProfile(*bernd);
        EXPECT_EQ(bernd->text("lblAbout"), "Evening walks by the river");
        EXPECT_EQ(bernd->text("tfDogsName"), "Rex II");
        EXPECT_EQ(bernd->image("userImgview"), "default_user_image");

        bernd->ok("tap userImgview");
        bernd->ok("alert Aus Galerie wählen");
        bernd->ok("pick " + photo.string());
        ASSERT_TRUE(bernd->waitFor([&](const json& shown) {  // decoded off the main thread
            return shown.value("screen", "") == "UserProfileViewController" && bernd->image("userImgview") == "1200x900";
        }));
        ASSERT_TRUE(bernd->settle());
        auto files = uploads();
        ASSERT_EQ(files.size(), 1u);
        uploaded = files[0];
        std::ifstream in(uploaded, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto info = platform::graphics::readImageInfo(bytes);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, platform::graphics::ImageFormat::png);
        EXPECT_EQ(info->width, 640);
        EXPECT_EQ(info->height, 480);
        // The screen learns the new picture's link and caches the picture under it.
        const auto link = backend_.link + "app/backend/uploads/" + uploaded.filename().string();
        EXPECT_TRUE(eventually([&] { return readJson(dataBernd_.path() / "defaults.json").contains(link); }));
        EXPECT_EQ(bernd->quit(), 0);
    }

    // Without the file on the back end a download could only fail: the picture shown after the
    // restart comes from the cache.
    const auto aside = files_.path() / "aside";
    std::filesystem::rename(uploaded, aside);
    auto bernd = terminal(dataBernd_.path());
    openProfile(*bernd);
    EXPECT_EQ(bernd->image("userImgview"), "640x480");
    std::filesystem::rename(aside, uploaded);

    // Anna sees his picture; once he shows it to nobody, her grid shows the placeholder.
    auto anna = terminal(dataAnna_.path());
    logIn(*anna, "anna@example.org");
    ASSERT_TRUE(anna->waitFor([&](const json& shown) {
        return shown.value("screen", "") == "ZoriZodViewController" && anna->text("collectionView[0].lblUsername") == "Bernd, 45" &&
               anna->image("collectionView[0].imgTop") == "640x480";
    }));
    openSetting(*bernd, 0, "DataProtectionController");
    ASSERT_TRUE(bernd->waitFor([&](const json&) {  // both choices read: "Anybody" while none is stored
        return bernd->element("btnAnybody").value("selected", false) && bernd->element("btnLastAny").value("selected", false);
    }));
    bernd->ok("tap btnNobody");
    bernd->ok("tap btnBack");
    ASSERT_TRUE(bernd->waitForScreen("SetingViewController"));
    const json hidden = {{"img_status", "Nobody"}, {"lastseen_status", "Anybody"}};
    ASSERT_TRUE(runUntil([&] { return protection == hidden; })) << protection.dump();
    // The grid anew. A cell shows the placeholder until its privacy read answers; the presence
    // read goes out after it on the same connection, so once his presence shows the picture
    // is decided (and a picture allowed would show at once: Anna's process holds it already).
    anna->ok("tap btnSearch");
    ASSERT_TRUE(anna->settle());  // the list loaded, its cells filled afresh
    ASSERT_TRUE(anna->waitFor([&](const json& shown) {
        return shown.value("screen", "") == "ZoriZodViewController" && anna->text("collectionView[0].lblUsername") == "Bernd, 45" &&
               !anna->text("collectionView[0].lblOInline").empty() && !anna->element("hud").is_object();
    }));
    EXPECT_EQ(anna->image("collectionView[0].imgTop"), "default_user_image");
    EXPECT_EQ(anna->quit(), 0);

    // Logging out: the back end hears of it, his record goes offline, the start screen shows.
    ASSERT_TRUE(eventually([&] { return account("bernd@example.org").value("status", "") == "Online"; }));
    ASSERT_TRUE(runUntil([&] { return field(record, "status") == "Online"; }));
    bernd->ok("select tableView 4");
    ASSERT_TRUE(bernd->waitFor([](const json& shown) { return shown.value("alert", json()).is_object(); }));
    EXPECT_EQ(bernd->screen()["alert"].value("message", ""), "Möchtest du dich wirklich abmelden?");
    bernd->ok("alert JA");
    ASSERT_TRUE(bernd->waitForScreen("MainViewController"));
    EXPECT_EQ(account("bernd@example.org").value("status", ""), "Offline");
    ASSERT_TRUE(runUntil([&] { return field(record, "status") == "Offline" && record.contains("device_token") && field(record, "device_token").empty(); }));

    // Back in, and the account deleted with a reason and a message.
    logIn(*bernd, "bernd@example.org");
    ASSERT_TRUE(bernd->waitFor(signedIn));
    openSetting(*bernd, 3, "DeleteAccViewController");
    bernd->ok("tap btnTellus");
    ASSERT_TRUE(bernd->waitFor([&](const json&) { return bernd->element("DeleteReasonsView").is_object(); }));
    bernd->ok("tap btnSecond");
    bernd->ok("tap btnOk");
    ASSERT_TRUE(bernd->waitFor([&](const json&) { return !bernd->element("DeleteReasonsView").is_object(); }));
    EXPECT_EQ(bernd->text("btnTellus"), "Technische Probleme");
    bernd->ok("type txtViewMessage Moving away");
    bernd->ok("tap btnDelete");
    ASSERT_TRUE(bernd->waitFor([](const json& shown) { return shown.value("alert", json()).is_object(); }));
    bernd->ok("alert JA");
    ASSERT_TRUE(bernd->waitForScreen("MainViewController"));
    const auto deleted = account("bernd@example.org");
    EXPECT_EQ(deleted.value("activateStatus", ""), "deactivate");
    EXPECT_EQ(deleted.value("deactivationReason", ""), "Technische Probleme") << "the reason as he read it";
    ASSERT_TRUE(runUntil([&] { return field(record, "activate_status") == "Deactivate"; }));

    // The back end refuses him now.
    bernd->ok("tap btnLogin");
    ASSERT_TRUE(bernd->waitForScreen("LoginViewController"));
    bernd->ok("type tfEmail bernd@example.org");
    bernd->ok("type tfPassword walkies");
    bernd->ok("tap btnLogin");
    ASSERT_TRUE(bernd->waitFor([](const json& shown) { return shown.value("alert", json()).is_object(); }));
    EXPECT_NE(bernd->screen()["alert"].value("message", "").find("deactivated"), std::string::npos)
        << bernd->screen()["alert"].dump();
    EXPECT_EQ(bernd->screen().value("screen", ""), "LoginViewController");
    EXPECT_EQ(bernd->quit(), 0);
}

#endif
