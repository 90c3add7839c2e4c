/*
 * Registers the typed commands that play the part of the device and the system around the
 * application: life-cycle changes, position, geocoding answers, pushes, opened links and the
 * network. A handler checks its arguments, and for life-cycle commands and links the application's
 * state, before it acts on a shared platform object. It answers with a Result holding a success
 * flag and a sentence for the user. The handlers keep no state of their own, so what a command
 * changes lives in those platform objects. A second function adds the command groups defined
 * elsewhere to these.
 */
#include "app/shell/DeviceCommands.hpp"

#include <nlohmann/json.hpp>

#include "app/shell/CommandLineOptions.hpp"
#include "app/shell/ReminderCommands.hpp"
#include "platform/services/keyboard/KeyboardToolbar.hpp"
#include "platform/services/location/CoordinateText.hpp"
#include "platform/services/location/Geocoder.hpp"
#include "platform/services/location/GeocoderScript.hpp"
#include "platform/services/location/Placemark.hpp"
#include "platform/services/location/LocationDevice.hpp"
#include "platform/services/location/LocationManager.hpp"
#include "platform/services/notifications/UserNotification.hpp"
#include "platform/services/notifications/UserNotificationCenter.hpp"
#include "platform/services/places/PlacesCommands.hpp"
#include "platform/services/reachability/ReachabilityMonitor.hpp"
#include "platform/services/signin/SignInCommands.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/CommandInterpreter.hpp"

namespace norvanta {

namespace {

using platform::ui::Application;
using Result = platform::ui::CommandInterpreter::Result;
using Arguments = platform::ui::CommandInterpreter::Arguments;
namespace services = platform::services;

// The names complete the sentence "the application is ...", which is why one of them reads "in the
// background".
const char* stateName(Application::State state) {
    switch (state) {
    case Application::State::notRunning: return "not running";
    case Application::State::inactive: return "inactive";
    case Application::State::active: return "active";
    case Application::State::background: return "in the background";
    }
    // Reached only by a value outside the listed states. Having no default case lets a compiler
    // warn when a new state is not handled.
    return "unknown";
}

// A life-cycle event: refused, with the reason, when it does not fit the current state.
Result lifeCycle(Application::State expected, const char* done, void (Application::*event)()) {
    // Compares the state first and calls the member function only on a match. With "foreground"
    // typed while the application is active, the answer is "the application is active" and
    // enterForeground is not called.
    auto& app = Application::shared();
    if (app.applicationState() != expected)
        return {false, std::string("the application is ") + stateName(app.applicationState())};
    (app.*event)();
    return {true, done};
}

// A JSON object from the command's text, or the message saying what is wrong with it.
std::optional<nlohmann::json> jsonObject(const std::string& text, const char* command, std::string& error) {
    // error is written only when nothing is returned, so callers read it only after a failed
    // result.
    if (text.empty()) {
        error = std::string("usage: ") + command + " {JSON object}";
        return std::nullopt;
    }
    try {
        auto value = nlohmann::json::parse(text);
        // Valid JSON of another kind is refused with its type: "[1]" typed after push gives "push
        // needs a JSON object, got array".
        if (!value.is_object()) {
            error = std::string(command) + " needs a JSON object, got " + value.type_name();
            return std::nullopt;
        }
        return value;
    } catch (const nlohmann::json::exception& e) {  // malformed, or a number out of range
        error = std::string(command) + ": malformed JSON (" + e.what() + ")";
        return std::nullopt;
    }
}

}  // namespace

// The handlers capture nothing and fetch the shared objects when they run, so registering the
// commands does not require a launched application.
void addDeviceCommands(platform::ui::CommandInterpreter& interpreter) {
    interpreter.addCommand("background", "background", [](const Arguments&) {
        auto& app = Application::shared();
        auto state = app.applicationState();
        // Two starting states are accepted, active and inactive, so this handler makes its own
        // check; lifeCycle can compare with just one.
        if (state != Application::State::active && state != Application::State::inactive)
            return Result{false, std::string("the application is ") + stateName(state)};
        app.enterBackground();
        return Result{true, "the application went to the background"};
    });
    interpreter.addCommand("foreground", "foreground", [](const Arguments&) {
        return lifeCycle(Application::State::background, "the application came back to the foreground",
                         &Application::enterForeground);
    });
    interpreter.addCommand("inactive", "inactive", [](const Arguments&) {
        return lifeCycle(Application::State::active, "a system prompt covers the application",
                         &Application::resignActive);
    });
    interpreter.addCommand("active", "active", [](const Arguments&) {
        // The counterpart of "inactive": it is accepted only from the inactive state, so typing
        // "active" while in the background is refused and "foreground" is needed first.
        return lifeCycle(Application::State::inactive, "the system prompt went away", &Application::becomeActive);
    });
    interpreter.addCommand("terminate", "terminate", [](const Arguments&) {
        auto& app = Application::shared();
        // Any state but "not running" may be terminated, so a second "terminate" is refused once
        // the application reports that it has stopped.
        if (app.applicationState() == Application::State::notRunning) return Result{false, "the application is not running"};
        app.terminate();
        return Result{true, "the application was terminated"};
    });

    interpreter.addCommand("location", "location LAT LON", [](const Arguments& a) {
        const char* usage = "usage: location LAT LON (degrees, for example location 52.52 13.405)";
        // Exactly two words are needed, separated by a space. The form "52.52,13.405" used on the
        // command line counts as one word here and gets the usage text.
        if (a.words.size() != 2) return Result{false, usage};
        auto parsed = services::CoordinateText::parse(a.words[0], a.words[1]);
        // The device is moved only after both numbers have been accepted, so a mistyped position
        // leaves it where it was. The parser's reason is put in front of the usage text.
        if (!parsed.coordinate) return Result{false, parsed.problem + "; " + usage};
        services::LocationDevice::moveTo(*parsed.coordinate);
        return Result{true, "the device is at " + a.words[0] + ", " + a.words[1]};
    });
    interpreter.addCommand("location-error", "location-error", [](const Arguments& a) {
        // Extra words are refused rather than ignored, so "location-error 5" changes nothing.
        if (!a.words.empty()) return Result{false, "usage: location-error"};
        services::LocationDevice::fail(services::LocationError::make(services::LocationErrorCode::locationUnknown));
        return Result{true, "the device could not find its position"};
    });
    interpreter.addCommand("placemark", "placemark JSON|none|error", [](const Arguments& a) {
        if (a.rest.empty())
            return Result{false, "usage: placemark JSON|none|error (a placemark as a JSON object, for example "
                                 "placemark {\"locality\": \"Berlin\"})"};
        // The two keywords are compared before the text is parsed, because neither "none" nor
        // "error" is valid JSON and both would be reported as malformed.
        if (a.rest == "none") {
            // An empty list is an answer without a result, which differs from the error below:
            // there the lookup itself fails.
            services::GeocoderScript::answerPlacemarks({});
            return Result{true, "reverse geocoding finds no placemark"};
        }
        if (a.rest == "error") {
            services::GeocoderScript::answerError(services::LocationError::make(services::LocationErrorCode::network));
            return Result{true, "reverse geocoding fails"};
        }
        std::string error;
        // The unsplit rest of the line is parsed rather than its separate words, since JSON text
        // may contain spaces, as in {"locality": "Berlin"}.
        auto value = jsonObject(a.rest, "placemark", error);
        if (!value) return Result{false, error};
        services::GeocoderScript::answerPlacemarks({*services::Placemark::fromJSON(*value)});
        return Result{true, "reverse geocoding answers with that placemark"};
    });

    interpreter.addCommand("push", "push JSON", [](const Arguments& a) {
        std::string error;
        auto payload = jsonObject(a.rest, "push", error);
        if (!payload) return Result{false, error};
        services::NotificationResponse response;
        response.notification = services::remoteNotification(*payload);
        // Open hands over a response, the user's reaction to a notification, while push-arrive
        // below delivers the bare notification to an application in front. The delegate has a
        // separate handler for each: didReceive and willPresent.
        services::UserNotificationCenter::current().open(std::move(response));
        return Result{true, "the push was opened"};
    });
    interpreter.addCommand("push-arrive", "push-arrive JSON", [](const Arguments& a) {
        std::string error;
        auto payload = jsonObject(a.rest, "push-arrive", error);
        if (!payload) return Result{false, error};
        services::UserNotificationCenter::current().deliverInForeground(services::remoteNotification(*payload));
        return Result{true, "a push arrived"};
    });

    interpreter.addCommand("open-url", "open-url URL [SOURCE_APPLICATION]", [](const Arguments& a) {
        // The link is required and the source application optional, so one or two words are
        // accepted.
        if (a.words.empty() || a.words.size() > 2) return Result{false, "usage: open-url URL [SOURCE_APPLICATION]"};
        auto& app = Application::shared();
        if (app.applicationState() == Application::State::notRunning) return Result{false, "the application is not running"};
        // Without a second word the source stays absent, which is not the same as an empty name.
        std::optional<std::string> source;
        if (a.words.size() == 2) source = a.words[1];
        bool handled = app.openFromOutside(a.words[0], source);
        // A link that nobody handles still counts as a successful command, because it was
        // delivered; only the sentence tells the two outcomes apart.
        return Result{true, handled ? "the link was handled" : "the link was not handled"};
    });
    interpreter.addCommand("network", "network on|off", [](const Arguments& a) {
        // Once this test has passed the word is either "on" or "off", so comparing with "on" alone
        // settles both the setting and the answer below.
        if (a.words.size() != 1 || (a.words[0] != "on" && a.words[0] != "off")) return Result{false, "usage: network on|off"};
        services::ReachabilityMonitor::setNetworkReachable(a.words[0] == "on");
        return Result{true, a.words[0] == "on" ? "the network is back" : "the network is gone"};
    });
}

// Puts the whole command set of the executable on one interpreter. The device commands remain a
// separate function, so a caller can register them without the sign-in, places, reminder and
// keyboard groups.
void addExecutableCommands(platform::ui::CommandInterpreter& interpreter) {
    addDeviceCommands(interpreter);
    platform::services::addSignInCommands(interpreter);
    platform::services::addPlacesCommands(interpreter);
    addReminderCommands(interpreter);
    platform::services::addKeyboardCommands(interpreter);
}

}  // namespace norvanta
