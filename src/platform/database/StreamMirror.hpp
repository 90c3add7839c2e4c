#pragma once
// The network client's copy of one observed location (internal to the stand-in), kept as the
// JSON text the service sent rather than as a tree: a conversation of many messages costs
// about its size on the wire. Each child is a view into the event that brought it (the event's
// text is shared by all its children and goes when the last of them goes); children are kept in
// the tree's key order. Not thread-safe: its owner locks.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform::database::detail {

struct WireOutline;

// A piece of JSON text and what keeps it alive.
struct JsonText {
    std::shared_ptr<const std::string> buffer;
    std::string_view text;
    explicit operator bool() const { return buffer != nullptr; }
    // The value as a tree (the text was checked when it arrived).
    nlohmann::json parse() const;
    // Whether two texts hold the same value: the same text, or trees that compare equal.
    bool sameValue(const JsonText& other) const;
    // `key` and `text` copied into a buffer of their own, so that this child does not keep a
    // larger event alive; `keyOut` gets the key's view into it.
    static JsonText own(std::string_view key, std::string_view text, std::string_view& keyOut);
};

class StreamMirror {
public:
    struct Child {
        std::string_view key;  // into `value.buffer`, or into the event that brought it
        JsonText value;
    };

    // Nothing stored.
    bool empty() const { return children_.empty() && !leaf_; }
    const std::vector<Child>& children() const { return children_; }
    // A value that is not an object, or nothing.
    const JsonText& leaf() const { return leaf_; }
    const Child* find(std::string_view key) const;

    // The whole value replaced: children already in key order, or a leaf (or neither).
    void assign(std::vector<Child> children, JsonText leaf);
    // One child set (an object from now on) or removed when `value` is empty.
    void set(std::string_view key, JsonText value);
    // The same, the text kept where it is rather than copied (a child of another copy, or a
    // part of a write's text): `child.key` stays valid as long as its value's buffer.
    void put(Child child);
    // The same, for a key held elsewhere: it is kept with the text's buffer.
    void put(std::string_view key, JsonText value);

    // The whole value as text ("null" when nothing is stored).
    std::string text() const;

private:
    std::vector<Child>::const_iterator lowerBound(std::string_view key) const;
    std::vector<Child> children_;
    JsonText leaf_;
};

// The members of `outline` under `parent` (npos: the top) found in `buffer`, as children in key
// order: views into the buffer, a child of its own where the key was written with escapes. A
// member written as null is nothing; a key written twice keeps its last value, as the JSON
// library reads it.
std::vector<StreamMirror::Child> childrenIn(const WireOutline& outline, std::size_t parent,
                                            const std::shared_ptr<const std::string>& buffer);
// The children of the object `object` (text checked already) as views into its buffer.
std::vector<StreamMirror::Child> childrenOf(const JsonText& object);

}  // namespace platform::database::detail
