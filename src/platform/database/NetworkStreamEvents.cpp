// Stream events of the network transport: each "put" and "patch" compared with the copy of its
// location and told to the observers there.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/database/NetworkTransportCore.hpp"
#include "platform/database/TreeValue.hpp"
#include "platform/database/WireJson.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace platform::database::detail {

namespace {

// A whole value of many children is applied in steps of this many, each under the lock once,
// so that main is never kept from the transport for long.
constexpr std::size_t kChildrenPerStep = 256;

// The first character of a checked JSON text: '{' for an object.
char firstOf(std::string_view text) {
    auto at = text.find_first_not_of(" \t\r\n");
    return at == std::string_view::npos ? '\0' : text[at];
}

}  // namespace

std::shared_ptr<const json> treeOf(const JsonText& text) {
    if (!text) return nullptr;
    auto tree = std::make_shared<json>(text.parse());
    return tree->is_null() ? nullptr : std::move(tree);
}

std::shared_ptr<const json> wholeTree(const StreamMirror& mirror) {
    if (mirror.leaf()) return treeOf(mirror.leaf());
    if (mirror.children().empty()) return nullptr;
    return std::make_shared<const json>(json::parse(mirror.text()));
}

void NetworkTransport::Core::initialEventsLocked(const std::shared_ptr<NetObserver>& observer, const StreamMirror& mirror,
                                                 const Path& at) {
    observer->initialized = true;
    if (observer->type == DataEventType::value) return emitLocked(observer, lastKey(at), wholeTree(mirror));
    if (observer->type != DataEventType::childAdded) return;
    std::vector<ChildChange> added;
    added.reserve(mirror.children().size());
    for (const auto& child : mirror.children())
        added.push_back(ChildChange{ChildChange::Kind::added, child.key, treeOf(child.value)});
    childEventsLocked(observer, added);
}

// An observer's events for `changes` (in key order): the kind it observes, in key order or
// ordered as its query asks.
void NetworkTransport::Core::childEventsLocked(const std::shared_ptr<NetObserver>& observer,
                                               const std::vector<ChildChange>& changes) {
    ChildChange::Kind kind = ChildChange::Kind::added;
    switch (observer->type) {
    case DataEventType::value:
        return;
    case DataEventType::childAdded:
        break;
    case DataEventType::childChanged:
        kind = ChildChange::Kind::changed;
        break;
    case DataEventType::childRemoved:
        kind = ChildChange::Kind::removed;
        break;
    }
    if (observer->orderBy.empty()) {
        for (const auto& change : changes) {
            if (!observer->active || observer->fired) break;
            if (change.kind == kind) emitLocked(observer, std::string(change.key), change.value);
        }
        return;
    }
    // Ordered by a value below each child: the few such observers sort their changes.
    json byKey = json::object();
    std::map<std::string, std::shared_ptr<const json>, std::less<>> values;
    for (const auto& change : changes) {
        if (change.kind != kind) continue;
        byKey[std::string(change.key)] = *change.value;
        values.emplace(change.key, change.value);
    }
    for (auto& key : orderedKeys(byKey, observer->orderBy)) {
        if (!observer->active || observer->fired) break;
        auto value = values.at(key);
        emitLocked(observer, std::move(key), std::move(value));
    }
}

// A "put" of the stream's whole location: `children` (in key order) or, when there are none,
// the value `value` itself (a text, a number, ... or nothing). Observers hear the difference from
// the copy before. A long list of children is compared, parsed and told in steps, each a task of
// its own on main (StreamFeed.hpp); the copy is replaced once the value is whole. With writes of
// this client pending there, the steps tell the local view (the value with the writes on top).
void NetworkTransport::Core::applyWhole(const Path& at, const JsonText& value, std::vector<StreamMirror::Child> children,
                                        std::uint64_t id, StreamFeed& feed) {
    const char first = firstOf(value.text);
    auto whole = std::make_shared<WholeValue>();
    whole->at = at;
    whole->id = id;
    whole->leaf = first != '{' && first != 'n' ? value : JsonText{};
    bool ordered = false;
    {
        std::lock_guard lock(mutex);
        auto stream = streams.find(at);
        if (stream == streams.end()) return;
        StreamCache& cache = stream->second;
        whole->wasSynced = cache.synced;
        whole->wasComplete = cache.complete();
        cache.applying = true;
        whole->copy = cache.mirror;
        if (!cache.local.empty()) {
            whole->server = std::make_shared<StreamMirror>();
            whole->server->assign(children, whole->leaf);
            auto view = cache.local.apply(whole->server);
            children = view->children();
            whole->leaf = view->leaf();
        }
        for (auto& observer : observersAtLocked(at)) {
            // Observers waiting for the first value hear it as a change from nothing.
            if (!whole->wasSynced) observer->initialized = true;
            ordered = ordered || (observer->type != DataEventType::value && !observer->orderBy.empty());
        }
    }
    // Observers ordered by a value below each child sort all changes at once.
    whole->step = ordered ? children.size() + 1 : kChildrenPerStep;
    whole->changed = !whole->copy->leaf().sameValue(whole->leaf);
    whole->children = std::move(children);
    if (!applyStep(*whole, feed)) return;
    feed.continueWith([weak = weak_from_this(), whole, &feed] {
        auto core = weak.lock();
        return core && core->applyStep(*whole, feed);
    });
}

bool NetworkTransport::Core::applyStep(WholeValue& whole, StreamFeed& feed) {
    const auto& before = whole.copy->children();
    auto& children = whole.children;
    const std::size_t from = whole.from;
    const std::size_t to = std::min(children.size(), from + whole.step);
    whole.from = to;
    const bool last = to == children.size();
    std::vector<ChildChange> changes;
    auto removed = [&](const StreamMirror::Child& child) {
        changes.push_back(ChildChange{ChildChange::Kind::removed, child.key, treeOf(child.value)});
    };
    std::size_t& old = whole.old;
    for (std::size_t k = from; k < to; ++k) {
        const auto& child = children[k];
        for (; old < before.size() && keyLess(before[old].key, child.key); ++old) removed(before[old]);
        if (old < before.size() && before[old].key == child.key) {
            if (!before[old].value.sameValue(child.value))
                changes.push_back(ChildChange{ChildChange::Kind::changed, child.key, treeOf(child.value)});
            ++old;
        } else {
            changes.push_back(ChildChange{ChildChange::Kind::added, child.key, treeOf(child.value)});
        }
    }
    if (last)
        for (; old < before.size(); ++old) removed(before[old]);
    whole.changed = whole.changed || !changes.empty();

    std::lock_guard lock(mutex);
    auto stream = streams.find(whole.at);
    if (stream == streams.end() || feed.closing()) return false;
    StreamCache& cache = stream->second;
    if (last) {
        auto mirror = std::make_shared<StreamMirror>();
        mirror->assign(std::move(children), whole.leaf);
        cache.mirror = std::move(mirror);
        cache.server = whole.server ? whole.server : cache.mirror;
        cache.synced = true;
        cache.applying = false;
    }
    Gathered gathered(*this);
    for (auto& observer : observersAtLocked(whole.at)) {
        if (!observer->initialized) {
            if (last) initialEventsLocked(observer, *cache.mirror, whole.at);  // added during this value
        } else if (observer->type != DataEventType::value) {
            childEventsLocked(observer, changes);
        } else if (last && (!whole.wasComplete || whole.changed)) {
            emitLocked(observer, lastKey(whole.at), wholeTree(*cache.mirror));
        }
    }
    if (last) {
        cache.passed = std::max(cache.passed, whole.id);
        wholeToldLocked(whole.at, cache);
    }
    return !last;
}

// A "put" below the stream's location: `relative` (not empty) now holds `value`.
void NetworkTransport::Core::applyChild(const Path& at, const Path& relative, const JsonText& value) {
    json data = value.parse();
    std::lock_guard lock(mutex);
    auto stream = streams.find(at);
    if (stream == streams.end()) return;
    StreamCache& cache = stream->second;
    if (!cache.synced) return;  // the first event of a stream is always its whole value
    const std::string& key = relative.front();
    const StreamMirror::Child* found = cache.server->find(key);
    const JsonText before = found ? found->value : JsonText{};
    json after;
    if (relative.size() == 1) {
        after = std::move(data);
    } else {
        after = before.parse();
        setValueAt(after, relative, 1, std::move(data));
    }
    if (after.is_object() && after.empty()) after = nullptr;
    if (!before && after.is_null()) return;
    JsonText text;
    if (!after.is_null() && relative.size() == 1) {
        text = value;
    } else if (!after.is_null()) {
        auto dumped = std::make_shared<const std::string>(after.dump(-1, ' ', false, json::error_handler_t::replace));
        text = JsonText{dumped, *dumped};
    }
    if (before && text && (before.text == text.text || before.parse() == after)) return;
    if (!cache.local.empty()) return serverChildLocked(at, cache, key, text);
    auto oldValue = treeOf(before);
    cache.mirror->set(key, text);
    // A view kept apart from the service's copy follows it, sharing its text.
    if (cache.server != cache.mirror) {
        if (const auto* child = cache.mirror->find(key)) cache.server->put(*child);
        else cache.server->put(key, {});
    }
    auto newValue = after.is_null() ? nullptr : std::make_shared<const json>(std::move(after));
    std::vector<ChildChange> changes{ChildChange{
        !before ? ChildChange::Kind::added : (newValue ? ChildChange::Kind::changed : ChildChange::Kind::removed), key,
        newValue ? newValue : oldValue}};
    Gathered gathered(*this);
    for (auto& observer : observersAtLocked(at)) {
        if (!observer->initialized) continue;
        if (observer->type == DataEventType::value)
            emitLocked(observer, lastKey(at), wholeTree(*cache.mirror));
        else
            childEventsLocked(observer, changes);
    }
}

namespace {

// The service's count an event carries as its id (0: none).
std::uint64_t countOf(const std::string& id) {
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::strtoull(id.c_str(), nullptr, 10);
}

// The JSON library's tree is not needed to check an event: checkWireJson finds its members.
CheckedEvent checked(std::string type, std::string data, std::uint64_t id) {
    CheckedEvent event;
    event.type = std::move(type);
    event.id = id;
    // The event's text is kept as it came: the copy of the location refers into it.
    event.buffer = std::make_shared<const std::string>(std::move(data));
    if (!checkWireJson(*event.buffer, event.error, &event.outline)) return event;
    const WireMember* path = nullptr;
    const WireMember* value = nullptr;
    for (std::size_t i = 0; i < event.outline.members.size(); ++i) {
        const auto& member = event.outline.members[i];
        if (member.parent != std::string_view::npos) continue;
        if (member.key == "path") path = &member;
        if (member.key == "data") value = &member, event.dataIndex = i;
    }
    json pathText = path ? json::parse(path->value, nullptr, false) : json();
    if (!value || !pathText.is_string()) {
        event.error = "not a {path, data} object";
        return event;
    }
    if (!parsePath(pathText.get_ref<const std::string&>(), true, event.relative, event.error)) return event;
    event.data = value->value;
    if (event.type == "put" && event.relative.empty()) {
        if (firstOf(event.data) == '{') event.children = childrenIn(event.outline, event.dataIndex, event.buffer);
        event.outline = WireOutline();  // let go before the children are told
    }
    return event;
}

// Events at least this long are checked on the transport's own queue, not on main: a whole
// conversation of 100,000 messages (17 MB) takes tens of milliseconds to check.
constexpr std::size_t kCheckAsideBytes = 1u << 20;

}  // namespace

void NetworkTransport::Core::onStreamEvent(const Path& at, foundation::ServerSentEvent event, StreamFeed& feed) {
    const std::uint64_t id = countOf(event.id);
    if (event.type == "keep-alive") {
        std::lock_guard lock(mutex);
        auto stream = streams.find(at);
        if (stream != streams.end()) passedLocked(at, stream->second, id, true);
        return;
    }
    if (event.type == "cancel" || event.type == "auth_revoked") {
        std::lock_guard lock(mutex);
        cancelStreamLocked(at, DatabaseError{DatabaseError::Code::permissionDenied, "permission denied at /" + joinPath(at)});
        return;
    }
    if (event.type != "put" && event.type != "patch") return;
    if (event.data.size() < kCheckAsideBytes) {
        CheckedEvent checkedEvent = checked(std::move(event.type), std::move(event.data), id);
        return applyChecked(at, checkedEvent, feed);
    }
    // The stream's later events wait until this one is told.
    feed.hold();
    if (!checking) checking = std::make_unique<runtime::SerialQueue>("realtime.check");
    checking->async([weak = weak_from_this(), weakFeed = feed.weak_from_this(), at, type = std::move(event.type),
                     data = std::move(event.data), id]() mutable {
        auto result = std::make_shared<CheckedEvent>(checked(std::move(type), std::move(data), id));
        runtime::DispatchQueue::main().async([weak, weakFeed, at, result] {
            auto core = weak.lock();
            auto feed = weakFeed.lock();
            if (core && feed) feed->proceed([&] { core->applyChecked(at, *result, *feed); });
        });
    });
}

void NetworkTransport::Core::applyChecked(const Path& at, CheckedEvent& event, StreamFeed& feed) {
    if (!event.error.empty()) {
        runtime::consoleLog("Database error -> ", "a stream event of /" + joinPath(at) + " was refused: " + event.error);
        return;
    }
    const JsonText value{event.buffer, event.data};
    if (event.type == "put" && event.relative.empty()) {
        // Passed once the value is whole.
        return applyWhole(at, value, std::move(event.children), event.id, feed);
    }
    if (event.type == "put") {
        applyChild(at, event.relative, value);
    } else if (firstOf(event.data) != '{') {
        return;  // a patch of nothing: it passes nothing either
    } else {
        std::string error;
        for (const auto& member : event.outline.members) {
            if (member.parent != event.dataIndex) continue;
            Path child;
            if (!parsePath(member.key, false, child, error)) continue;
            Path full = event.relative;
            full.insert(full.end(), child.begin(), child.end());
            applyChild(at, full, JsonText{event.buffer, member.value});
        }
    }
    if (!event.id) return;
    // Told: the copy holds every write numbered up to the event's id.
    std::lock_guard lock(mutex);
    auto stream = streams.find(at);
    if (stream != streams.end()) passedLocked(at, stream->second, event.id, false);
}

}  // namespace platform::database::detail
