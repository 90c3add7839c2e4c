/*
 * Reads a window as a person would see it and writes that as JSON or as lines of text. A snapshot
 * lays the window out, finds the alert and the innermost screen, then walks the views into one
 * flat list of elements; rendering works from that list alone. changes() compares two rendered
 * texts by splitting them into lines again, so it depends on the exact line format that the text
 * rendering writes, and the two must be altered together.
 */
#include "platform/ui/TextScreen.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/ui/AlertController.hpp"
#include "platform/ui/CollectionView.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/TableView.hpp"
#include "platform/ui/Window.hpp"

namespace platform::ui {

// The first match wins when an id occurs twice. The pointer goes into the snapshot's own list, so
// it holds only as long as that list stays unchanged.
const ScreenElement* ScreenSnapshot::find(const std::string& id) const {
    for (const auto& e : elements)
        if (e.id == id) return &e;
    return nullptr;
}

namespace {

// Section 0 is left out of the name: row 3 is "list[3]" there and "list[2.3]" in section 2.
std::string indexName(const std::string& container, IndexPath p) {
    std::string index = p.section == 0 ? std::to_string(p.row) : std::to_string(p.section) + "." + std::to_string(p.row);
    return container + "[" + index + "]";
}

// Appends elements to the snapshot in reading order. Ids are built from a prefix that only cells
// extend, so a label "title" in a row becomes "list[3].title", while ordinary containers add
// nothing to the ids of the views inside them.
class Walker {
public:
    explicit Walker(ScreenSnapshot& out) : out_(out) {}

    void walk(const std::shared_ptr<View>& view, const std::string& prefix) {
        // Returning here drops the whole subtree, not just this view.
        if (view->isHidden() || view->alpha < 0.01) return;
        if (auto owner = std::dynamic_pointer_cast<AlertController>(view->owner())) return;  // shown apart
        ElementInfo info;
        view->describe(info);
        std::string id = view->accessibilityIdentifier.empty() ? std::string() : prefix + view->accessibilityIdentifier;
        if (auto* bar = dynamic_cast<NavigationBar*>(view.get())) return walkBar(*bar, view, info);
        // A view that is neither named nor listed gets no element, but its children are still
        // walked below.
        if (!id.empty() || info.listed) out_.elements.push_back({id, info, view, {}});
        if (info.describeChildren) walkChildren(view, id, prefix);
    }

private:
    void walkChildren(const std::shared_ptr<View>& view, const std::string& id, const std::string& prefix) {
        auto* table = dynamic_cast<TableView*>(view.get());
        auto* collection = dynamic_cast<CollectionView*>(view.get());
        // The fallback name is used only for cells, so for a view that is neither table nor
        // collection it has no effect.
        std::string container = id.empty() ? prefix + (table ? "table" : "collection") : id;
        const auto& subviews = view->subviews();
        // Cells come in the order they were dequeued (reuse puts the last row first); a person
        // reads them top to bottom, so they are listed in row order where the first one stands.
        std::vector<std::pair<IndexPath, std::shared_ptr<View>>> cells;
        std::optional<std::size_t> cellsAt;
        for (std::size_t i = 0; i < subviews.size(); ++i) {
            const auto& sub = subviews[i];
            if (coveredByLaterSibling(subviews, i)) continue;
            std::optional<IndexPath> p;
            if (table)
                if (auto* cell = dynamic_cast<TableViewCell*>(sub.get())) p = table->indexPath(*cell);
            if (collection)
                if (auto* cell = dynamic_cast<CollectionViewCell*>(sub.get())) p = collection->indexPath(*cell);
            // A cell for which its container gives no index path is walked like any other subview.
            if (p) {
                // Remembers the place in the output, not in the subviews, since one subview may
                // add several elements or none.
                if (!cellsAt) cellsAt = out_.elements.size();
                cells.emplace_back(*p, sub);
                continue;
            }
            walk(sub, prefix);
        }
        if (cells.empty()) return;
        std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Walked after the other subviews, then moved to where the first cell stood.
        const std::size_t before = out_.elements.size();
        for (const auto& [p, cell] : cells) walkCell(cell, indexName(container, p));
        // Example: a header, two cells and a footer are first listed as header, footer, cell 0,
        // cell 1. With cellsAt 1 and before 2, the rotation gives header, cell 0, cell 1, footer.
        std::rotate(out_.elements.begin() + static_cast<std::ptrdiff_t>(*cellsAt),
                    out_.elements.begin() + static_cast<std::ptrdiff_t>(before), out_.elements.end());
    }

    // A view that a later, opaque sibling hides completely is not on screen for a person
    // (the tab container keeps earlier tab screens under the current one).
    static bool coveredByLaterSibling(const std::vector<std::shared_ptr<View>>& siblings, std::size_t index) {
        Rect f = siblings[index]->frame();
        for (std::size_t j = index + 1; j < siblings.size(); ++j) {
            const auto& s = siblings[j];
            // A sibling hides others only if it is shown, nearly opaque and has a nearly opaque
            // background; one without a background colour lets the view through.
            if (s->isHidden() || s->alpha < 0.99 || !s->backgroundColor || s->backgroundColor->alpha < 0.99) continue;
            Rect c = s->frame();
            // One sibling must contain the whole frame; two that cover it only together do not
            // count.
            if (c.minX() <= f.minX() && c.minY() <= f.minY() && c.maxX() >= f.maxX() && c.maxY() >= f.maxY())
                return true;
        }
        return false;
    }

    // A cell is listed whatever its description says, and its index name takes the place of its
    // accessibility identifier. Its subviews get that name as their prefix.
    void walkCell(const std::shared_ptr<View>& cell, const std::string& name) {
        if (cell->isHidden()) return;
        ElementInfo info;
        cell->describe(info);
        out_.elements.push_back({name, info, cell, {}});
        for (const auto& sub : cell->subviews()) walk(sub, name + ".");
    }

    // The buttons are read from the top controller's navigation item, left ones first; the bar's
    // own subviews are not walked.
    void walkBar(NavigationBar& bar, const std::shared_ptr<View>& view, ElementInfo& info) {
        out_.elements.push_back({view->accessibilityIdentifier.empty() ? "navigationBar" : view->accessibilityIdentifier,
                                 info, view, {}});
        auto nav = bar.navigationController();
        auto top = nav ? nav->topViewController() : nullptr;
        if (!top) return;
        const auto& item = top->navigationItem();
        for (const auto* list : {&item.leftBarButtonItems, &item.rightBarButtonItems})
            for (const auto& b : *list) {
                ElementInfo bi;
                bi.kind = "barButton";
                // The title comes first, then the image's name, else an empty text. Without an
                // accessibility identifier this text also serves as the id.
                bi.text = b->title.value_or(b->image && b->image->name() ? *b->image->name() : "");
                if (!b->isEnabled) bi.set("enabled", false);
                std::string id = b->accessibilityIdentifier.empty() ? bi.text.value_or("") : b->accessibilityIdentifier;
                // A bar button has no view, so that field stays empty and the button itself is
                // stored for callers.
                out_.elements.push_back({id, bi, {}, b});
            }
    }

    ScreenSnapshot& out_;
};

void addState(nlohmann::json& object, const ElementInfo& info) {
    // State keys land beside "id", "kind" and "text" in the same object, so a state with one of
    // those names would replace it.
    for (const auto& [key, value] : info.state)
        std::visit([&, k = key](const auto& v) { object[k] = v; }, value);
}

// Text from outside (a message, a name) may not be UTF-8: shown with replacement characters.
std::string quoted(const std::string& text) {
    // The JSON form also escapes line breaks, which keeps a text on one line; splitScreen() relies
    // on that.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string stateText(const ElementInfo::Value& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::string>)
                return quoted(v);
            else
                return std::to_string(v);
        },
        value);
}

}  // namespace

ScreenSnapshot TextScreen::snapshot(Window& window) {
    NV_UI_ASSERT_MAIN();
    // Tables make their cells during layout, so without this pass the walk could miss rows or read
    // old ones.
    window.layoutIfNeeded();
    ScreenSnapshot snap;
    auto top = window.topViewController();
    // An alert on top is reported in its own part, and the screen is then read from the controller
    // that presented it.
    if (auto alert = std::dynamic_pointer_cast<AlertController>(top)) {
        ScreenSnapshot::Alert a;
        a.style = alert->preferredStyle() == AlertController::Style::alert ? "alert" : "actionSheet";
        a.title = alert->alertTitle;
        a.message = alert->message;
        for (const auto& action : alert->actions()) a.buttons.push_back(action->title());
        snap.alert = std::move(a);
        top = alert->presentingViewController();
    }
    std::shared_ptr<ViewController> screen;
    // Follows the containers inwards: the stack runs from the outermost to the innermost
    // controller, and the last one is the screen. A visible bar with a back button at any level
    // sets back.
    for (auto c = top; c; c = c->contentViewController()) {
        screen = c;
        snap.stack.push_back(c->className());
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(c))
            if (!nav->isNavigationBarHidden() && nav->navigationBar()->showsBackButton()) snap.back = true;
    }
    if (screen) {
        snap.screen = screen->className();
        // A title on the navigation item wins; the controller's own counts only when it is not
        // empty.
        if (screen->navigationItem().title)
            snap.title = screen->navigationItem().title;
        else if (!screen->title.empty())
            snap.title = screen->title;
    }
    Walker walker(snap);
    for (const auto& sub : window.subviews()) walker.walk(sub, "");
    return snap;
}

std::string TextScreen::render(Window& window, Format format) { return render(snapshot(window), format); }

std::string TextScreen::render(const ScreenSnapshot& snap, Format format) {
    if (format == Format::json) {
        nlohmann::json out = {{"screen", snap.screen}, {"stack", snap.stack}, {"back", snap.back}};
        // Title and alert are written as null when absent, whereas an element without text simply
        // lacks the key.
        out["title"] = snap.title ? nlohmann::json(*snap.title) : nlohmann::json(nullptr);
        auto elements = nlohmann::json::array();
        for (const auto& e : snap.elements) {
            nlohmann::json item = {{"id", e.id}, {"kind", e.info.kind}};
            if (e.info.text) item["text"] = *e.info.text;
            addState(item, e.info);
            elements.push_back(std::move(item));
        }
        out["elements"] = std::move(elements);
        if (snap.alert) {
            nlohmann::json alert = {{"style", snap.alert->style}, {"buttons", snap.alert->buttons}};
            alert["title"] = snap.alert->title ? nlohmann::json(*snap.alert->title) : nlohmann::json(nullptr);
            alert["message"] = snap.alert->message ? nlohmann::json(*snap.alert->message) : nlohmann::json(nullptr);
            out["alert"] = std::move(alert);
        } else {
            out["alert"] = nullptr;
        }
        // The replace handler matters here too: by default dump throws on text that is not valid
        // UTF-8.
        return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    std::string text = "== " + (snap.screen.empty() ? std::string("(no screen)") : snap.screen);
    if (snap.title) text += " " + quoted(*snap.title);
    text += " ==";
    if (snap.stack.size() > 1) {
        text += "  (";
        for (std::size_t i = 0; i < snap.stack.size(); ++i) text += (i ? " > " : "") + snap.stack[i];
        text += ")";
    }
    text += "\n";
    for (const auto& e : snap.elements) {
        // The two spaces and the bracket mark an element line for splitScreen(). "  (back)" starts
        // differently and so counts as part of the frame.
        text += "  [" + e.id + "] " + e.info.kind;
        if (e.info.text) text += " " + quoted(*e.info.text);
        for (const auto& [key, value] : e.info.state) text += " " + key + "=" + stateText(value);
        text += "\n";
    }
    if (snap.back) text += "  (back)\n";
    if (snap.alert) {
        text += "!! " + snap.alert->style;
        if (snap.alert->title) text += " " + quoted(*snap.alert->title);
        if (snap.alert->message) text += ": " + quoted(*snap.alert->message);
        text += " —";
        for (const auto& b : snap.alert->buttons) text += " [" + b + "]";
        text += "\n";
    }
    return text;
}

namespace {

struct TextLines {
    std::vector<std::string> frame;     // the header, "(back)" and the alert: the screen itself
    std::vector<std::string> elements;  // "  [id] ..."
};

TextLines splitScreen(const std::string& text) {
    TextLines lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        // A last line without a line break still counts, while a closing line break adds no empty
        // line.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        (line.rfind("  [", 0) == 0 ? lines.elements : lines.frame).push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// "[id]" of an element line ("[]" for one without an identifier).
std::string elementKey(const std::string& line) { return line.substr(2, line.find("] ", 2) - 1); }

}  // namespace

// Returns only the element lines that differ, or nothing when the caller is better served by the
// full text: the frame changed, no line differs, or too much was lost.
std::optional<std::string> TextScreen::changes(const std::string& before, const std::string& after) {
    auto old = splitScreen(before);
    auto now = splitScreen(after);
    if (old.frame != now.frame || now.frame.empty()) return std::nullopt;
    // A multiset, because elements without an id can give identical lines; each old copy then
    // matches just one new line. Order plays no part, so a pure reordering counts as no change.
    std::multiset<std::string> unmatched(old.elements.begin(), old.elements.end());
    std::set<std::string> keysNow;
    std::vector<std::string> changed;
    for (const auto& line : now.elements) {
        keysNow.insert(elementKey(line));
        if (auto it = unmatched.find(line); it != unmatched.end())
            unmatched.erase(it);
        else
            changed.push_back(line);
    }
    // Taken before the loop below removes entries. A changed element counts as lost too, since its
    // old line matches nothing.
    const std::size_t lost = unmatched.size();  // lines the reader has that changed or went
    // A line that went is shown as gone unless its element is still there, changed.
    for (const auto& line : old.elements)
        if (unmatched.count(line) && (elementKey(line) == "[]" || !keysNow.count(elementKey(line)))) {
            // If "[a]" goes from "1" to "2", only its new line is shown, as the key still exists.
            // Lines with the key "[]" cannot be paired, so the old one is reported gone.
            changed.push_back(line + " — gone");
            // Erasing through the iterator removes one copy; erasing by value would drop all equal
            // lines at once and leave the others unreported.
            unmatched.erase(unmatched.find(line));
        }
    // With 10 old lines, 5 lost still give a list of changes and 6 do not. Added lines do not
    // count towards this limit.
    if (changed.empty() || lost * 2 > old.elements.size()) return std::nullopt;
    std::string header = now.frame.front();  // "== CLASS "title" ==  (stack)"
    // Cuts out what stands between the "==" marks: '== Home "Inbox" ==' becomes '~~ changes on
    // Home "Inbox" ~~', without the stack.
    header = "~~ changes on " + header.substr(3, header.find(" ==", 3) - 3) + " ~~\n";
    for (const auto& line : changed) header += line + "\n";
    return header;
}

}  // namespace platform::ui
