#include "platform/foundation/UserDefaults.hpp"

#include <cmath>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/Utf8Text.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace platform::foundation {

struct UserDefaults::Store {
    std::map<std::string, DefaultsValue> values;
};

namespace {
const char* kBytesTag = "$bytes";

std::string toHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<Bytes> fromHex(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

nlohmann::json toJson(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Bytes>) return nlohmann::json{{kBytesTag, toHex(v)}};
            else return nlohmann::json(v);
        },
        value);
}

std::optional<DefaultsValue> fromJson(const nlohmann::json& j) {
    if (j.is_string()) return DefaultsValue(j.get<std::string>());
    if (j.is_boolean()) return DefaultsValue(j.get<bool>());
    // A whole number beyond the integer range is kept as the double nearest to it.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return DefaultsValue(static_cast<double>(j.get<std::uint64_t>()));
    if (j.is_number_integer()) return DefaultsValue(j.get<std::int64_t>());
    if (j.is_number_float()) return DefaultsValue(j.get<double>());
    if (j.is_object() && j.size() == 1 && j.contains(kBytesTag) && j[kBytesTag].is_string()) {
        if (auto bytes = fromHex(j[kBytesTag].get<std::string>())) return DefaultsValue(std::move(*bytes));
    }
    return std::nullopt;
}
// The integer part of a stored double, held to the integer range (a cast of a value beyond
// it is undefined); not-a-number is 0.
std::int64_t integerPart(double d) {
    if (std::isnan(d)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (d < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// Keys and texts are stored as JSON text: bytes that are not UTF-8 are kept as U+FFFD, so the
// value read back is the value the file holds.
DefaultsValue asStorable(DefaultsValue value) {
    if (auto* text = std::get_if<std::string>(&value); text && !isValidUtf8(*text)) return repairedUtf8(*text);
    return value;
}
}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(DataFolder::path() / "defaults.json");
    return defaults;
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)), store_(std::make_shared<Store>()) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

void UserDefaults::loadLocked() {
    store_->values.clear();
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    auto text = readWholeFile(file_);
    auto parsed = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json(nlohmann::json::value_t::discarded);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // Keep the unreadable file for inspection; never write over it with a guess.
        auto aside = file_;
        aside += ".corrupt";
        std::filesystem::rename(file_, aside, ec);
        runtime::consoleLog("UserDefaults: unreadable store moved aside -> ", aside.string());
        return;
    }
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (auto value = fromJson(it.value())) store_->values.emplace(it.key(), std::move(*value));
    }
}

void UserDefaults::saveLocked() {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : store_->values) out[key] = toJson(value);
    if (!writeFileAtomically(file_, out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)))
        runtime::consoleLog("UserDefaults: could not write -> ", file_.string());
}

std::optional<DefaultsValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = store_->values.find(key);
    if (it == store_->values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    if (value && std::holds_alternative<std::string>(*value)) return std::get<std::string>(*value);
    return std::nullopt;
}

std::int64_t UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto* i = std::get_if<std::int64_t>(&*value)) return *i;
    if (auto* d = std::get_if<double>(&*value)) return integerPart(*d);
    if (auto* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
    if (auto* s = std::get_if<std::string>(&*value)) {
        try {
            std::size_t used = 0;
            auto n = std::stoll(*s, &used);
            return used == s->size() ? n : 0;
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

double UserDefaults::doubleValue(const std::string& key) const {
    auto value = object(key);
    if (!value) return 0;
    if (auto* i = std::get_if<std::int64_t>(&*value)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&*value)) return *d;
    if (auto* b = std::get_if<bool>(&*value)) return *b ? 1 : 0;
    if (auto* s = std::get_if<std::string>(&*value)) {
        try {
            std::size_t used = 0;
            auto n = std::stod(*s, &used);
            return used == s->size() ? n : 0;
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

bool UserDefaults::boolean(const std::string& key) const {
    auto value = object(key);
    if (!value) return false;
    if (auto* b = std::get_if<bool>(&*value)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&*value)) return *i != 0;
    if (auto* d = std::get_if<double>(&*value)) return *d != 0;
    if (auto* s = std::get_if<std::string>(&*value)) return *s == "true" || *s == "YES" || *s == "yes" || *s == "1";
    return false;
}

std::optional<Bytes> UserDefaults::data(const std::string& key) const {
    auto value = object(key);
    if (value && std::holds_alternative<Bytes>(*value)) return std::get<Bytes>(*value);
    return std::nullopt;
}

void UserDefaults::set(const std::string& rawKey, DefaultsValue rawValue) {
    std::string key = repairedUtf8(rawKey);
    DefaultsValue value = asStorable(std::move(rawValue));
    std::lock_guard lock(mutex_);
    auto it = store_->values.find(key);
    if (it != store_->values.end() && it->second == value) return;  // nothing to write
    store_->values[key] = std::move(value);
    saveLocked();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (store_->values.erase(key)) saveLocked();
}

}  // namespace platform::foundation
