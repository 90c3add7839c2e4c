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
    if (write.relative.empty()) return showsWhole(server, *write.written);
    const auto* child = server.find(write.relative.front());
    json stored = child ? child->value.parse() : json();
    return holdsWritten(find(stored, write.relative, 1), *write.written);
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
        if (write.shown || (key && !write.relative.empty() && write.relative.front() != *key)) continue;
        write.shown = shows(server, write);
    }
}

TouchedKeys LocalOverlay::dropShown() {
    TouchedKeys touched;
    // The service answers writes in the order made: the confirmed ones come first. One the
    // stream showed goes when no write before it reaches into its place, apart from those it
    // wrote over whole (which go with it): what the view shows there is the service's from then on.
    for (std::size_t j = 0; j < writes_.size() && writes_[j].confirmed;) {
        const Path& place = writes_[j].relative;
        bool free = true;
        for (std::size_t i = 0; i < j && free; ++i)
            free = isPrefix(place, writes_[i].relative) || !isPrefix(writes_[i].relative, place);
        if (!free || !writes_[j].shown) {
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

TouchedKeys LocalOverlay::dropPassed(std::optional<std::uint64_t> count) {
    TouchedKeys touched;
    // Answered in the order made, so numbered in it: the writes passed come first.
    auto passed = [&](const Write& write) {
        if (!write.confirmed) return false;
        if (write.number == 0) return true;  // from a service that numbers nothing
        return count && write.number <= *count;
    };
    auto end = std::find_if_not(writes_.begin(), writes_.end(), passed);
    for (auto it = writes_.begin(); it != end; ++it) touched.add(it->relative);
    writes_.erase(writes_.begin(), end);
    return touched;
}

std::shared_ptr<StreamMirror> LocalOverlay::apply(const std::shared_ptr<StreamMirror>& server) const {
    if (writes_.empty()) return server;
    // After a write of the whole location, only it and the writes after it count; a location
    // holding a leaf or nothing is small. Either is computed whole.
    std::size_t from = writes_.size();
    while (from > 0 && !writes_[from - 1].relative.empty()) --from;
    if (from > 0 || server->children().empty()) {
        json value = from > 0 ? *writes_[from - 1].value : server->leaf().parse();
        for (std::size_t i = from; i < writes_.size(); ++i) setValueAt(value, writes_[i].relative, 0, *writes_[i].value);
        return mirrorHolding(value);
    }
    // Otherwise the writes change a few children of a copy that may be long.
    auto view = std::make_shared<StreamMirror>(*server);
    std::vector<std::string_view> done;
    for (const auto& write : writes_) {
        const std::string& key = write.relative.front();
        if (std::find(done.begin(), done.end(), key) != done.end()) continue;
        done.push_back(key);
        const auto* child = server->find(key);
        json value = child ? child->value.parse() : json();
        for (const auto& other : writes_)
            if (other.relative.front() == key) setValueAt(value, other.relative, 1, *other.value);
        if (value.is_null()) {
            view->set(key, {});
        } else {
            auto text = std::make_shared<const std::string>(overlayText(value));
            view->set(key, JsonText{text, *text});
        }
    }
    return view;
}

}  // namespace platform::database::detail
