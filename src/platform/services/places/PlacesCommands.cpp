/*
 * Turns the text of the place command into calls on the places search screen found in the key
 * window. The handler looks for that screen first, then tries the fixed words cancel and error,
 * and only then reads the text as four fields separated by bars. Each path ends in a Result
 * holding a success flag and a message.
 */
#include "platform/services/places/PlacesCommands.hpp"

#include <optional>
#include <vector>

#include "platform/services/location/CoordinateText.hpp"
#include "platform/services/places/AutocompleteViewController.hpp"
#include "platform/ui/CommandInterpreter.hpp"

namespace platform::services {

namespace {
using Result = ui::CommandInterpreter::Result;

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
    // Cuts at each bar and keeps empty fields, so "Cafe||52.5|13.4" gives "Cafe", "", "52.5" and
    // "13.4" and still counts as four. A name that itself holds a bar makes five fields and is
    // refused with the usage text.
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        auto bar = a.rest.find('|', start);
        parts.push_back(a.rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    const char* usage = "usage: place NAME|ADDRESS|LAT|LON | cancel | error MESSAGE";
    if (parts.size() != 4) return {false, usage};
    auto parsed = CoordinateText::parse(parts[2], parts[3]);
    if (!parsed.coordinate) return {false, parsed.problem + "; " + usage};
    Place chosen;
    // An empty field leaves the member as Place made it, rather than storing an empty text.
    if (!parts[0].empty()) chosen.name = parts[0];
    if (!parts[1].empty()) chosen.formattedAddress = parts[1];
    chosen.coordinate = {parsed.coordinate->latitude, parsed.coordinate->longitude};
    screen->userPicked(chosen);
    return {true, "place chosen: " + parts[0]};
}
}  // namespace

void addPlacesCommands(ui::CommandInterpreter& interpreter) {
    interpreter.addCommand("place", "place NAME|ADDRESS|LAT|LON|cancel|error MESSAGE", place);
}

}  // namespace platform::services
