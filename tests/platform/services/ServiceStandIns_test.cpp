#include <gtest/gtest.h>

#include "platform/services/ads/MobileAds.hpp"
#include "platform/services/crash/CrashReporting.hpp"
#include "platform/services/keyboard/KeyboardManager.hpp"

using namespace platform::services;

TEST(ServiceStandIns, KeepWhatTheApplicationGaveThem) {
    auto& ads = MobileAds::sharedInstance();
    EXPECT_FALSE(ads.isConfigured());
    ads.configure("ca-app-pub-1~2");
    EXPECT_EQ(ads.applicationID(), "ca-app-pub-1~2");
    ads.load("unit/1", {});
    ads.load("unit/1", {});
    EXPECT_EQ(ads.requestCountForTesting(), 2);

    CrashReporting::start({"reporter"});
    CrashReporting::start({"other"});
    EXPECT_TRUE(CrashReporting::isStarted());
    EXPECT_EQ(CrashReporting::reporters(), std::vector<std::string>{"reporter"});

    auto& keyboard = KeyboardManager::sharedInstance();
    EXPECT_FALSE(keyboard.shouldResignOnTouchOutside());
    keyboard.setShouldResignOnTouchOutside(true);
    keyboard.setEnableAutoToolbar(false);
    EXPECT_TRUE(keyboard.shouldResignOnTouchOutside());
    EXPECT_FALSE(keyboard.enableAutoToolbar());
    EXPECT_TRUE(keyboard.enable());
}
