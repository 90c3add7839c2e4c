// The info tab shows the info picture of the stored language, chosen anew at each opening.
#include <gtest/gtest.h>

#include "app/profile/ImfoViewController.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "ProfileTestSupport.hpp"

using namespace norvanta;
using nlohmann::json;
using platform::foundation::UserDefaults;

namespace {

using InfoTest = profiletest::ProfileTest;

// Opens the info tab for English, German and no stored language, and compares the picture's name
// each time. One signed-in session serves all three cases, so a picture kept from an earlier
// opening would fail. German is also the fallback.
TEST_F(InfoTest, ThePictureFollowsTheStoredLanguageAtEachOpening) {
    signIn();
    struct Case {
        std::optional<std::string> code;
        const char* picture;
    };
    const Case cases[] = {{"en", "info and tipps"}, {"de", "InfoTipsGerman"}, {std::nullopt, "InfoTipsGerman"}};
    for (const auto& c : cases) {
        if (c.code) UserDefaults::standard().set("languageCode", *c.code);
        else UserDefaults::standard().removeObject("languageCode");
        ok("tap btnInfo");
        auto info = front<ImfoViewController>();
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->infoTips->image, nullptr);
        EXPECT_EQ(info->infoTips->image->name(), c.picture) << c.code.value_or("none");
        auto tabs = std::dynamic_pointer_cast<TabsController>(window->rootViewController());
        EXPECT_EQ(tabs->containerBottom->constant(), 1.0);
        EXPECT_FALSE(info->bannerHeader->subviews().empty());
    }
}

TEST_F(InfoTest, WithoutADelegateTheScreenStillLoads) {
    // Made the root directly, without the tab container, so nothing sets its delegate. The
    // fixture's "de" decides the picture.
    auto info = std::make_shared<ImfoViewController>();
    window->setRootViewController(info);
    window->makeKeyAndVisible();
    settle();
    EXPECT_EQ(info->infoTips->image->name(), "InfoTipsGerman");
}

}  // namespace
