// Finding a walking partner, through the built executable and the development back end with
// its sample owners: the grid of the others with name and age, distance and presence, the
// gender filter, a partner's page, marking a favourite and finding it in the favourites tab,
// unmarking it, and the share prompt for a partner far away.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AppSession.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND)

using e2e::Session;
using nlohmann::json;
using testsupport::ChildProcess;

namespace {

class DiscoveryJourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = e2e::startDevBackend(data.path() / "backend", true);
        ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
    }
    static std::string text(const Session& s, const std::string& id) {
        auto e = s.element(id);
        return e.is_object() ? e.value("text", "") : "";
    }
    static std::string image(const Session& s, const std::string& id) {
        auto e = s.element(id);
        return e.is_object() ? e.value("image", "") : "";
    }
    // The grid's item count once it has settled on `count` with no overlay left.
    static bool gridShows(Session& s, const std::string& screen, int count) {
        return s.waitFor([&](const json& shown) {
            if (shown.value("screen", "") != screen) return false;
            bool overlay = false;
            int items = -1;
            for (const auto& e : shown.value("elements", json::array())) {
                if (e.value("id", "") == "hud") overlay = true;
                if (e.value("id", "") == "collectionView") items = e.value("items", -1);
            }
            return !overlay && items == count;
        });
    }

    testsupport::TempFolder data;
    e2e::StartedService backend_;
};

}  // namespace

TEST_F(DiscoveryJourneyTest, SeeFilterOpenAndMarkAPartner) {
    Session s(backend_.link, data.path() / "app");
    ASSERT_TRUE(s.waitForScreen("MainViewController"));
    s.ok("tap btnLogin");
    ASSERT_TRUE(s.waitForScreen("LoginViewController"));
    s.ok("type tfEmail anna@example.org");
    s.ok("type tfPassword walkies");
    s.ok("tap btnLogin");

    // The three others, nearest first, with name and age, distance and presence (German: a
    // fresh installation starts in German).
    ASSERT_TRUE(gridShows(s, "ZoriZodViewController", 3));
    ASSERT_TRUE(s.waitFor([](const json& shown) {
        for (const auto& e : shown.value("elements", json::array()))
            if (e.value("id", "") == "collectionView[2].lblOInline") return !e.value("text", "").empty();
        return false;
    }));
    EXPECT_EQ(text(s, "collectionView[0].lblUsername"), "Bernd, 45");
    EXPECT_EQ(text(s, "collectionView[1].lblUsername"), "Clara, 27");
    EXPECT_EQ(text(s, "collectionView[2].lblUsername"), "Dirk, 52");
    EXPECT_NE(text(s, "collectionView[0].lblDistance").find(" km entfernt"), std::string::npos);
    EXPECT_EQ(text(s, "collectionView[0].lblOInline"), "Offline");
    EXPECT_EQ(image(s, "collectionView[0].imgGreen"), "offlineGreen");

    // Unticking male lists the women; ticking it again everybody.
    s.ok("tap btnMale");
    ASSERT_TRUE(gridShows(s, "ZoriZodViewController", 1));
    EXPECT_EQ(text(s, "collectionView[0].lblUsername"), "Clara, 27");
    s.ok("tap btnMale");
    ASSERT_TRUE(gridShows(s, "ZoriZodViewController", 3));

    // Bernd's page; marking him.
    s.ok("select collectionView 0");
    ASSERT_TRUE(s.waitForScreen("DogPartnerDetailViewController"));
    EXPECT_EQ(text(s, "lblName"), "Bernd, 45");
    EXPECT_EQ(text(s, "lblDogsName"), "Rex Junior");
    EXPECT_EQ(text(s, "lblGender"), "männlich");
    EXPECT_EQ(image(s, "imgFav"), "none");
    s.ok("tap btnFav");
    ASSERT_TRUE(s.waitFor([&](const json&) { return image(s, "imgFav") == "icon_check" && !s.element("hud").is_object(); }));
    s.ok("tap btnBack");
    ASSERT_TRUE(gridShows(s, "ZoriZodViewController", 3));
    EXPECT_EQ(image(s, "collectionView[0].imgCheck"), "icon_check_invers");

    // The favourites tab lists him; unmarking him there empties it.
    s.ok("tap btnFavourite");
    ASSERT_TRUE(gridShows(s, "FavouriteViewController", 1));
    EXPECT_EQ(text(s, "collectionView[0].lblUsername"), "Bernd, 45");
    s.ok("select collectionView 0");
    ASSERT_TRUE(s.waitForScreen("DogPartnerDetailViewController"));
    EXPECT_EQ(image(s, "imgFav"), "icon_check");
    s.ok("tap btnFav");
    ASSERT_TRUE(s.waitFor([&](const json&) { return image(s, "imgFav") == "none" && !s.element("hud").is_object(); }));
    s.ok("tap btnBack");
    ASSERT_TRUE(gridShows(s, "FavouriteViewController", 0));

    // Dirk lives about 30 km away: his page brings up the share prompt.
    s.ok("tap btnSearch");
    ASSERT_TRUE(gridShows(s, "ZoriZodViewController", 3));
    s.ok("select collectionView 2");
    ASSERT_TRUE(s.waitFor([&](const json&) { return s.element("lblShareMessage").is_object(); }));
    EXPECT_EQ(s.quit(), 0);
}

#endif
