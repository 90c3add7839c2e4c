#include "platform/database/LocalOverlay.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/database/TreeValue.hpp"

namespace platform::database::detail {

using nlohmann::json;

namespace {

std::string overlayText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A copy of a location holding `value`, each child in a buffer of its own.
std::shared_ptr<StreamMirror> mirrorHolding(const json& value) {
    auto mirror = std::make_shared<StreamMirror>();
    if (value.is_null()) return mirror;
    if (!value.is_object()) {
        auto text = std::make_shared<const std::string>(overlayText(value));
        mirror->assign({}, JsonText{text, *text});
        return mirror;
    }
    std::vector<StreamMirror::Child> children;
    children.reserve(value.size());
    for (auto& key : orderedKeys(value, {})) {
        StreamMirror::Child child;
        child.value = JsonText::own(key, overlayText(value.at(key)), child.key);
        children.push_back(std::move(child));
    }
    mirror->assign(std::move(children), {});
    return mirror;
}

char firstCharOf(std::string_view text) {
    auto at = text.find_first_not_of(" \t\r\n");
    return at == std::string_view::npos ? '\0' : text[at];
}

// A copy of a location holding the text `value`: views into it, nothing copied.
std::shared_ptr<StreamMirror> mirrorOf(const JsonText& value) {
    auto mirror = std::make_shared<StreamMirror>();
    const char first = firstCharOf(value.text);
    if (first == 'n') return mirror;
    if (first != '{') mirror->assign({}, value);
    else mirror->assign(childrenOf(value), {});
    return mirror;
}

// Whether the service's copy shows `write` done at the whole location.
bool showsWhole(const StreamMirror& server, const json& written) {
    if (!written.is_object() || written.contains(".sv")) {
        if (!server.children().empty()) return false;
        json stored = server.leaf().parse();
        return holdsWritten(&stored, written);
    }
    if (server.leaf() || server.children().size() != written.size()) return false;
    for (const auto& child : server.children()) {
        auto it = written.find(std::string(child.key));
        json stored = child.value.parse();
        if (it == written.end() || !holdsWritten(&stored, *it)) return false;
    }
    return true;
}

bool shows(const StreamMirror& server, const LocalOverlay::Write& write) {
    const json written = write.written.parse();
    if (write.relative.empty()) return showsWhole(server, written);
    const auto* child = server.find(write.relative.front());
    json stored = child ? child->value.parse() : json();
    return holdsWritten(find(stored, write.relative, 1), written);
}

}  // namespace

void TouchedKeys::add(const Path& relative) {
    if (relative.empty()) all = true;
    else keys.push_back(relative.front());
}

void TouchedKeys::merge(const TouchedKeys& other) {
    all = all || other.all;
    keys.insert(keys.end(), other.keys.begin(), other.keys.end());
}

bool LocalOverlay::coversWhole() const {
    return std::any_of(writes_.begin(), writes_.end(), [](const Write& write) { return write.relative.empty(); });
}

TouchedKeys LocalOverlay::add(Write write) {
    TouchedKeys touched;
    touched.add(write.relative);
    writes_.push_back(std::move(write));
    return touched;
}

void LocalOverlay::confirm(std::uint64_t id, std::uint64_t number) {
    for (auto& write : writes_)
        if (write.id == id) {
            write.confirmed = true;
            write.number = number;
        }
}

TouchedKeys LocalOverlay::remove(std::uint64_t id) {
    TouchedKeys touched;
    for (auto it = writes_.begin(); it != writes_.end();) {
        if (it->id != id) {
            ++it;
            continue;
        }
        touched.add(it->relative);
        it = writes_.erase(it);
    }
    return touched;
}

void LocalOverlay::noteShown(const StreamMirror& server, const std::string* key) {
    for (auto& write : writes_) {
        if (write.shown || write.number || (key && !write.relative.empty() && write.relative.front() != *key)) continue;
        write.shown = shows(server, write);
    }
}

TouchedKeys LocalOverlay::dropShown(const StreamMirror& server) {
    TouchedKeys touched;
    // The service answers writes in the order made: the confirmed ones come first. One the
    // stream showed (or the copy shows now) goes when no write before it reaches into its
    // place, apart from those it wrote over whole (which go with it): what the view shows there
    // is the service's from then on, whatever the stream showed after it.
    for (std::size_t j = 0; j < writes_.size() && writes_[j].confirmed;) {
        const Path& place = writes_[j].relative;
        bool free = true;
        for (std::size_t i = 0; i < j && free; ++i)
            free = isPrefix(place, writes_[i].relative) || !isPrefix(writes_[i].relative, place);
        if (!free || writes_[j].number || !(writes_[j].shown || shows(server, writes_[j]))) {
            ++j;
            continue;
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < writes_.size(); ++i) {
            if (i <= j && isPrefix(place, writes_[i].relative)) {
                touched.add(writes_[i].relative);
                continue;
            }
            if (kept != i) writes_[kept] = std::move(writes_[i]);
            ++kept;
        }
        writes_.resize(kept);
        j = 0;
    }
    return touched;
}

TouchedKeys LocalOverlay::dropPassed(std::uint64_t passed, bool keepAlive) {
    TouchedKeys touched;
    // Answered in the order made, so numbered in it: the writes passed come first.
    auto gone = [&](const Write& write) {
        if (!write.confirmed) return false;
        if (write.number == 0) return keepAlive;  // from a service that numbers nothing
        return write.number <= passed;
    };
    auto end = std::find_if_not(writes_.begin(), writes_.end(), gone);
    for (auto it = writes_.begin(); it != end; ++it) touched.add(it->relative);
    writes_.erase(writes_.begin(), end);
    return touched;
}

std::shared_ptr<StreamMirror> LocalOverlay::apply(const std::shared_ptr<StreamMirror>& server) const {
    if (writes_.empty()) return server;
    // After a write of the whole location, only it and the writes after it count.
    std::size_t from = writes_.size();
    while (from > 0 && !writes_[from - 1].relative.empty()) --from;
    if (from == writes_.size()) return mirrorOf(writes_.back().value);  // its text, nothing copied
    if (from > 0 || server->leaf()) {
        json value = from > 0 ? writes_[from - 1].value.parse() : server->leaf().parse();
        for (std::size_t i = from; i < writes_.size(); ++i) setValueAt(value, writes_[i].relative, 0, writes_[i].value.parse());
        return mirrorHolding(value);
    }
    // Otherwise the writes change a few children of a copy that may be long.
    auto view = std::make_shared<StreamMirror>(*server);
    std::vector<std::string_view> keys;
    for (const auto& write : writes_) keys.push_back(write.relative.front());
    applyKeys(*view, *server, keys);
    return view;
}

bool LocalOverlay::byChild(const StreamMirror& server, const StreamMirror& view) const {
    return !coversWhole() && !server.leaf() && !view.leaf();
}

void LocalOverlay::applyKeys(StreamMirror& view, const StreamMirror& server, const std::vector<std::string_view>& keys) const {
    std::vector<std::string_view> done;
    for (auto key : keys) {
        if (std::find(done.begin(), done.end(), key) != done.end()) continue;
        done.push_back(key);
        // The last write that covers the child whole, and whether any below it comes after it.
        const Write* whole = nullptr;
        bool after = false;
        for (const auto& write : writes_) {
            if (write.relative.front() != key) continue;
            if (write.relative.size() == 1) {
                whole = &write;
                after = false;
            } else {
                after = true;
            }
        }
        const auto* child = server.find(key);
        if (whole && !after) {
            // The child is the write's text, shared with it.
            if (firstCharOf(whole->value.text) == 'n') view.put(key, {});
            else view.put(key, whole->value);
            continue;
        }
        if (!whole && !after) {
            // No write left there: the service's child, shared with its copy.
            if (child) view.put(*child);
            else view.put(key, {});
            continue;
        }
        json value = child ? child->value.parse() : json();
        for (const auto& write : writes_)
            if (write.relative.front() == key) setValueAt(value, write.relative, 1, write.value.parse());
        if (value.is_null() || (value.is_object() && value.empty())) {
            view.put(key, {});
        } else {
            auto text = std::make_shared<const std::string>(overlayText(value));
            view.put(key, JsonText{text, *text});
        }
    }
}

}  // namespace platform::database::detail
