#include "support/Harness.hpp"

#include <unistd.h>

#include <atomic>
#include <random>

#include "app/common/Theme.hpp"
#include "app/shell/AppDelegate.hpp"
#include "platform/database/DatabaseTestHooks.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/LanguageTableTestHooks.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/StoreTestHooks.hpp"
#include "platform/foundation/TimeZone.hpp"
#include "platform/services/ads/MobileAds.hpp"
#include "platform/services/location/LocationDevice.hpp"
#include "platform/services/location/LocationServices.hpp"
#include "platform/services/push/PushTestHooks.hpp"
#include "platform/services/signin/FacebookApplicationDelegate.hpp"
#include "platform/services/signin/FacebookGraphService.hpp"
#include "platform/services/signin/FacebookLoginInterface.hpp"
#include "platform/services/signin/GoogleSignInInterface.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Keyboard.hpp"
#include "platform/ui/Screen.hpp"

namespace testsupport {

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("norvanta-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
             std::to_string(rd() % 100000));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Harness::Harness() : clock_(std::make_shared<platform::runtime::ManualClock>()) {
    platform::foundation::DataFolder::set(data_.path());
    // The standard stores were made in the first case's folder; this case has its own.
    platform::foundation::StoreTestHooks::rebindStandardStores();
    // Dates read the same on every machine; tests that need others pin their own.
    platform::foundation::Locale::setCurrent(platform::foundation::Locale("en_US"));
    platform::foundation::TimeZone::setCurrent(platform::foundation::TimeZone::utc());
    loop().setClock(clock_);
    loop().bindToCurrentThread();
    // Each test case starts with an empty realtime database, also when cases share a process.
    platform::database::DatabaseTestHooks::resetProcessDatabase();
    // The device stand-ins start as on a fresh launch, also when cases share a process.
    platform::ui::Keyboard::shared().hide();
    platform::services::MobileAds::sharedInstance().resetForTesting();
    platform::services::LocationDevice::reset();
    platform::services::LocationServices::setLocationServicesEnabled(true);
    platform::services::LocationServices::setAuthorizationStatus(
        platform::services::LocationAuthorizationStatus::notDetermined);
    platform::services::FacebookGraphService::reset();
    platform::services::FacebookLoginInterface::reset();
    platform::services::FacebookApplicationDelegate::sharedInstance().resetForTesting();
    platform::services::GoogleSignInInterface::reset();
    platform::services::PushTestHooks::reset();
    platform::ui::Screen::main().configure({375, 667});
    // The application has not launched yet, on the default phone, with a delegate of its own.
    platform::ui::Application::shared().resetForTesting();
    norvanta::ScreenSize::forgetFirstReadForTesting();
    norvanta::forgetAppDelegateForTesting();
    norvanta::registerAppDelegate();
    platform::foundation::LanguageTableTestHooks::startRecording();
}

Harness::~Harness() {
    loop().runUntilIdle();
    // Whatever the case showed in German, the German table had a text for.
    const auto german = platform::foundation::Bundle::main().path() / "de.lproj";
    std::string missing;
    for (const auto& miss : platform::foundation::LanguageTableTestHooks::stopRecording())
        if (miss.folder == german) missing += "\n  \"" + miss.key + "\"";
    if (!missing.empty()) ADD_FAILURE() << "looked up in German but not in the German table:" << missing;
}

bool Harness::runUntil(const std::function<bool()>& predicate, double realSeconds) {
    bool ok = loop().runUntil(predicate, realSeconds);
    EXPECT_TRUE(ok) << "condition not reached within " << realSeconds << " s";
    return ok;
}

}  // namespace testsupport
