#pragma once
// The text screen: the key window as text. For people, one element a line; for programs, the
// whole screen as one JSON object on one line:
//   {"screen": class of the screen in front, "title": its title, "stack": the classes from the
//    window's root or presented screen down to it, "back": whether a back button shows,
//    "elements": [{"id", "kind", "text", …state}], "alert": {"style", "title", "message",
//    "buttons"}}
// Elements are the visible views in tree order that have an identifier (the outlet name) or
// carry text or are controls. Cells of a table or collection are named after it with their
// index, "tblUsers[3]" (or "[1.3]" beyond section 0), and the elements inside a cell after the
// cell, "tblUsers[3].lblName". Secure text fields show stars.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/View.hpp"

namespace platform::ui {

class Window;
class ViewController;
class BarButtonItem;

struct ScreenElement {
    std::string id;
    ElementInfo info;
    std::weak_ptr<View> view;                 // absent for bar buttons
    std::weak_ptr<BarButtonItem> barItem;     // a navigation bar button
};

struct ScreenSnapshot {
    std::string screen;
    std::optional<std::string> title;
    std::vector<std::string> stack;
    bool back = false;
    std::vector<ScreenElement> elements;
    struct Alert {
        std::string style;  // "alert" or "actionSheet"
        std::optional<std::string> title;
        std::optional<std::string> message;
        std::vector<std::string> buttons;
    };
    std::optional<Alert> alert;

    const ScreenElement* find(const std::string& id) const;
};

class TextScreen {
public:
    enum class Format { text, json };
    // Lays the window out, then reads it.
    static ScreenSnapshot snapshot(Window& window);
    static std::string render(Window& window, Format format);
    static std::string render(const ScreenSnapshot& snapshot, Format format);
    // For a person who has read the text screen `before`: what changed on it, as
    //   ~~ changes on CLASS "title" ~~
    //     [id] kind "text" state…        (an element that is new or changed, as it is now)
    //     [id] kind "text" state… — gone  (one that went)
    // or nothing when `after` is another screen (its class, title, stack, back button or alert
    // changed) or most of the lines the reader has changed or went, so that the whole screen
    // reads better. Lines added count for nothing there: a list filled on a screen the reader
    // has (the launch's grid once its data came) prints as its new lines.
    static std::optional<std::string> changes(const std::string& before, const std::string& after);
};

}  // namespace platform::ui
