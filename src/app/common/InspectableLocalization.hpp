#pragma once
// The localisation keys interface builders set on the elements they build: each looks the
// key up in the stored language once and writes the text into the element. An absent key
// leaves the element as it is.
#include <optional>
#include <string>

namespace platform::ui {
class Label;
class Button;
class TextField;
class TextView;
class SegmentedControl;
class BarButtonItem;
struct NavigationItem;
struct TabBarItem;
}  // namespace platform::ui

namespace norvanta {

void xibLocKey(platform::ui::Label& label, const std::optional<std::string>& key);
// The title for the normal state; titles for other states stay.
void xibLocKey(platform::ui::Button& button, const std::optional<std::string>& key);
void xibLocKey(platform::ui::NavigationItem& item, const std::optional<std::string>& key);
void xibLocKey(platform::ui::BarButtonItem& item, const std::optional<std::string>& key);
void xibLocKey(platform::ui::TabBarItem& item, const std::optional<std::string>& key);
// Keys separated by "," (not trimmed), each the title of the segment at its position.
void xibLocKeys(platform::ui::SegmentedControl& control, const std::optional<std::string>& keys);
void xibPlaceholderLocKey(platform::ui::TextField& field, const std::optional<std::string>& key);
// Accepted and ignored: a text view has no placeholder.
void xibPlaceholderLocKey(platform::ui::TextView& view, const std::optional<std::string>& key);

}  // namespace norvanta
