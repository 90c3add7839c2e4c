/*
 * Keeps one JSON value as the raw text it arrived in, either as a single leaf or as a list of
 * children sorted by keyLess, which lookups search by halves. childrenIn cuts the members of a
 * scanned text into such a list and assign takes it over; set and put then change single children,
 * and text() joins the pieces again. Keys and values are string views, so a child must hold a
 * buffer that outlives both: set copies into a fresh one, put shares one that exists. Children and
 * a leaf exclude each other.
 */
#include "platform/database/StreamMirror.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/database/DatabasePath.hpp"
#include "platform/database/WireJson.hpp"

namespace platform::database::detail {

nlohmann::json JsonText::parse() const {
    if (!buffer) return nullptr;
    // With exceptions off, text that does not parse gives a discarded value instead of a throw.
    return nlohmann::json::parse(text, nullptr, false);
}

bool JsonText::sameValue(const JsonText& other) const {
    if (!buffer || !other.buffer) return !buffer && !other.buffer;
    // The service writes a value the same way each time; numbers written differently (1 and
    // 1.0) still compare as the tree does.
    return text == other.text || parse() == other.parse();
}

JsonText JsonText::own(std::string_view key, std::string_view text, std::string_view& keyOut) {
    auto buffer = std::make_shared<std::string>();
    buffer->reserve(key.size() + text.size());
    buffer->append(key).append(text);
    // Taken after both appends, when the characters no longer move; handing on the shared pointer
    // does not move them either. Key a with text 12 gives the buffer a12, the key viewing its
    // first character and the value the other two.
    const std::string_view all(*buffer);
    keyOut = all.substr(0, key.size());
    return JsonText{std::move(buffer), all.substr(key.size())};
}

std::vector<StreamMirror::Child>::const_iterator StreamMirror::lowerBound(std::string_view key) const {
    return std::lower_bound(children_.begin(), children_.end(), key,
                            [](const Child& child, std::string_view k) { return keyLess(child.key, k); });
}

const StreamMirror::Child* StreamMirror::find(std::string_view key) const {
    auto it = lowerBound(key);
    return it != children_.end() && it->key == key ? &*it : nullptr;
}

void StreamMirror::assign(std::vector<Child> children, JsonText leaf) {
    children_ = std::move(children);
    leaf_ = children_.empty() ? std::move(leaf) : JsonText{};
}

void StreamMirror::set(std::string_view key, JsonText value) {
    // Cleared before the look at `value`, so even a removal leaves no leaf behind.
    leaf_ = JsonText{};
    auto at = children_.begin() + (lowerBound(key) - children_.cbegin());
    const bool found = at != children_.end() && at->key == key;
    if (!value) {
        if (found) children_.erase(at);
        return;
    }
    std::string_view ownKey;
    JsonText owned = JsonText::own(key, value.text, ownKey);
    if (found) {
        *at = Child{ownKey, std::move(owned)};
    } else {
        children_.insert(at, Child{ownKey, std::move(owned)});
    }
}

void StreamMirror::put(Child child) {
    leaf_ = JsonText{};
    auto at = children_.begin() + (lowerBound(child.key) - children_.cbegin());
    if (at != children_.end() && at->key == child.key) {
        if (child.value) *at = std::move(child);
        else children_.erase(at);
    } else if (child.value) {
        children_.insert(at, std::move(child));
    }
}

void StreamMirror::put(std::string_view key, JsonText value) {
    if (!value) return put(Child{key, {}});
    const std::string& text = *value.buffer;
    if (key.data() >= text.data() && key.data() + key.size() <= text.data() + text.size()) return put(Child{key, std::move(value)});
    // The key goes with the buffer: both live as long as the child.
    struct Held {
        std::string key;
        std::shared_ptr<const std::string> buffer;
    };
    // The heap object is made first and viewed afterwards: a short string keeps its characters
    // inside itself, so a view taken before the move would dangle.
    auto held = std::make_shared<Held>(Held{std::string(key), value.buffer});
    std::string_view ownKey = held->key;
    // An aliasing pointer: it points at the original text but owns `held`, so key and text are
    // released together.
    put(Child{ownKey, JsonText{std::shared_ptr<const std::string>(held, held->buffer.get()), value.text}});
}

std::vector<StreamMirror::Child> childrenIn(const WireOutline& outline, std::size_t parent,
                                            const std::shared_ptr<const std::string>& buffer) {
    std::vector<StreamMirror::Child> children;
    children.reserve(static_cast<std::size_t>(std::count_if(outline.members.begin(), outline.members.end(),
                                                            [&](const WireMember& m) { return m.parent == parent; })));
    bool unordered = false;
    for (const auto& member : outline.members) {
        if (member.parent != parent) continue;
        auto first = member.value.find_first_not_of(" \t\r\n");
        // In checked JSON, null is the one value that starts with n, so one character decides.
        if (first != std::string_view::npos && member.value[first] == 'n') continue;
        StreamMirror::Child child{member.key, JsonText{buffer, member.value}};
        const bool inBuffer = member.key.data() >= buffer->data() && member.key.data() < buffer->data() + buffer->size();
        // A key outside the buffer belongs to the outline, which may go first (in childrenOf it is
        // a local), so key and value are copied together.
        if (!inBuffer) child.value = JsonText::own(member.key, member.value, child.key);
        unordered = unordered || (!children.empty() && keyLess(child.key, children.back().key));
        children.push_back(std::move(child));
    }
    // Keys are written in text order, where keys that read as numbers do not come first.
    if (unordered)
        std::stable_sort(children.begin(), children.end(),
                         [](const StreamMirror::Child& a, const StreamMirror::Child& b) { return keyLess(a.key, b.key); });
    // Equal keys now stand side by side in the order written, and a later one overwrites the one
    // kept. From a:1, b:2, a:3 the sort gives a:1, a:3, b:2; a:3 lands on a:1, b:2 moves down to
    // second place and the tail goes.
    auto kept = children.begin();
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (kept != children.begin() && std::prev(kept)->key == it->key) {
            *std::prev(kept) = std::move(*it);
        } else {
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
    }
    children.erase(kept, children.end());
    return children;
}

std::vector<StreamMirror::Child> childrenOf(const JsonText& object) {
    WireOutline outline;
    std::string error;
    if (!object || !checkWireJson(object.text, error, &outline)) return {};
    return childrenIn(outline, std::string_view::npos, object.buffer);
}

std::string StreamMirror::text() const {
    if (leaf_) return std::string(leaf_.text);
    if (children_.empty()) return "null";
    std::size_t size = 2;
    // The 4 covers two quotes, a colon and a comma. Escapes can make a key longer, so this is a
    // reservation, not a limit.
    for (const auto& child : children_) size += child.key.size() + child.value.text.size() + 4;
    std::string out;
    out.reserve(size);
    out += '{';
    for (const auto& child : children_) {
        if (out.size() > 1) out += ',';
        // The replace handler writes U+FFFD for invalid UTF-8, where the default would throw.
        out += nlohmann::json(child.key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ':';
        out += child.value.text;
    }
    out += '}';
    return out;
}

}  // namespace platform::database::detail
