/*
 * Turns JSON into the form the tree stores, writes such values into a JSON tree and tells whether
 * a stored value matches a write. normalizeValue builds a fresh result from the bottom up.
 * setValueAt checks neither keys nor depth, so its value should already be normalized. Both drop
 * members that come to nothing, which lets holdsWritten compare objects by size.
 */
#include "platform/database/TreeValue.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace platform::database::detail {

using nlohmann::json;

namespace {

bool isServerValue(const json& value) { return value.is_object() && value.size() == 1 && value.contains(".sv"); }

}  // namespace

// Each failure returns before `out` is assigned, so a refused value leaves it as it was, even when
// the cause lies deep inside. The depth test comes first and also bounds the recursion.
bool normalizeValue(const json& in, std::optional<std::int64_t> now, int depth, json& out, std::string& error) {
    if (depth > kMaxTreeDepth) {
        error = "value nested deeper than " + std::to_string(kMaxTreeDepth) + " levels";
        return false;
    }
    switch (in.type()) {
    case json::value_t::null:
        out = nullptr;
        return true;
    case json::value_t::boolean:
    case json::value_t::string:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        out = in;
        return true;
    case json::value_t::number_float:
        if (!std::isfinite(in.get<double>())) {
            error = "a number that is not finite";
            return false;
        }
        out = in;
        return true;
    case json::value_t::object: {
        if (isServerValue(in)) {
            const json& sv = in.at(".sv");
            if (sv.is_string() && sv.get_ref<const std::string&>() == "timestamp") {
                if (now) out = *now;
                else out = in;
                return true;
            }
            error = "unknown server value";
            return false;
        }
        json result = json::object();
        for (auto it = in.begin(); it != in.end(); ++it) {
            if (auto why = keyError(it.key())) {
                error = "invalid value: " + *why;
                return false;
            }
            json child;
            if (!normalizeValue(it.value(), now, depth + 1, child, error)) return false;
            if (!child.is_null()) result[it.key()] = std::move(child);
        }
        out = result.empty() ? json() : std::move(result);
        return true;
    }
    case json::value_t::array: {
        json result = json::object();
        // Indexes keep their gaps: [null, "a"] becomes {"1": "a"}, and [null] becomes null.
        for (std::size_t i = 0; i < in.size(); ++i) {
            json child;
            if (!normalizeValue(in[i], now, depth + 1, child, error)) return false;
            if (!child.is_null()) result[std::to_string(i)] = std::move(child);
        }
        out = result.empty() ? json() : std::move(result);
        return true;
    }
    default:
        error = "a value of an unsupported kind";
        return false;
    }
}

void setValueAt(json& node, const Path& path, std::size_t from, json value) {
    if (from == path.size()) {
        node = std::move(value);
        return;
    }
    if (!node.is_object()) {
        // Removing something below a plain value changes nothing; without this return the plain
        // value would be replaced by an object.
        if (value.is_null()) return;
        node = json::object();
    }
    auto it = node.find(path[from]);
    if (it == node.end()) {
        if (value.is_null()) return;
        it = node.emplace(path[from], json()).first;
    }
    setValueAt(*it, path, from + 1, std::move(value));
    // Pruning runs as the recursion returns: removing a/b from {"a": {"b": 1}} turns the inner
    // object into null, then erases "a", then turns the outer object into null.
    if (it->is_null() || (it->is_object() && it->empty())) node.erase(it);
    if (node.empty()) node = json();
}

bool holdsWritten(const json* stored, const json& written) {
    // The marker is itself an object, so it has to be recognised before members are compared.
    if (isServerValue(written)) return stored && stored->is_number();
    if (written.is_null()) return !stored || stored->is_null();
    if (!stored) return false;
    if (!written.is_object()) return *stored == written;
    // With equal sizes, finding each written key also proves that nothing extra is stored.
    if (!stored->is_object() || stored->size() != written.size()) return false;
    for (auto it = written.begin(); it != written.end(); ++it) {
        auto at = stored->find(it.key());
        if (at == stored->end() || !holdsWritten(&*at, it.value())) return false;
    }
    return true;
}

}  // namespace platform::database::detail
