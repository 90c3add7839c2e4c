#pragma once
// Shared by the profile and settings tests: a signed-in user on the development back end
// (over loopback), the signed-in tab container in the key window, and the text screen's
// commands to drive it as the user would.
#include <memory>
#include <string>

#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/shell/TabsController.hpp"
#include "app/signin/SignInTestSupport.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/database/Database.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "devbackend/DevBackend.hpp"

namespace profiletest {

using nlohmann::json;

class ProfileTest : public signintest::SignInTest {
protected:
    ProfileTest() {
        dev.attach(backend);
        platform::foundation::UserDefaults::standard().set("languageCode", "de");
        me = dev.addUser("ann@example.org", "secret",
                         {{"Name", "Ann"}, {"gender", "female"}, {"age", "31"}, {"dogs_count", "1"},
                          {"dog_name", "Rex"}, {"dog_address", "Main%20Street%201"}, {"about", "Walks%20daily"}});
    }
    ~ProfileTest() override { backend.stop(); }

    // Ann signed in, her realtime record present, the tab container shown.
    void signIn() {
        norvanta::LoginDefaults().setUserId(me);
        norvanta::storeRegisterStatus(norvanta::RegisterStatus::success);
        platform::database::Database::database().reference("Users").child(me).setValue(
            json{{"name", "Ann"}, {"age", "31"}, {"gender", "female"}, {"dogname", "Rex"}, {"dogcount", "1"},
                 {"device_token", "player-1"}, {"profilePic", ""}, {"status", "Online"}});
        window->setRootViewController(
            norvanta::NavigationHelper::shared().viewController(norvanta::VCIdentifier::tabs, norvanta::StoryboardName::tabBar));
        window->makeKeyAndVisible();
        settle();
        // The first tab loads the nearby owners under an overlay that takes the touches.
        waitForOverlayGone(window->rootViewController()->view());
    }
    json record(const std::string& path) { return platform::database::DatabaseTestHooks::dump(path); }

    devbackend::DevBackend dev;
    std::string me;
};

}  // namespace profiletest
