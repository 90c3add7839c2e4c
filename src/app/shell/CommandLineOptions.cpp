/*
 * Turns the argument list into a CommandLineOptions, or into one message about the first argument
 * that does not fit. The loop splits an argument into a name and an optional inline value, and the
 * branch for that name then takes the value, checks it and stores it. Deployment settings are
 * checked against DeploymentSettings and coordinates by CoordinateText while parsing, so a bad one
 * is reported before the options are handed out. Nothing is applied here; the result only carries
 * the choices to the caller.
 */
#include "app/shell/CommandLineOptions.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/DeploymentSettings.hpp"
#include "platform/services/location/CoordinateText.hpp"

namespace norvanta {

namespace {

// The match is exact and case-sensitive: "on" gives true, "off" gives false, and "ON" or an empty
// text gives nothing, which the callers report as an error.
std::optional<bool> parseSwitch(const std::string& text, const char* on, const char* off) {
    if (text == on) return true;
    if (text == off) return false;
    return std::nullopt;
}

}  // namespace

// Only presence or absence comes back; the parser's explanation in parsed.problem is dropped. The
// --location branch calls CoordinateText itself because it puts that explanation in its message.
std::optional<std::pair<double, double>> parseCoordinate(const std::string& latitude, const std::string& longitude) {
    auto parsed = platform::services::CoordinateText::parse(latitude, longitude);
    if (!parsed.coordinate) return std::nullopt;
    return std::make_pair(parsed.coordinate->latitude, parsed.coordinate->longitude);
}

CommandLineParseResult CommandLineOptions::parse(const std::vector<std::string>& arguments) {
    CommandLineOptions options;
    // A failure carries no options at all, so what was collected from earlier arguments is
    // discarded with it.
    auto fail = [](std::string message) { return CommandLineParseResult{std::nullopt, std::move(message)}; };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Options with a value take it from "--name=value" or from the next argument.
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Only names that begin with two dashes are split, and at the first equals sign.
        // "--set=a=b=c" becomes the name "--set" with the value "a=b=c", whereas "-h=1" stays
        // whole and ends as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            if (auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        // Call this at most once per option, since without an inline value it moves i past the
        // argument it returns. The next argument is taken whatever it looks like, which lets
        // "--location -33.9,151.2" work with its leading minus sign.
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < arguments.size()) return arguments[++i];
            return std::nullopt;
        };
        // An inline value is refused even when empty, so "--json=" fails just as "--json=yes"
        // does.
        auto flag = [&](bool& target) -> bool {
            if (inlineValue) return false;
            target = true;
            return true;
        };

        if (name == "--json") {
            if (!flag(options.json)) return fail("--json takes no value");
        } else if (name == "--log") {
            if (!flag(options.showLog)) return fail("--log takes no value");
        } else if (name == "--help" || name == "-h") {
            // Help does not end the parsing; a wrong argument after it still turns the whole
            // result into a failure.
            if (!flag(options.help)) return fail("--help takes no value");
        } else if (name == "--data") {
            auto v = value();
            // "--data=" yields a value that is present but empty, so both cases need the test.
            if (!v || v->empty()) return fail("--data needs a folder");
            options.dataFolder = *v;
        } else if (name == "--backend" || name == "--website") {
            auto v = value();
            if (!v || v->empty()) return fail(name + " needs a link");
            // The two options are short forms of --set with a fixed key. They pass the same
            // refusal check and land in the same list, in the order given.
            std::string key = name == "--backend" ? "backendBaseLink" : "webSiteLink";
            if (auto why = platform::foundation::DeploymentSettings::refusal(key, *v)) return fail(name + ": " + *why);
            options.settings.emplace_back(key, *v);
        } else if (name == "--set") {
            auto v = value();
            if (!v) return fail("--set needs KEY=VALUE");
            auto eq = v->find('=');
            // The key must have at least one character, while the part after the sign may be empty
            // as far as this test goes. "a=b=c" gives the key "a" and the setting "b=c".
            if (eq == std::string::npos || eq == 0) return fail("--set needs KEY=VALUE, got \"" + *v + "\"");
            std::string key = v->substr(0, eq);
            std::string setting = v->substr(eq + 1);
            if (auto why = platform::foundation::DeploymentSettings::refusal(key, setting)) return fail("--set: " + *why);
            // Repeated keys are all kept in command-line order; nothing here merges them.
            options.settings.emplace_back(std::move(key), std::move(setting));
        } else if (name == "--location-services") {
            auto v = value();
            auto on = v ? parseSwitch(*v, "on", "off") : std::nullopt;
            if (!on) return fail("--location-services takes on or off");
            // The field stays empty when the option is absent, so the caller can tell "not given"
            // from an explicit "off".
            options.locationServices = on;
        } else if (name == "--location-permission" || name == "--push-permission") {
            auto v = value();
            auto allow = v ? parseSwitch(*v, "allow", "deny") : std::nullopt;
            if (!allow) return fail(name + " takes allow or deny");
            (name == "--push-permission" ? options.pushPermission : options.locationPermission) = allow;
        } else if (name == "--location") {
            auto v = value();
            auto comma = v ? v->find(',') : std::string::npos;
            // A missing value and a value without a comma both arrive here as npos, so v is known
            // to be present below.
            if (comma == std::string::npos) return fail("--location needs LAT,LON in degrees, for example 52.52,13.405");
            auto parsed = platform::services::CoordinateText::parse(v->substr(0, comma), v->substr(comma + 1));
            if (!parsed.coordinate)
                return fail("--location: " + parsed.problem + "; it needs LAT,LON in degrees, for example 52.52,13.405");
            options.location = std::make_pair(parsed.coordinate->latitude, parsed.coordinate->longitude);
        } else {
            return fail("unknown option \"" + arg + "\" (see --help)");
        }
    }
    // An empty error accompanies the options; the caller tells success from failure by whether
    // options is present.
    return CommandLineParseResult{std::move(options), {}};
}

// This text is kept by hand beside parse, so an option added, renamed or removed there has to be
// changed here as well.
std::string CommandLineOptions::usage() {
    return R"(Usage: norvanta [options]

Norvanta in the terminal: the screen is printed after each change, commands are read from
standard input, one a line (type "help" for the list).

Options:
  --data DIR                     the data folder: user defaults, keychain, caches, the
                                 realtime-database file (default $NORVANTA_DATA, else
                                 ./norvanta-data)
  --backend LINK                 the back end's base link (setting backendBaseLink)
  --website LINK                 the product web site (setting webSiteLink)
  --set KEY=VALUE                a deployment setting (also $NORVANTA_<KEY>, and the file
                                 named by $NORVANTA_SETTINGS); a key that is none or a
                                 value it cannot take stops the start
  --json                         print each screen as one JSON object a line
  --log                          show the console log on standard error
  --location-services on|off     the device's location services (default on)
  --location-permission allow|deny
                                 the answer to the location prompt (default allow)
  --location LAT,LON             where the device is at launch
  --push-permission allow|deny   the answer to the push prompt (default allow)
  --help                         this text
)";
}

}  // namespace norvanta
