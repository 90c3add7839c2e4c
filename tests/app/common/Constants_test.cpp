/*
 * Checks the constants' accessors against the deployment settings, the stored language and the
 * state of the location services. Several values are built on first access and then kept, so the
 * order inside a test matters: the setting or language goes in first, the accessor is called, and
 * a later change shows that the result stays. The location check works the other way round and
 * follows the current state on each call.
 */
#include <thread>
#include <vector>

#include "app/common/Constants.hpp"
#include "app/common/Strings.hpp"
#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/services/location/LocationServices.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::foundation::DeploymentSettings;
using platform::foundation::UserDefaults;

class ConstantsTest : public testsupport::Harness {};

// Building the share text also fixes the store link it reads: iOSAppLink() is first called
// directly after the setting has changed, yet still returns the earlier link.
TEST_F(ConstantsTest, ShareTextJoinsBothStoreLinksAndIsFrozen) {
    DeploymentSettings::current().set("androidAppLink", "https://play.example/app");
    DeploymentSettings::current().set("iOSAppLink", "https://apps.example/id1");
    UserDefaults::standard().set("languageCode", "en");  // the share text is German all the same
    const std::string expected =
        "Mit der Norvanta®-App findest du einen Nachbarn, mit dem Du Dir das Gassi gehen teilen kannst \n\n"
        " Google Store Link: https://play.example/app \n\n Apple Store Link: https://apps.example/id1";
    EXPECT_EQ(ShareAppLink(), expected);
    DeploymentSettings::current().set("iOSAppLink", "https://changed.example");
    EXPECT_EQ(ShareAppLink(), expected);
    EXPECT_EQ(iOSAppLink(), "https://apps.example/id1");
}

TEST_F(ConstantsTest, ServiceIdentifiersComeFromTheDeploymentSettings) {
    // The values of resources/settings.json, in the forms the services expect.
    EXPECT_EQ(adMobAppID(), "ca-app-pub-0000000000000000~0000000000");
    // The unit id joins its two parts with a slash where the app id has a tilde, so a mix-up of
    // the two settings fails here.
    EXPECT_EQ(bannerAdUnit(), "ca-app-pub-0000000000000000/0000000000");
    // For the keys only the length is compared, so a cut or padded value fails while another key
    // of the same form passes.
    EXPECT_EQ(BannerTestDevice().size(), 32u);
    EXPECT_EQ(GMSPlacesKey().size(), 39u);
    EXPECT_EQ(AppKeys::googleApicKey().size(), 39u);
    EXPECT_EQ(oneSignalID().size(), 36u);
    EXPECT_NE(ClientID().find(".apps.googleusercontent.com"), std::string::npos);
    EXPECT_FALSE(iOSAppLink().empty());
    EXPECT_FALSE(androidAppLink().empty());
    EXPECT_STREQ(appHighlightColor, "#007AFF");
    EXPECT_STREQ(lightGrayColor, "#E3E3E3");
    EXPECT_STREQ(fontName1, "CustomFont-Regular");
}

TEST_F(ConstantsTest, MessagesKeepTheLanguageOfTheirFirstUse) {
    UserDefaults::standard().set("languageCode", "en");
    // The slots exist before the threads start and each thread writes only its own one, so no lock
    // is needed. Six equal addresses show that racing first calls end up with one shared string.
    std::vector<const std::string*> seen(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &emailNotValid(); });
    for (auto& t : threads) t.join();
    for (auto* text : seen) EXPECT_EQ(text, seen[0]);
    EXPECT_EQ(emailNotValid(), "Email is not valid");
    UserDefaults::standard().set("languageCode", "de");
    EXPECT_EQ(emailNotValid(), "Email is not valid");
    EXPECT_EQ(loginAlertTitle(), "WARNUNG!");  // first used now, in German
    EXPECT_EQ(emailEmpty(), "E-Mail-Adresse ist erforderlich");
    EXPECT_EQ(passwordEmpty(), "Passwort ist erforderlich");
    Strings prompts;
    EXPECT_EQ(prompts.enterTaskTitle, "Bitte gib einen Titel für die Aufgabe ein");
    EXPECT_EQ(prompts.sendFriendRequest, "Send friend request");
}

TEST_F(ConstantsTest, LocationIsEnabledOnlyWhenOnAndAuthorised) {
    using platform::services::LocationServices;
    EXPECT_FALSE(ISlocationEnabled());  // a fresh device: not yet asked
    // Only 3 and 4 count as authorised, and only while the services are on. 5 and -1 lie just
    // outside the range 0 to 4 and must give false too.
    struct Case {
        bool on;
        int status;
        bool enabled;
    } cases[] = {{true, 4, true}, {true, 3, true},  {false, 3, false}, {false, 4, false}, {true, 0, false},
                 {true, 1, false}, {true, 2, false}, {true, 5, false},  {true, -1, false}};
    for (const auto& c : cases) {
        LocationServices::setLocationServicesEnabled(c.on);
        LocationServices::setAuthorizationStatus(c.status);
        EXPECT_EQ(ISlocationEnabled(), c.enabled) << c.on << " " << c.status;
    }
}
