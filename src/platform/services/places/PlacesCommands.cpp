#include "platform/services/places/PlacesCommands.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/services/places/AutocompleteViewController.hpp"
#include "platform/ui/CommandInterpreter.hpp"

namespace platform::services {

namespace {
using Result = ui::CommandInterpreter::Result;

std::optional<double> parseDouble(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

Result place(const ui::CommandInterpreter::Arguments& a) {
    auto screen = AutocompleteViewController::shownInKeyWindow();
    if (!screen) return {false, "no places search is shown"};
    if (a.rest == "cancel") {
        screen->userCancelled();
        return {true, "places search cancelled"};
    }
    if (!a.words.empty() && a.words[0] == "error" && !a.afterFirst.empty()) {
        screen->lookupFailed(a.afterFirst);
        return {true, "places lookup failed"};
    }
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        auto bar = a.rest.find('|', start);
        parts.push_back(a.rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::optional<double> lat, lon;
    if (parts.size() == 4) {
        lat = parseDouble(parts[2]);
        lon = parseDouble(parts[3]);
    }
    if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180)
        return {false, "usage: place NAME|ADDRESS|LAT|LON | cancel | error MESSAGE"};
    Place chosen;
    if (!parts[0].empty()) chosen.name = parts[0];
    if (!parts[1].empty()) chosen.formattedAddress = parts[1];
    chosen.coordinate = {*lat, *lon};
    screen->userPicked(chosen);
    return {true, "place chosen: " + parts[0]};
}
}  // namespace

void addPlacesCommands(ui::CommandInterpreter& interpreter) {
    interpreter.addCommand("place", "place NAME|ADDRESS|LAT|LON|cancel|error MESSAGE", place);
}

}  // namespace platform::services
