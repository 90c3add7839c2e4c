// What the platform hands the delegate besides the life cycle: remote-notification
// registration outcomes, links that open the application, the first location fix and its
// address, notifications.
#include <gtest/gtest.h>

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/services/location/Geocoder.hpp"
#include "platform/services/location/GeocoderScript.hpp"
#include "platform/services/location/LocationDevice.hpp"
#include "platform/services/location/Placemark.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/signin/FacebookApplicationDelegate.hpp"
#include "ShellTestSupport.hpp"

using namespace norvanta;
using platform::ui::Application;
namespace services = platform::services;

namespace {

class DeviceEventsTest : public shelltest::ShellTest {};

// An absent part stays nullopt, which the address tests tell apart from a part that is present but
// empty.
services::Placemark placemark(std::optional<std::string> subLocality, std::optional<std::string> street,
                              std::optional<std::string> locality, std::optional<std::string> area,
                              std::optional<std::string> country) {
    services::Placemark p;
    p.subLocality = std::move(subLocality);
    // The street has no field of its own and sits in the address dictionary under "Street".
    // Without a street the dictionary is left as it was.
    if (street) p.addressDictionary = nlohmann::json{{"Street", *street}};
    p.locality = std::move(locality);
    p.administrativeArea = std::move(area);
    p.country = std::move(country);
    return p;
}

}  // namespace

TEST_F(DeviceEventsTest, RegistrationOutcomesAreOnlyLoggedTheTokenAsTwoHexDigitsPerByte) {
    launch();
    platform::runtime::LogCapture log;
    auto& app = Application::shared();
    // The outcome is set first, because registering is what triggers its delivery to the delegate.
    // Each byte must keep its leading zero: 00 0f a0 ff 10 gives "000fa0ff10", where unpadded
    // digits would give "0fa0ff10".
    app.setRemoteNotificationOutcome(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff, 0x10});
    app.registerForRemoteNotifications();
    runUntilIdle();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Successfully registered for notifications!", "000fa0ff10"}));
    app.setRemoteNotificationOutcome(platform::ui::ApplicationError{3000, "no valid aps-environment"});
    app.registerForRemoteNotifications();
    runUntilIdle();
    EXPECT_EQ(log.lines().back(), "Failed to register for notifications: no valid aps-environment");
}

TEST_F(DeviceEventsTest, LinksReachFacebookOnlyInTheOptionsFormAndBothServicesInTheOlderForm) {
    launch();
    auto& facebook = services::FacebookApplicationDelegate::sharedInstance();
    auto& google = services::GoogleSignIn::sharedInstance();
    // Google's links use the client id with its parts reversed as their scheme, so this id belongs
    // to com.googleusercontent.apps.123-abc.
    google.setClientID("123-abc.apps.googleusercontent.com");
    auto& app = Application::shared();

    EXPECT_TRUE(app.openFromOutside("fb1234://authorize#token", "com.facebook.Facebook"));
    // In this form even Google's own link goes to Facebook alone, which does not handle it, so the
    // result is false and Facebook's count reaches 2.
    EXPECT_FALSE(app.openFromOutside("com.googleusercontent.apps.123-abc:/oauth2callback"));
    EXPECT_EQ(facebook.handedLinksForTesting().size(), 2u);
    EXPECT_TRUE(google.handedLinksForTesting().empty());

    struct Case {
        const char* link;
        bool handled;
    };
    for (const Case& c : {Case{"com.googleusercontent.apps.123-abc:/oauth2callback", true},
                          Case{"fb1234://authorize", true}, Case{"https://example.org/", false}}) {
        SCOPED_TRACE(c.link);
        // The older form reports true if either service takes the link; the plain web link is
        // taken by neither.
        EXPECT_EQ(app.openFromOutsideWithSourceApplication(c.link, "com.apple.mobilesafari"), c.handled);
        EXPECT_EQ(facebook.handedLinksForTesting().back(), c.link);
        EXPECT_EQ(google.handedLinksForTesting().back(), c.link);
    }
}

TEST(AddressText, JoinsThePresentPartsInTheirOrder) {
    struct Case {
        services::Placemark placemark;
        const char* text;
    };
    // The order is sublocality, street, locality, area, country. Missing and empty parts are
    // dropped together with their separator, but equal ones are not merged, so Berlin as both city
    // and area appears twice.
    const Case cases[] = {
        {placemark("Mitte", "Unter den Linden 1", "Berlin", "Berlin", "Germany"),
         "Mitte, Unter den Linden 1, Berlin, Berlin, Germany"},
        {placemark("Mitte", std::nullopt, "Berlin", "Berlin", "Germany"), "Mitte, Berlin, Berlin, Germany"},
        {placemark(std::nullopt, "Hauptstraße 5", std::nullopt, std::nullopt, "Germany"), "Hauptstraße 5, Germany"},
        {placemark(std::nullopt, std::nullopt, "Berlin", std::nullopt, "Germany"), "Berlin, Germany"},
        {placemark(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), ""},
        {placemark("Mitte", "", "", "Berlin", ""), "Mitte, Berlin"},
    };
    for (const auto& c : cases) EXPECT_EQ(addressText(c.placemark), c.text);

    auto streetNotText = placemark("Mitte", std::nullopt, "Berlin", std::nullopt, std::nullopt);
    // A street that is not a text is skipped like a missing one.
    streetNotText.addressDictionary = nlohmann::json{{"Street", 5}};
    EXPECT_EQ(addressText(streetNotText), "Mitte, Berlin");
    // An array has no keys, so the dictionary's type has to be checked before "Street" is looked
    // up.
    streetNotText.addressDictionary = nlohmann::json::array();
    EXPECT_EQ(addressText(streetNotText), "Mitte, Berlin");
}

TEST_F(DeviceEventsTest, TheFirstFixBecomesTheAddressWithTheLastDeliveredCoordinate) {
    services::GeocoderScript::answerPlacemarks({placemark("Mitte", "Unter den Linden 1", "Berlin", "Berlin", "Germany")});
    launch();
    platform::runtime::LogCapture log;
    // Two positions arrive in one delivery and the later one must win. They lie far apart, so
    // using the first would fail the coordinate checks.
    services::LocationDevice::deliver({services::Location{{1.0, 2.0}}, services::Location{{52.517, 13.389}}});
    runUntilIdle();
    EXPECT_EQ(appDelegate().stringAddress, "Mitte, Unter den Linden 1, Berlin, Berlin, Germany");
    EXPECT_DOUBLE_EQ(appDelegate().locationCoordinates.latitude, 52.517);
    EXPECT_DOUBLE_EQ(appDelegate().locationCoordinates.longitude, 13.389);
    // The parts are logged one by one before the joined text; the street has no line of its own.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"sublocality Mitte", "locality Berlin", "adminstrative Berlin",
                                                     "country Germany",
                                                     "Mitte, Unter den Linden 1, Berlin, Berlin, Germany"}));
    auto& manager = *appDelegate().locationManager;
    // The first fix ends the updates and detaches the delegate, which is why the move to Hamburg
    // below has no effect.
    EXPECT_FALSE(manager.isUpdatingLocation());
    EXPECT_EQ(manager.delegate(), nullptr);

    // Later positions reach nobody for the rest of the launch.
    services::GeocoderScript::answerPlacemarks({placemark(std::nullopt, std::nullopt, "Hamburg", std::nullopt, std::nullopt)});
    services::LocationDevice::moveTo({53.55, 9.99});
    runUntilIdle();
    EXPECT_EQ(appDelegate().stringAddress, "Mitte, Unter den Linden 1, Berlin, Berlin, Germany");
    // Still one request: the second position was never sent to the geocoder, so it was not merely
    // ignored after an answer.
    EXPECT_EQ(services::GeocoderScript::requestCount(), 1);
}

TEST_F(DeviceEventsTest, AGeocoderErrorOrNoPlacemarkLeavesTheFieldsForTheLaunch) {
    for (bool error : {true, false}) {
        SCOPED_TRACE(error ? "error" : "no placemark");
        if (error)
            services::GeocoderScript::answerError(services::LocationError::make(services::LocationErrorCode::network));
        else
            services::GeocoderScript::answerPlacemarks({});
        platform::runtime::LogCapture log;
        // There is no launch here, so the test connects the delegate and starts the updates
        // itself. It does so in each round because a delivered fix may have undone both, as in the
        // test above.
        appDelegate().locationManager->setDelegate(appDelegatePointer());
        appDelegate().locationManager->startUpdatingLocation();
        // Permission must be granted before the device moves, or the position would not be
        // delivered.
        services::LocationServices::setAuthorizationStatus(services::LocationAuthorizationStatus::authorizedWhenInUse);
        services::LocationDevice::moveTo({52.5, 13.4});
        runUntilIdle();
        EXPECT_EQ(appDelegate().stringAddress, "");
        // The fix itself arrived with latitude 52.5, yet the field stays 0: the coordinate is kept
        // only together with a placemark.
        EXPECT_DOUBLE_EQ(appDelegate().locationCoordinates.latitude, 0);
        // The log tells the two outcomes apart: an error prints one line, joined to its prefix
        // without a space, while an empty answer prints nothing.
        if (error)
            EXPECT_EQ(log.lines(), std::vector<std::string>{
                                       "Reverse geocoder failed with errorThe operation couldn\u2019t be completed. "
                                       "(kCLErrorDomain error 2.)"});
        else
            EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(DeviceEventsTest, ARefusedPermissionOnlyPrintsTheFailureAndKeepsWaitingForAFix) {
    // Set before the launch, because the launch asks for permission and the answer has to be ready
    // by then. The log capture also starts first so that it catches the failure line.
    services::LocationDevice::setPermissionAnswer(services::LocationAuthorizationStatus::denied);
    platform::runtime::LogCapture log;
    launch();
    EXPECT_TRUE(log.contains("Error while updating location The operation couldn\u2019t be completed. "
                             "(kCLErrorDomain error 1.)"));
    EXPECT_EQ(appDelegate().stringAddress, "");
    EXPECT_DOUBLE_EQ(appDelegate().locationCoordinates.longitude, 0);
    EXPECT_TRUE(appDelegate().locationManager->isUpdatingLocation()) << "a failure stops nothing";
    // Unlike a delivered fix, a failure leaves the delegate attached, so a later position can
    // still reach it.
    EXPECT_EQ(appDelegate().locationManager->delegate(), appDelegatePointer());
}

TEST_F(DeviceEventsTest, NotificationsInFrontShowAsAlertSoundAndBadgeAndOpenedOnesComplete) {
    launch();
    auto& center = services::UserNotificationCenter::current();
    // Stays empty until the completion handler runs, so the comparison below also fails if the
    // delegate never answers.
    std::optional<unsigned> options;
    center.deliverInForeground({"1", "Ada", "Hallo", {{"custom", {{"a", {{"postID", "3"}}}}}}},
                               [&](unsigned o) { options = o; });
    bool opened = false;
    // The completion must be called even for a payload without the expected keys, since the system
    // waits for it.
    center.open({}, [&] { opened = true; });  // a payload of the wrong shape
    // Taken before the loop runs, so a screen change caused by the opened notification would show
    // up in the comparison.
    const auto before = root();
    runUntilIdle();
    // The options are bit flags joined with or; a missing or an extra flag fails the check.
    EXPECT_EQ(options, services::presentationAlert | services::presentationSound | services::presentationBadge);
    EXPECT_TRUE(opened);
    EXPECT_EQ(root(), before) << "the current screen stays";
}
