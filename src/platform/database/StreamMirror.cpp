#include "platform/database/StreamMirror.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/database/DatabasePath.hpp"

namespace platform::database::detail {

nlohmann::json JsonText::parse() const {
    if (!buffer) return nullptr;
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

std::string StreamMirror::text() const {
    if (leaf_) return std::string(leaf_.text);
    if (children_.empty()) return "null";
    std::size_t size = 2;
    for (const auto& child : children_) size += child.key.size() + child.value.text.size() + 4;
    std::string out;
    out.reserve(size);
    out += '{';
    for (const auto& child : children_) {
        if (out.size() > 1) out += ',';
        out += nlohmann::json(child.key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out += ':';
        out += child.value.text;
    }
    out += '}';
    return out;
}

}  // namespace platform::database::detail
