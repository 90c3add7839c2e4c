/*
 * Passes the optional key to languageSelectedStringForKey and writes the result straight into the
 * element, with the overload picked by the element's type. Neither the key nor the element is
 * kept, so the text is a one-time copy: after a change of language an element shows its old text
 * until its function is called again.
 */
#include "app/common/InspectableLocalization.hpp"

#include "app/common/Localisation.hpp"
#include "platform/ui/BarItem.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextView.hpp"

namespace norvanta {

void xibLocKey(platform::ui::Label& label, const std::optional<std::string>& key) {
    if (key) label.setText(languageSelectedStringForKey(*key));
}

void xibLocKey(platform::ui::Button& button, const std::optional<std::string>& key) {
    if (key) button.setTitle(languageSelectedStringForKey(*key), platform::ui::ControlStates::normal);
}

void xibLocKey(platform::ui::NavigationItem& item, const std::optional<std::string>& key) {
    if (key) item.title = languageSelectedStringForKey(*key);
}

void xibLocKey(platform::ui::BarButtonItem& item, const std::optional<std::string>& key) {
    if (key) item.title = languageSelectedStringForKey(*key);
}

void xibLocKey(platform::ui::TabBarItem& item, const std::optional<std::string>& key) {
    if (key) item.title = languageSelectedStringForKey(*key);
}

void xibLocKeys(platform::ui::SegmentedControl& control, const std::optional<std::string>& keys) {
    if (!keys) return;
    // Segments are numbered by position in the list, so the keys must stand in the order of the
    // control's segments.
    int segment = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = keys->find(',', start);
        // For "Yes,No" the comma is at 3: the first pass takes 3 characters from 0, the second
        // starts at 4, finds no comma and takes the rest. Two commas in a row still use up a
        // segment.
        std::string part = keys->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        control.setTitle(languageSelectedStringForKey(part), segment++);
        // Tested after the title is set, because no comma follows the last key and it would
        // otherwise lose its segment.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

void xibPlaceholderLocKey(platform::ui::TextField& field, const std::optional<std::string>& key) {
    if (key) field.placeholder = languageSelectedStringForKey(*key);
}

void xibPlaceholderLocKey(platform::ui::TextView&, const std::optional<std::string>&) {}

}  // namespace norvanta
