#pragma once
// The executable's command line: where the application keeps its files, the deployment
// settings it runs against, how the terminal screen is printed, and how the simulated device
// starts (location services, the answers to the permission prompts, the position).
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvanta {

struct CommandLineParseResult;

struct CommandLineOptions {
    std::optional<std::filesystem::path> dataFolder;   // --data DIR
    std::vector<std::pair<std::string, std::string>> settings;  // --set KEY=VALUE, --backend, --website
    bool json = false;     // --json: one JSON object a line instead of the human rendering
    bool showLog = false;  // --log: the console log on standard error
    bool help = false;     // --help

    // The device at launch.
    std::optional<bool> locationServices;        // --location-services on|off
    std::optional<bool> locationPermission;      // --location-permission allow|deny
    std::optional<std::pair<double, double>> location;  // --location LAT,LON
    std::optional<bool> pushPermission;          // --push-permission allow|deny

    // The options, or the message that says what is wrong with them.
    static CommandLineParseResult parse(const std::vector<std::string>& arguments);

    static std::string usage();
};

struct CommandLineParseResult {
    std::optional<CommandLineOptions> options;
    std::string error;
};

// Latitude and longitude from "LAT,LON" or two words; absent unless both are finite numbers
// in range (latitude -90..90, longitude -180..180).
std::optional<std::pair<double, double>> parseCoordinate(const std::string& latitude, const std::string& longitude);

}  // namespace norvanta
