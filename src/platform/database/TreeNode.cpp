/*
 * Builds tree nodes from JSON values and turns them back into text or values. fromJson measures a
 * value from the bottom up: what fits in kLeafBytes stays text in one leaf, while a larger object
 * becomes a node whose sorted children are laid out in chunks of up to 64. locate searches that
 * order first among the chunks and then within one, and Tree uses its answer both to find a key
 * and to place a new one. bytes() adds up stored sizes, so these have to be counted exactly as
 * appendText writes.
 */
#include "platform/database/TreeNode.hpp"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

namespace platform::database::detail {

using nlohmann::json;

namespace {

// Children of a node made from a value, per chunk (Tree splits a chunk past twice this).
constexpr std::size_t kChunkFill = 64;

std::string nodeJsonText(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A key the JSON library writes as it is, between quotes.
bool isPlainKey(std::string_view key) {
    // Unsigned, so that bytes of 0x80 and up do not compare as negative. Those go to the library,
    // which replaces invalid UTF-8.
    for (unsigned char c : key)
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    return true;
}

// About the length of a value's text, and the node of it when it is too large for one leaf
// (null: the caller writes it into its own leaf, or into its parent's).
struct MeasuredValue {
    NodeRef node;
    std::size_t bytes = 0;
};

// Gives estimates, not exact lengths: escapes are not counted and numbers get a flat figure. A
// node comes back just for an object over the limit; a smaller value is not turned into text yet,
// so that it is written once, with whatever leaf it ends up in.
MeasuredValue measureValue(const json& value) {
    switch (value.type()) {
    case json::value_t::object:
        break;
    case json::value_t::string:
        return {nullptr, value.get_ref<const std::string&>().size() + 2};
    case json::value_t::number_float:
        return {nullptr, 17};
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return {nullptr, 10};
    default:
        return {nullptr, 5};
    }
    std::vector<MeasuredValue> children;
    children.reserve(value.size());
    std::size_t bytes = 2;
    for (auto it = value.begin(); it != value.end(); ++it) {
        children.push_back(measureValue(it.value()));
        // The 4 stands for two quotes, a colon and a comma. {"a":true} is put at 2 + 1 + 4 + 5 =
        // 12, while its text has 10 characters.
        bytes += it.key().size() + 4 + children.back().bytes;
    }
    if (bytes <= TreeNode::kLeafBytes) return {nullptr, bytes};
    std::vector<std::pair<std::string, NodeRef>> made;
    made.reserve(children.size());
    std::size_t i = 0;
    // This second pass walks the object in the same order, so index i meets the member measured as
    // children[i].
    for (auto it = value.begin(); it != value.end(); ++it, ++i)
        made.emplace_back(it.key(), children[i].node ? std::move(children[i].node) : TreeNode::leaf(nodeJsonText(it.value())));
    return {TreeNode::object(std::move(made)), bytes};
}

// Reads a leaf's text, which the JSON library wrote (no spaces, keys in order, no lists), in
// about the time a copy of its parsed value takes: the library's own parser looks at each
// character through several layers. Anything it does not expect (an escape of a character
// beyond ASCII, a number out of range) it leaves to that parser.
class LeafReader {
public:
    explicit LeafReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}
    // Text left over counts as failure. After a failure `out` may be half filled, so the caller
    // must drop it.
    bool read(json& out) { return value(out) && at_ == end_; }

private:
    bool value(json& out) {
        if (at_ == end_) return false;
        switch (*at_) {
        case '{':
            return object(out);
        case '"': {
            std::string text;
            if (!string(text)) return false;
            out = std::move(text);
            return true;
        }
        case 't':
            return word("true", out, true);
        case 'f':
            return word("false", out, false);
        // null and lists land here too; number() takes none of their first characters and returns
        // false, which leaves the text to the library's parser.
        default:
            return number(out);
        }
    }
    bool object(json& out) {
        ++at_;
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        if (at_ != end_ && *at_ == '}') {
            ++at_;
            return true;
        }
        while (true) {
            std::string key;
            if (!string(key) || at_ == end_ || *at_ != ':') return false;
            ++at_;
            // Keys arrive in order, so the end is the right hint and the insertion needs no
            // search. A wrong hint would cost time, not correctness.
            auto member = members.emplace_hint(members.end(), std::move(key), json());
            if (!value(member->second) || at_ == end_) return false;
            if (*at_ == '}') {
                ++at_;
                return true;
            }
            if (*at_++ != ',') return false;
        }
    }
    bool string(std::string& out) {
        if (at_ == end_ || *at_ != '"') return false;
        ++at_;
        while (true) {
            const char* run = at_;
            while (at_ != end_ && *at_ != '"' && *at_ != '\\' && static_cast<unsigned char>(*at_) >= 0x20) ++at_;
            out.append(run, at_);
            if (at_ == end_ || static_cast<unsigned char>(*at_) < 0x20) return false;
            if (*at_++ == '"') return true;
            if (at_ == end_) return false;
            switch (*at_++) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // The library writes only control characters this way.
                if (end_ - at_ < 4 || at_[0] != '0' || at_[1] != '0') return false;
                auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
                const int high = digit(at_[2]), low = digit(at_[3]);
                if (high < 0 || high > 1 || low < 0) return false;
                out += static_cast<char>(high * 16 + low);
                at_ += 4;
                break;
            }
            default:
                return false;
            }
        }
    }
    bool word(std::string_view text, json& out, bool value) {
        if (static_cast<std::size_t>(end_ - at_) < text.size() || std::string_view(at_, text.size()) != text) return false;
        at_ += text.size();
        out = value;
        return true;
    }
    bool number(json& out) {
        const char* start = at_;
        bool integral = true;
        if (at_ != end_ && *at_ == '-') ++at_;
        while (at_ != end_ && ((*at_ >= '0' && *at_ <= '9') || *at_ == '.' || *at_ == 'e' || *at_ == 'E' || *at_ == '+' || *at_ == '-')) {
            // A point, an exponent or a later sign turns this off, and the text is then read as a
            // double.
            integral = integral && *at_ >= '0' && *at_ <= '9';
            ++at_;
        }
        if (at_ == start) return false;
        // Whatever the locale says a decimal point is.
        std::from_chars_result read{};
        // Negative integers become signed and others unsigned, the types the library's own parser
        // picks, so both ways of reading agree.
        if (integral && *start == '-') {
            std::int64_t value = 0;
            read = std::from_chars(start, at_, value);
            out = value;
        } else if (integral) {
            std::uint64_t value = 0;
            read = std::from_chars(start, at_, value);
            out = value;
        } else {
            double value = 0;
            read = std::from_chars(start, at_, value);
            out = value;
        }
        // The loop above gathers loosely, so the conversion must use up all of it: for 1-2 it
        // stops before the second sign and the read fails. A number out of range fails through
        // `ec`.
        return read.ec == std::errc() && read.ptr == at_;
    }

    const char* at_;
    const char* end_;
};

}  // namespace

NodeRef TreeNode::leaf(std::string text) {
    auto node = std::make_shared<TreeNode>();
    node->text_ = std::move(text);
    return node;
}

NodeRef TreeNode::fromJson(const json& value) {
    MeasuredValue measured = measureValue(value);
    return measured.node ? std::move(measured.node) : leaf(nodeJsonText(value));
}

NodeRef TreeNode::object(std::vector<std::pair<std::string, NodeRef>> children) {
    std::erase_if(children, [](const auto& child) { return !child.second; });
    if (children.empty()) return nullptr;
    // locate depends on this byte order. Members taken from a JSON object come sorted already, and
    // then the check saves the sort.
    if (!std::is_sorted(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; }))
        std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto node = std::make_shared<TreeNode>();
    node->object_ = std::make_unique<Children>();
    Children& object = *node->object_;
    object.count = children.size();
    // 130 children give chunks of 64, 64 and 2. Their edit stamp stays 0, so Tree copies them
    // before a change unless it has stamped them itself.
    for (std::size_t start = 0; start < children.size(); start += kChunkFill) {
        auto chunk = std::make_shared<Chunk>();
        const std::size_t end = std::min(children.size(), start + kChunkFill);
        chunk->entries.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            chunk->entries.push_back(Entry{std::move(children[i].first), std::move(children[i].second)});
            chunk->bytes += entryBytes(chunk->entries.back());
        }
        object.bytes += chunk->bytes;
        object.chunks.push_back(std::move(chunk));
    }
    return node;
}

std::size_t TreeNode::bytes() const {
    if (!object_) return text_.size();
    // Braces, entries and the commas between them: {"a":1,"b":22} has entries of 5 and 6, so 2 +
    // 11 + 1 = 14.
    return 2 + object_->bytes + (object_->count > 0 ? object_->count - 1 : 0);
}

std::size_t TreeNode::childCount() const { return object_ ? object_->count : 0; }

TreeNode::Place TreeNode::locate(std::string_view key) const {
    Place place;
    if (!object_ || object_->chunks.empty()) return place;
    const auto& chunks = object_->chunks;
    // The last chunk whose first key is not after `key` (or the first chunk).
    auto after = std::upper_bound(chunks.begin(), chunks.end(), key,
                                  [](std::string_view k, const std::shared_ptr<Chunk>& c) { return k < c->entries.front().key; });
    // With chunks starting at a and m, the key k finds the second as `after` and so gets index 0,
    // where it belongs at the end. A key before a also gets chunk 0, at its front.
    place.chunk = after == chunks.begin() ? 0 : static_cast<std::size_t>(after - chunks.begin()) - 1;
    const auto& entries = chunks[place.chunk]->entries;
    auto at = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, std::string_view k) { return std::string_view(e.key) < k; });
    place.entry = static_cast<std::size_t>(at - entries.begin());
    place.found = at != entries.end() && at->key == key;
    return place;
}

NodeRef TreeNode::child(std::string_view key) const {
    Place place = locate(key);
    if (!place.found) return nullptr;
    return object_->chunks[place.chunk]->entries[place.entry].value;
}

json TreeNode::toJson() const {
    if (!object_) {
        json value;
        if (LeafReader(text_).read(value)) return value;
        // The half-built value is dropped and the library reads the text from the start, throwing
        // if it is malformed.
        return json::parse(text_);
    }
    json out = json::object();
    auto& members = out.get_ref<json::object_t&>();
    forEachChild([&](const std::string& key, const NodeRef& child) { members.emplace_hint(members.end(), key, child->toJson()); });
    return out;
}

void TreeNode::appendKey(std::string& out, std::string_view key) {
    if (isPlainKey(key)) {
        out += '"';
        out += key;
        out += '"';
    } else {
        out += nodeJsonText(json(std::string(key)));
    }
}

// Has to make the same choice as appendKey, or the byte totals would drift from the text. A key of
// one newline counts 4: two quotes, a backslash and n.
std::size_t TreeNode::keyBytes(std::string_view key) {
    return isPlainKey(key) ? key.size() + 2 : nodeJsonText(json(std::string(key))).size();
}

void TreeNode::appendText(std::string& out) const {
    if (!object_) {
        out += text_;
        return;
    }
    out += '{';
    bool first = true;
    forEachChild([&](const std::string& key, const NodeRef& child) {
        if (!first) out += ',';
        first = false;
        appendKey(out, key);
        out += ':';
        child->appendText(out);
    });
    out += '}';
}

std::string TreeNode::jsonText() const {
    std::string out;
    // bytes() is the full length, so the appends need not reallocate on the way down the tree.
    out.reserve(bytes());
    appendText(out);
    return out;
}

}  // namespace platform::database::detail
