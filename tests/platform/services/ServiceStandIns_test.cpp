/*
 * Checks in-process replacements for outside services: which callback links each sign-in service
 * claims, and what the places, advertising, crash and keyboard services remember. They are shared
 * objects or static state, so a setting outlives the statement that made it. The first two tests
 * have no harness and expect untouched services at their start, with no client id and no ad
 * configuration. The banner test runs under the harness and looks at the ad service from the side
 * of a view.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/services/ads/MobileAds.hpp"
#include "platform/services/crash/CrashReporting.hpp"
#include "platform/services/keyboard/KeyboardManager.hpp"
#include "platform/services/places/PlacesClient.hpp"
#include "platform/services/signin/FacebookApplicationDelegate.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"

using namespace platform::services;

TEST(SignInLinks, EachServiceTakesOnlyItsOwnCallbackLinks) {
    auto& google = GoogleSignIn::sharedInstance();
    EXPECT_FALSE(google.handle("com.googleusercontent.apps.123-abc:/oauth", std::nullopt, nullptr))
        << "no client id yet";
    // The client id is turned round to form the link scheme: 123-abc.apps.googleusercontent.com is
    // matched by com.googleusercontent.apps.123-abc. The cases show that letter case does not
    // count and that another id, 999, is not taken.
    google.setClientID("123-abc.apps.googleusercontent.com");
    auto& facebook = FacebookApplicationDelegate::sharedInstance();
    struct Case {
        const char* link;
        bool google;
        bool facebook;
    };
    // The Facebook scheme needs digits right after fb: fb1234567 is taken, while fbx12 and a bare
    // fb are not.
    for (const Case& c : {Case{"com.googleusercontent.apps.123-abc:/oauth2callback?code=1", true, false},
                          Case{"COM.googleusercontent.apps.123-ABC:/x", true, false},
                          Case{"com.googleusercontent.apps.999:/x", false, false},
                          Case{"fb1234567://authorize#access_token=x", false, true},
                          Case{"fbx12://authorize", false, false},
                          Case{"fb://x", false, false},
                          Case{"https://example.org/", false, false},
                          Case{"not a link", false, false},
                          Case{"", false, false}}) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(google.handle(c.link, "com.apple.mobilesafari", nullptr), c.google);
        EXPECT_EQ(facebook.open(c.link, std::nullopt, nullptr), c.facebook);
    }
    // The count covers refused links too: one entry for each of the nine cases, of which just one
    // was accepted.
    EXPECT_EQ(facebook.handedLinksForTesting().size(), 9u);
    EXPECT_TRUE(facebook.didFinishLaunching(nlohmann::json::object()));
    EXPECT_EQ(facebook.launchCountForTesting(), 1);
}

TEST(ServiceStandIns, KeepWhatTheApplicationGaveThem) {
    EXPECT_FALSE(PlacesClient::provideAPIKey(""));
    EXPECT_TRUE(PlacesClient::provideAPIKey("key-1"));
    // A second key is answered with success and yet ignored; the first one stays in force.
    EXPECT_TRUE(PlacesClient::provideAPIKey("key-2"));
    EXPECT_EQ(PlacesClient::apiKey(), "key-1");

    auto& ads = MobileAds::sharedInstance();
    EXPECT_FALSE(ads.isConfigured());
    ads.configure("ca-app-pub-1~2");
    EXPECT_EQ(ads.applicationID(), "ca-app-pub-1~2");
    ads.load("unit/1", {});
    // The same unit again counts as a new request, so the two loads are not merged.
    ads.load("unit/1", {});
    EXPECT_EQ(ads.requestCountForTesting(), 2);

    CrashReporting::start({"reporter"});
    // Starting is a one-time step: the later reporter list is dropped and not added to the first.
    CrashReporting::start({"other"});
    EXPECT_TRUE(CrashReporting::isStarted());
    EXPECT_EQ(CrashReporting::reporters(), std::vector<std::string>{"reporter"});

    auto& keyboard = KeyboardManager::sharedInstance();
    EXPECT_FALSE(keyboard.shouldResignOnTouchOutside());
    // Resigning on an outside touch starts switched off, while the manager itself is on. The two
    // setters change their own flags and leave that one alone.
    keyboard.setShouldResignOnTouchOutside(true);
    keyboard.setEnableAutoToolbar(false);
    EXPECT_TRUE(keyboard.shouldResignOnTouchOutside());
    EXPECT_FALSE(keyboard.enableAutoToolbar());
    EXPECT_TRUE(keyboard.enable());
}

#include "platform/services/ads/BannerView.hpp"
#include "platform/ui/ViewController.hpp"
#include "support/Harness.hpp"

class BannerViewTest : public testsupport::Harness {};

TEST_F(BannerViewTest, EachLoadSendsOneRequestForItsUnitAndTheScreenIsHeldWeakly) {
    auto banner = std::make_shared<BannerView>();
    EXPECT_EQ(banner->frame().size.width, 320);
    EXPECT_EQ(banner->frame().size.height, 50);
    // Set before the load, because the request is recorded under this unit.
    banner->adUnitID = "ca-app-pub-1/2";
    {
        // The block holds the only strong reference, so the screen dies at the closing brace and
        // the banner must then give null.
        auto screen = std::make_shared<platform::ui::ViewController>();
        banner->setRootViewController(screen);
        EXPECT_EQ(banner->rootViewController(), screen);
    }
    EXPECT_EQ(banner->rootViewController(), nullptr) << "never dangles";
    banner->load({});
    EXPECT_EQ(banner->loadCount(), 1);
    // The list must hold this one unit, so loads made by other tests may not linger in the shared
    // ad service.
    EXPECT_EQ(MobileAds::sharedInstance().requestedUnitsForTesting(), std::vector<std::string>{"ca-app-pub-1/2"});
}
