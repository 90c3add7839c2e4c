/*
 * Turns slash-separated text into a list of checked keys, walks JSON trees along such lists, and
 * puts an object's children in query order. Parsing relies on the key check, so a path it accepts
 * holds no empty key and no key with a slash. Sorting looks up each child's order value through
 * the tree walk, then ranks by value type, by value and last by key. No state changes between
 * calls: the two shared statics are constant.
 */
#include "platform/database/DatabasePath.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/database/DatabaseTypes.hpp"

namespace platform::database {
bool isValidKey(std::string_view key) { return !detail::keyError(key).has_value(); }
}  // namespace platform::database

namespace platform::database::detail {

std::optional<std::string> keyError(std::string_view key) {
    if (key.empty()) return std::string("empty key");
    for (char c : key) {
        // Unsigned, so that the bytes of UTF-8 text, 0x80 and up, are not negative and taken for
        // control characters.
        auto u = static_cast<unsigned char>(c);
        if (c == '.' || c == '#' || c == '$' || c == '[' || c == ']' || c == '/')
            return "key \"" + std::string(key) + "\" holds '" + std::string(1, c) + "'";
        if (u < 0x20 || u == 0x7f) return "key \"" + std::string(key) + "\" holds a control character";
    }
    if (key.size() > 768) return std::string("key longer than 768 bytes");
    return std::nullopt;
}

bool parsePath(std::string_view text, bool forReference, Path& out, std::string& error) {
    out.clear();
    // A reference may carry one slash at either end and may name the root: "/a/b/" gives a, b and
    // "/" gives an empty path. Otherwise empty text fails below as an empty key.
    if (forReference) {
        if (!text.empty() && text.front() == '/') text.remove_prefix(1);
        if (!text.empty() && text.back() == '/') text.remove_suffix(1);
        if (text.empty()) return true;
    }
    std::size_t start = 0;
    while (true) {
        std::size_t slash = text.find('/', start);
        std::string_view key = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Doubled slashes end here too: "a//b" yields an empty second key.
        if (auto why = keyError(key)) {
            error = "invalid path \"" + std::string(text) + "\": " + *why;
            // The keys before the bad one are dropped, so a failed parse never leaves a partial
            // path.
            out.clear();
            return false;
        }
        out.emplace_back(key);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

std::string joinPath(const Path& path) {
    std::string out;
    for (const auto& key : path) {
        if (!out.empty()) out += '/';
        out += key;
    }
    return out;
}

const std::string& lastKey(const Path& path) {
    static const std::string root;
    return path.empty() ? root : path.back();
}

const nlohmann::json& emptyObject() {
    static const nlohmann::json value = nlohmann::json::object();
    return value;
}

bool isPrefix(const Path& prefix, const Path& path) {
    // The size test comes first because std::equal would read past the end of a shorter path.
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

const nlohmann::json* find(const nlohmann::json& node, const Path& path, std::size_t from) {
    const nlohmann::json* at = &node;
    for (std::size_t i = from; i < path.size(); ++i) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(path[i]);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    // A stored null counts as absent, as does a step into anything but an object, arrays included.
    return at->is_null() ? nullptr : at;
}

namespace {
std::optional<std::int32_t> asIndex(std::string_view key) {
    // Eleven characters fit the longest 32-bit number, -2147483648. A longer key is text, and so
    // is 2147483648, which from_chars rejects as out of range.
    if (key.empty() || key.size() > 11) return std::nullopt;
    std::size_t digits = key[0] == '-' ? 1 : 0;
    if (digits == key.size()) return std::nullopt;
    if (key[digits] == '0' && key.size() > digits + 1) return std::nullopt;  // leading zero: a text
    if (key == "-0") return std::nullopt;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return value;
}

int typeRank(const nlohmann::json* v) {
    // Missing and null come first, then false, true, numbers, strings, and last objects and
    // arrays.
    if (!v || v->is_null()) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 2 : 1;
    if (v->is_number()) return 3;
    if (v->is_string()) return 4;
    return 5;
}

// <0, 0, >0 like strcmp; objects compare equal to each other (then by key).
int compareValues(const nlohmann::json* a, const nlohmann::json* b) {
    int ra = typeRank(a), rb = typeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 3) {
        double x = a->get<double>(), y = b->get<double>();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (ra == 4) {
        int c = a->get_ref<const std::string&>().compare(b->get_ref<const std::string&>());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
}
}  // namespace

bool keyLess(std::string_view a, std::string_view b) {
    // Integer keys go by value before all text keys: "2", "10", "007", "a", where the leading
    // zeros make "007" text.
    auto ia = asIndex(a), ib = asIndex(b);
    if (ia && ib) return *ia < *ib;
    if (ia != std::nullopt) return true;
    if (ib != std::nullopt) return false;
    return a < b;
}

void sortByOrderValue(std::vector<std::pair<const nlohmann::json*, std::string>>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) {
        int c = compareValues(x.first, y.first);
        if (c != 0) return c < 0;
        return keyLess(x.second, y.second);
    });
}

std::vector<std::string> orderedKeys(const nlohmann::json& node, const Path& orderBy) {
    std::vector<std::string> keys;
    if (!node.is_object()) return keys;
    keys.reserve(node.size());
    bool anyIndex = false;
    for (auto it = node.begin(); it != node.end(); ++it) {
        keys.push_back(it.key());
        if (!anyIndex && asIndex(keys.back())) anyIndex = true;
    }
    if (orderBy.empty()) {
        // Stored keys are already in text order; only integer-like keys move.
        if (anyIndex) std::stable_sort(keys.begin(), keys.end(), keyLess);
        return keys;
    }
    std::vector<std::pair<const nlohmann::json*, std::string>> rows;
    rows.reserve(keys.size());
    for (auto& key : keys) {
        const nlohmann::json* sortValue = find(node.at(key), orderBy);
        // The lookup above must precede this move, which takes the key's text. The row's pointer
        // refers into the node, not to a copy.
        rows.emplace_back(sortValue, std::move(key));
    }
    sortByOrderValue(rows);
    keys.clear();
    for (auto& row : rows) keys.push_back(std::move(row.second));
    return keys;
}

}  // namespace platform::database::detail
