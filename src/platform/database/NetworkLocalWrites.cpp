// This client's own writes over the network: each is shown at once to the observers of every
// location it touches, as the local view (the service's copy with the pending writes on top,
// LocalOverlay.hpp), then confirmed or, refused, taken back when the service answers.
#include <algorithm>

#include "platform/database/NetworkTransportCore.hpp"
#include "platform/database/TreeValue.hpp"
#include "platform/database/WireJson.hpp"

namespace platform::database::detail {

namespace {

// The text of the value at `path` (from `from` on) inside `whole`: a view into its buffer,
// "null" when nothing is there.
JsonText textAt(const JsonText& whole, const Path& path, std::size_t from) {
    JsonText at = whole;
    std::size_t parent = std::string_view::npos;
    WireOutline outline;
    std::string error;
    if (from < path.size() && !checkWireJson(whole.text, error, &outline)) at = JsonText{};
    for (std::size_t i = from; i < path.size() && at; ++i) {
        std::size_t found = std::string_view::npos;
        // A key written twice holds its last value.
        for (std::size_t m = 0; m < outline.members.size(); ++m)
            if (outline.members[m].parent == parent && outline.members[m].key == path[i]) found = m;
        if (found == std::string_view::npos) {
            at = JsonText{};
        } else {
            at = JsonText{whole.buffer, outline.members[found].value};
            parent = found;
        }
    }
    if (at) return at;
    auto null = std::make_shared<const std::string>("null");
    return JsonText{null, *null};
}

// `write` as seen from the location `at`, or nothing when it does not touch it.
std::optional<LocalOverlay::Write> overlayAt(const Path& at, const Request& write) {
    LocalOverlay::Write overlay;
    overlay.id = write.id;
    const JsonText local{write.local, *write.local}, written{write.written, *write.written};
    if (isPrefix(write.path, at)) {
        // The write covers the location: what it leaves there.
        overlay.value = textAt(local, at, write.path.size());
        overlay.written = write.written == write.local ? overlay.value : textAt(written, at, write.path.size());
        return overlay;
    }
    if (!isPrefix(at, write.path)) return std::nullopt;
    overlay.relative.assign(write.path.begin() + static_cast<std::ptrdiff_t>(at.size()), write.path.end());
    overlay.value = local;
    overlay.written = written;
    return overlay;
}

bool touches(const Path& a, const Path& b) { return isPrefix(a, b) || isPrefix(b, a); }

// How `after` differs from `before` at the `touched` children, in key order.
std::vector<ChildChange> childChanges(const StreamMirror& before, const StreamMirror& after, const TouchedKeys& touched) {
    std::vector<ChildChange> changes;
    auto compare = [&](const StreamMirror::Child* old, const StreamMirror::Child* now) {
        if (!old && now) changes.push_back(ChildChange{ChildChange::Kind::added, now->key, treeOf(now->value)});
        else if (old && !now) changes.push_back(ChildChange{ChildChange::Kind::removed, old->key, treeOf(old->value)});
        else if (old && now && !old->value.sameValue(now->value))
            changes.push_back(ChildChange{ChildChange::Kind::changed, now->key, treeOf(now->value)});
    };
    if (!touched.all) {
        std::vector<std::string_view> keys(touched.keys.begin(), touched.keys.end());
        std::sort(keys.begin(), keys.end(), keyLess);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (auto key : keys) compare(before.find(key), after.find(key));
        return changes;
    }
    const auto& old = before.children();
    const auto& now = after.children();
    std::size_t i = 0, k = 0;
    while (i < old.size() || k < now.size()) {
        if (k == now.size() || (i < old.size() && keyLess(old[i].key, now[k].key))) {
            compare(&old[i++], nullptr);
        } else if (i == old.size() || keyLess(now[k].key, old[i].key)) {
            compare(nullptr, &now[k++]);
        } else {
            compare(&old[i++], &now[k++]);
        }
    }
    return changes;
}

// The value at `relative` below a copy's location, as a tree.
json valueIn(const StreamMirror& mirror, const Path& relative) {
    if (relative.empty()) {
        auto whole = wholeTree(mirror);
        return whole ? *whole : json();
    }
    const auto* child = mirror.find(relative.front());
    json value = child ? child->value.parse() : json();
    const json* at = find(value, relative, 1);
    return at ? *at : json();
}

}  // namespace

void NetworkTransport::Core::localWriteLocked(const Request& write) {
    std::vector<LocalChange> changes;
    for (auto& [at, cache] : streams)
        if (auto overlay = overlayAt(at, write))
            if (auto change = changeLocked(at, cache, cache.local.add(std::move(*overlay)))) changes.push_back(std::move(*change));
    tellLocked(changes);
}

void NetworkTransport::Core::writeAnsweredLocked(const Request& write, bool refused, std::uint64_t number) {
    std::vector<LocalChange> changes;
    for (auto& [at, cache] : streams) {
        if (!touches(at, write.path)) continue;
        TouchedKeys touched;
        if (refused) {
            touched = cache.local.remove(write.id);
        } else {
            cache.local.confirm(write.id, number);
            // The stream may have passed it already (its own event, a later one, a keep-alive or
            // a reconnect's first value), and perhaps shown a later value since: it goes now.
            // Not numbered, it goes now if the stream showed it (or the copy holds its value).
            if (!cache.applying) {
                touched = cache.local.dropPassed(cache.passed, false);
                touched.merge(cache.local.dropShown(*cache.server));
            }
        }
        if (auto change = changeLocked(at, cache, touched)) changes.push_back(std::move(*change));
    }
    tellLocked(changes);
}

void NetworkTransport::Core::seedStreamLocked(const Path& at, StreamCache& cache) {
    TouchedKeys touched;
    for (const auto& request : requests)
        if (request.local)
            if (auto overlay = overlayAt(at, request)) touched.merge(cache.local.add(std::move(*overlay)));
    refreshLocked(at, cache, touched);
}

void NetworkTransport::Core::serverChildLocked(const Path& at, StreamCache& cache, const std::string& key,
                                               const JsonText& text) {
    cache.server->set(key, text);
    cache.local.noteShown(*cache.server, &key);
    TouchedKeys touched = cache.local.dropShown(*cache.server);
    touched.keys.push_back(key);
    refreshLocked(at, cache, touched);
}

void NetworkTransport::Core::passedLocked(const Path& at, StreamCache& cache, std::uint64_t id, bool keepAlive) {
    cache.passed = std::max(cache.passed, id);
    if (cache.applying) return;  // the value being told is compared with the writes as they are
    refreshLocked(at, cache, cache.local.dropPassed(cache.passed, keepAlive));
}

void NetworkTransport::Core::wholeToldLocked(const Path& at, StreamCache& cache) {
    cache.local.noteShown(*cache.server, nullptr);
    TouchedKeys touched = cache.local.dropPassed(cache.passed, false);
    touched.merge(cache.local.dropShown(*cache.server));
    touched.all = touched.all || cache.localChanged;
    cache.localChanged = false;
    refreshLocked(at, cache, touched);
}

void NetworkTransport::Core::refreshLocked(const Path& at, StreamCache& cache, const TouchedKeys& touched) {
    std::vector<LocalChange> changes;
    if (auto change = changeLocked(at, cache, touched)) changes.push_back(std::move(*change));
    tellLocked(changes);
}

std::optional<NetworkTransport::Core::LocalChange> NetworkTransport::Core::changeLocked(const Path& at, StreamCache& cache,
                                                                                         const TouchedKeys& touched) {
    if (touched.empty()) return std::nullopt;
    if (cache.applying) {
        // The value being told in steps is compared with the copy as it was: the change is told after it.
        cache.localChanged = true;
        return std::nullopt;
    }
    LocalChange change{at, cache.mirror, {}, false};
    if (touched.all || !cache.local.byChild(*cache.server, *cache.mirror)) {
        cache.mirror = cache.local.apply(cache.server);
    } else {
        // Only the children touched change, in place: a long location is not copied for them
        // (but once, when its view first parts from the service's copy).
        if (cache.mirror == cache.server) cache.mirror = std::make_shared<StreamMirror>(*cache.server);
        std::vector<std::string_view> keys(touched.keys.begin(), touched.keys.end());
        std::sort(keys.begin(), keys.end(), keyLess);
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<StreamMirror::Child> before;
        for (auto key : keys)
            if (const auto* child = cache.mirror->find(key)) before.push_back(*child);
        auto old = std::make_shared<StreamMirror>();
        old->assign(std::move(before), {});
        change.before = std::move(old);
        cache.local.applyKeys(*cache.mirror, *cache.server, keys);
    }
    change.changes = childChanges(*change.before, *cache.mirror, touched);
    change.valueChanged = !change.changes.empty() || !change.before->leaf().sameValue(cache.mirror->leaf());
    return change;
}

void NetworkTransport::Core::tellLocked(const std::vector<LocalChange>& changes) {
    if (changes.empty()) return;
    // In the order the observers were made, whatever their location, as the embedded server tells a write.
    std::vector<std::shared_ptr<NetObserver>> current;
    for (auto& [id, observer] : observers) current.push_back(observer);
    Gathered gathered(*this);
    for (auto& observer : current) {
        auto change = std::find_if(changes.begin(), changes.end(), [&](const LocalChange& c) { return c.at == observer->path; });
        auto stream = streams.find(observer->path);
        if (change == changes.end() || stream == streams.end()) continue;
        const StreamCache& cache = stream->second;
        if (observer->type != DataEventType::value) {
            if (observer->initialized) childEventsLocked(observer, change->changes);
            continue;
        }
        if (!cache.complete()) continue;  // a value is told once it is known whole
        if (!observer->initialized)
            initialEventsLocked(observer, *cache.mirror, observer->path);
        else if (change->valueChanged)
            emitLocked(observer, lastKey(observer->path), wholeTree(*cache.mirror));
    }
}

bool NetworkTransport::Core::localValueLocked(const Path& path, json& out) const {
    bool pending = false, covered = false;
    for (const auto& request : requests) {
        if (!request.local || !touches(request.path, path)) continue;
        pending = true;
        covered = covered || isPrefix(request.path, path);
    }
    if (!pending) return false;
    // A stream that knows the location whole shows every pending write there already.
    for (const auto& [at, cache] : streams) {
        if (!isPrefix(at, path) || cache.applying || !cache.complete()) continue;
        out = valueIn(*cache.mirror, Path(path.begin() + static_cast<std::ptrdiff_t>(at.size()), path.end()));
        return true;
    }
    if (!covered) return false;  // the service's value is needed
    out = json();
    pendingOnTopLocked(path, out);
    return true;
}

void NetworkTransport::Core::pendingOnTopLocked(const Path& path, json& value) const {
    for (const auto& request : requests) {
        if (!request.local) continue;
        if (isPrefix(request.path, path)) {
            value = textAt(JsonText{request.local, *request.local}, path, request.path.size()).parse();
        } else if (isPrefix(path, request.path)) {
            setValueAt(value, request.path, path.size(), json::parse(*request.local));
        }
    }
}

}  // namespace platform::database::detail
