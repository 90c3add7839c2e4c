/*
 * Turns a line of text into an action on the current window. The line is split into a name and
 * arguments, the name is looked up in commands_, and its handler runs. Built-in handlers get the
 * window through withWindow, resolve an identifier against a new snapshot of the screen where they
 * take one, and then pass the work to UserInput or to the control or controller itself. What went
 * wrong comes back as a Result with a message, so a handler checks its arguments and element
 * before acting.
 */
#include "platform/ui/CommandInterpreter.hpp"

#include <charconv>
#include <optional>
#include <sstream>

#include "platform/runtime/SecretMask.hpp"
#include "platform/ui/ActivityViewController.hpp"
#include "platform/ui/BarItem.hpp"
#include "platform/ui/CollectionView.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/ImagePickerController.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/TextView.hpp"
#include "platform/ui/TextScreen.hpp"
#include "platform/ui/UserInput.hpp"
#include "platform/ui/Window.hpp"

namespace platform::ui {

namespace {

using Result = CommandInterpreter::Result;

// Accepts a whole decimal number and nothing else: "12x", an empty string and a value too large
// for int all give nullopt. A minus sign is accepted, so callers that need a range must check it
// themselves.
std::optional<int> parseInt(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "N" (row N of section 0) or "S.N".
std::optional<IndexPath> parseIndexPath(const std::string& text) {
    // Splits at the first dot: "2.5" is section 2, row 5, while "1.2.3" fails because "2.3" is not
    // an integer.
    auto dot = text.find('.');
    if (dot == std::string::npos) {
        auto row = parseInt(text);
        return row ? std::optional<IndexPath>(IndexPath{0, *row}) : std::nullopt;
    }
    auto section = parseInt(text.substr(0, dot));
    auto row = parseInt(text.substr(dot + 1));
    if (!section || !row) return std::nullopt;
    return IndexPath{*section, *row};
}

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

Result fromOutcome(const InputOutcome& o) { return {o.ok, o.message}; }

// The element of the screen by identifier, with a clear message when it is not there.
struct Found {
    // An empty error means the identifier was found; callers test it before using either pointer.
    std::shared_ptr<View> view;
    std::shared_ptr<BarButtonItem> barItem;
    std::string error;
};

// Takes a new snapshot on each call, so the identifier is matched against what is on screen now.
// The snapshot holds its elements weakly; locking them here gives the caller owning pointers that
// outlast it. An element may have no view, so commands that need one check for it.
Found findElement(Window& window, const std::string& id) {
    if (id.empty()) return {nullptr, nullptr, "which element? (give its identifier)"};
    auto snap = TextScreen::snapshot(window);
    const auto* element = snap.find(id);
    if (!element)
        return {nullptr, nullptr,
                "no element \"" + id + "\" on " + (snap.screen.empty() ? std::string("the screen") : snap.screen)};
    return {element->view.lock(), element->barItem.lock(), ""};
}

}  // namespace

// The default provider asks for the key window each time a command needs it, so a later change of
// key window is followed. The built-in handlers capture this, so they can run only while this
// interpreter exists.
CommandInterpreter::CommandInterpreter(WindowProvider window) : window_(std::move(window)) {
    if (!window_) window_ = [] { return Window::keyWindow(); };
    addBuiltins();
}

// An empty name or handler is ignored. A name already in use is replaced together with its usage
// and secret test, which lets a caller override a built-in command.
void CommandInterpreter::addCommand(const std::string& name, std::string usage, Handler handler, SecretTest secret) {
    if (!name.empty() && handler) commands_[name] = {std::move(usage), std::move(handler), std::move(secret)};
}

std::string CommandInterpreter::usage() const {
    std::string text;
    for (const auto& [name, entry] : commands_) text += (text.empty() ? "" : "\n") + entry.usage;
    return text;
}

// The local shared pointer keeps the window alive until the action returns, even if the action
// causes it to be dismissed.
Result CommandInterpreter::withWindow(const std::function<Result(Window&)>& action) const {
    auto window = window_();
    if (!window) return {false, "there is no window"};
    return action(*window);
}

namespace {
// A command line's name and arguments.
std::pair<std::string, CommandInterpreter::Arguments> parsed(const std::string& line) {
    // For "type note Hello  there" the name is "type", rest is "note Hello  there", words are
    // note, Hello and there, and afterFirst is "Hello  there". The words lose their spacing; rest
    // and afterFirst keep it, so commands that take free text must read those. With no space after
    // the name, all three stay empty.
    std::string input = trimmed(line);
    auto space = input.find(' ');
    std::string name = input.substr(0, space);
    CommandInterpreter::Arguments args;
    if (space != std::string::npos) {
        args.rest = trimmed(input.substr(space + 1));
        std::istringstream words(args.rest);
        for (std::string w; words >> w;) args.words.push_back(w);
        auto second = args.rest.find(' ');
        if (second != std::string::npos) args.afterFirst = args.rest.substr(second + 1);
    }
    return {std::move(name), std::move(args)};
}
}  // namespace

Result CommandInterpreter::execute(const std::string& line) {
    auto [name, args] = parsed(line);
    if (name.empty()) return {false, "empty command (\"help\" lists the commands)"};
    auto it = commands_.find(name);
    if (it == commands_.end()) return {false, "unknown command \"" + name + "\" (\"help\" lists the commands)"};
    // Running a copy matters when a handler registers its own name again: that assignment would
    // otherwise destroy the function while it runs.
    auto handler = it->second.handler;  // a handler may add commands
    return handler(args);
}

// The line comes back unchanged unless the command has a secret test, there is text after the
// first word, and the test says yes. The test comes last because it may need a snapshot of the
// screen. Non-empty afterFirst also guarantees that words[0] exists. Everything after the first
// word becomes one mask, whatever its length or number of words.
std::string CommandInterpreter::redacted(const std::string& line) const {
    auto [name, args] = parsed(line);
    auto it = commands_.find(name);
    if (it == commands_.end() || !it->second.secret || args.afterFirst.empty() || !it->second.secret(args)) return line;
    return name + " " + args.words[0] + " " + std::string(runtime::kSecretMask);
}

void CommandInterpreter::addBuiltins() {
    addCommand("tap", "tap ID", [this](const Arguments& a) {
        return withWindow([&](Window& w) -> Result {
            auto found = findElement(w, a.words.empty() ? "" : a.words[0]);
            if (!found.error.empty()) return {false, found.error};
            // A bar button item is handled apart from views: its enabled state is checked here and
            // its action sent directly, without UserInput.
            if (found.barItem) {
                if (!found.barItem->isEnabled) return {false, a.words[0] + " is disabled"};
                found.barItem->sendAction();
                return {true, "tapped " + a.words[0]};
            }
            return fromOutcome(UserInput::tap(*found.view));
        });
    });
    addCommand(
        "type", "type ID TEXT",
        [this](const Arguments& a) {
            return withWindow([&](Window& w) -> Result {
                auto found = findElement(w, a.words.empty() ? "" : a.words[0]);
                if (!found.error.empty()) return {false, found.error};
                if (!found.view) return {false, a.words[0] + " is no text input"};
                return fromOutcome(UserInput::type(*found.view, a.afterFirst));
            });
        },
        [this](const Arguments& a) {
            // Answers true whenever the target is in doubt: no window, no identifier, no such
            // element, or one that is no text input. Only a TextView, or a TextField without
            // secure entry, makes the text showable. It calls window_ directly because withWindow
            // can return only a Result.
            auto window = window_();
            if (!window || a.words.empty()) return true;
            auto view = findElement(*window, a.words[0]).view;
            if (dynamic_cast<TextView*>(view.get())) return false;
            auto* field = dynamic_cast<TextField*>(view.get());
            return !field || field->isSecureTextEntry;
        });
    addCommand("return", "return ID", [this](const Arguments& a) {
        return withWindow([&](Window& w) -> Result {
            auto found = findElement(w, a.words.empty() ? "" : a.words[0]);
            if (!found.error.empty()) return {false, found.error};
            if (!found.view) return {false, a.words[0] + " is no text field"};
            return fromOutcome(UserInput::pressReturn(*found.view));
        });
    });
    addCommand("switch", "switch ID on|off", [this](const Arguments& a) {
        return withWindow([&](Window& w) -> Result {
            // The form is checked before the element is looked up, so a mistyped command reports
            // its usage even when the identifier is wrong too. The size test also guards the
            // access to words[1].
            if (a.words.size() != 2 || (a.words[1] != "on" && a.words[1] != "off"))
                return {false, "usage: switch ID on|off"};
            auto found = findElement(w, a.words[0]);
            if (!found.error.empty()) return {false, found.error};
            auto* control = dynamic_cast<Switch*>(found.view.get());
            if (!control) return {false, a.words[0] + " is no switch"};
            return fromOutcome(UserInput::setSwitch(*control, a.words[1] == "on"));
        });
    });
    addCommand("segment", "segment ID N", [this](const Arguments& a) {
        return withWindow([&](Window& w) -> Result {
            // A missing, extra or non-numeric argument leaves n empty and gives the usage message.
            // The number's range is not checked here; it goes to chooseSegment as typed.
            auto n = a.words.size() == 2 ? parseInt(a.words[1]) : std::nullopt;
            if (!n) return {false, "usage: segment ID N"};
            auto found = findElement(w, a.words[0]);
            if (!found.error.empty()) return {false, found.error};
            auto* control = dynamic_cast<SegmentedControl*>(found.view.get());
            if (!control) return {false, a.words[0] + " is no segmented control"};
            return fromOutcome(UserInput::chooseSegment(*control, *n));
        });
    });
    // Builds the handler for both "select" and "scroll", which share parsing and lookup and differ
    // only in the final step. The inner lambda copies select, since it outlives this call.
    auto rowCommand = [this](bool select) {
        return [this, select](const Arguments& a) {
            return withWindow([&](Window& w) -> Result {
                auto p = a.words.size() == 2 ? parseIndexPath(a.words[1]) : std::nullopt;
                if (!p) return {false, std::string("usage: ") + (select ? "select" : "scroll") + " ID N (or SECTION.N)"};
                auto found = findElement(w, a.words[0]);
                if (!found.error.empty()) return {false, found.error};
                if (auto* table = dynamic_cast<TableView*>(found.view.get())) {
                    if (select) return fromOutcome(UserInput::selectRow(*table, *p));
                    // Scrolling checks the row here, as parseIndexPath lets negative numbers
                    // through; selecting leaves the answer to UserInput's outcome. With 3 rows, 0
                    // to 2 pass and 3 is refused.
                    if (p->row < 0 || p->row >= table->numberOfRows(p->section))
                        return {false, a.words[0] + " has no row " + a.words[1]};
                    table->scrollToRow(*p, TableView::ScrollPosition::top, false);
                    return {true, "scrolled " + a.words[0] + " to row " + a.words[1]};
                }
                if (auto* collection = dynamic_cast<CollectionView*>(found.view.get())) {
                    if (select) return fromOutcome(UserInput::selectItem(*collection, *p));
                    if (p->row < 0 || p->row >= collection->numberOfItems(p->section))
                        return {false, a.words[0] + " has no item " + a.words[1]};
                    collection->scrollToItem(*p);
                    return {true, "scrolled " + a.words[0] + " to item " + a.words[1]};
                }
                return {false, a.words[0] + " is no table or collection"};
            });
        };
    };
    addCommand("select", "select ID N|S.N", rowCommand(true));
    addCommand("scroll", "scroll ID N|S.N", rowCommand(false));
    addCommand("alert", "alert BUTTON", [this](const Arguments& a) {
        return withWindow([&](Window& w) -> Result {
            // Uses rest rather than the first word, so a button title may contain spaces, as in
            // "alert Not Now".
            if (a.rest.empty()) return {false, "usage: alert BUTTON"};
            return fromOutcome(UserInput::tapAlertButton(w, a.rest));
        });
    });
    addCommand("back", "back", [this](const Arguments&) {
        return withWindow([&](Window& w) { return fromOutcome(UserInput::goBack(w)); });
    });
    addCommand("pick", "pick FILE|cancel", [this](const Arguments& a) {
        return withWindow([&](Window& w) -> Result {
            // Works only while the picker is the top view controller; with anything else on top,
            // the command reports that no picker is showing.
            auto picker = std::dynamic_pointer_cast<ImagePickerController>(w.topViewController());
            if (!picker) return {false, "no photo picker is showing"};
            if (a.rest.empty()) return {false, "usage: pick FILE|cancel"};
            // The word is compared before the argument is treated as a file, so exactly "cancel"
            // always dismisses the picker. A file name is taken from rest and may contain spaces.
            if (a.rest == "cancel") {
                picker->cancel();
                return {true, "cancelled the photo picker"};
            }
            std::string error;
            if (!picker->finishPickingFile(a.rest, &error)) return {false, error};
            return {true, "picked " + a.rest};
        });
    });
    addCommand("share", "share ACTIVITY|cancel", [this](const Arguments& a) {
        return withWindow([&](Window& w) -> Result {
            // Follows the same pattern as "pick": the sheet must be on top, "cancel" is matched
            // first, and other text is passed on as the activity. A false result from perform is
            // reported as an activity the sheet does not offer.
            auto sheet = std::dynamic_pointer_cast<ActivityViewController>(w.topViewController());
            if (!sheet) return {false, "no share sheet is showing"};
            if (a.rest.empty()) return {false, "usage: share ACTIVITY|cancel"};
            if (a.rest == "cancel") {
                sheet->cancel();
                return {true, "cancelled the share sheet"};
            }
            if (!sheet->perform(a.rest)) return {false, "the share sheet does not offer " + a.rest};
            return {true, "shared through " + a.rest};
        });
    });
    addCommand("show", "show [json]", [this](const Arguments& a) {
        return withWindow([&](Window& w) -> Result {
            // Only the exact word json selects that format; no argument, or a different one,
            // renders text.
            bool json = !a.words.empty() && a.words[0] == "json";
            return {true, TextScreen::render(w, json ? TextScreen::Format::json : TextScreen::Format::text)};
        });
    });
}

}  // namespace platform::ui
