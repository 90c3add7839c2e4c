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

    // The whole value as text ("null" when nothing is stored).
    std::string text() const;

private:
    std::vector<Child>::const_iterator lowerBound(std::string_view key) const;
    std::vector<Child> children_;
    JsonText leaf_;
};

}  // namespace platform::database::detail
