#include "platform/foundation/UserDefaults.hpp"

#include <cctype>
#include <cmath>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/Utf8Text.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace platform::foundation {

struct UserDefaults::Store {
    std::map<std::string, DefaultsValue> values;
    // Keys whose bytes are kept in a file of their own in the side folder -> its name.
    std::map<std::string, std::string> files;
};

namespace {
// Older stores kept bytes inline as hex; they are still read.
const char* kBytesTag = "$bytes";
// Bytes live in a side folder, one file per key, so that storing a picture writes the picture
// and not the whole store again: {"$file": name}.
const char* kFileTag = "$file";

// A file name for the key: its 64-bit FNV-1a hash in hex, and a counter when another key
// already has that name.
std::string fileNameFor(const std::string& key, const std::map<std::string, std::string>& taken) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
    static const char* digits = "0123456789abcdef";
    std::string base;
    for (int shift = 60; shift >= 0; shift -= 4) base += digits[(hash >> shift) & 15];
    auto used = [&](const std::string& name) {
        for (const auto& [k, n] : taken)
            if (n == name && k != key) return true;
        return false;
    };
    std::string name = base;
    for (int n = 1; used(name); ++n) name = base + "-" + std::to_string(n);
    return name;
}

bool isSafeFileName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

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

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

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

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), blobFolder_(file_.parent_path() / (file_.stem().string() + ".data")),
      store_(std::make_shared<Store>()) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

void UserDefaults::loadLocked() {
    unsaved_ = false;  // what memory holds now is the file's
    store_->values.clear();
    store_->files.clear();
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) {
        removeUnreferencedFilesLocked();
        return;
    }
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
        const auto& j = it.value();
        if (j.is_object() && j.size() == 1 && j.contains(kFileTag) && j[kFileTag].is_string()) {
            // A missing or unreadable side file drops the value, as a damaged entry would.
            auto name = j[kFileTag].get<std::string>();
            if (!isSafeFileName(name)) continue;
            auto bytes = readWholeFile(blobFolder_ / name);
            if (!bytes) continue;
            store_->values.emplace(it.key(), Bytes(bytes->begin(), bytes->end()));
            store_->files.emplace(it.key(), name);
            continue;
        }
        if (auto value = fromJson(j)) store_->values.emplace(it.key(), std::move(*value));
    }
    removeUnreferencedFilesLocked();
}

void UserDefaults::removeUnreferencedFilesLocked() {
    // Left by a write that a crash cut short, or by a value since replaced.
    std::error_code ec;
    if (!std::filesystem::is_directory(blobFolder_, ec)) return;
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(blobFolder_, ec)) {
        const auto name = entry.path().filename().string();
        bool referenced = false;
        for (const auto& [key, file] : store_->files) referenced = referenced || file == name;
        if (!referenced) stale.push_back(entry.path());
    }
    for (const auto& path : stale) std::filesystem::remove(path, ec);
}

bool UserDefaults::writeBytesLocked(const std::string& key, const Bytes& bytes) {
    auto name = fileNameFor(key, store_->files);
    if (!writeFileAtomically(blobFolder_ / name, asText(bytes))) {
        runtime::consoleLog("UserDefaults: could not write -> ", (blobFolder_ / name).string());
        return false;
    }
    store_->files[key] = name;
    return true;
}

void UserDefaults::saveLocked() {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : store_->values) {
        if (const auto* bytes = std::get_if<Bytes>(&value)) {
            // Bytes read from an older store get their file on the first save.
            if (!store_->files.count(key) && !writeBytesLocked(key, *bytes)) {
                out[key] = toJson(value);
                continue;
            }
            out[key] = nlohmann::json{{kFileTag, store_->files.at(key)}};
        } else {
            out[key] = toJson(value);
        }
    }
    if (!writeFileAtomically(file_, out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)))
        runtime::consoleLog("UserDefaults: could not write -> ", file_.string());
    unsaved_ = false;
}

void UserDefaults::forgetFileLocked(const std::string& key) {
    auto it = store_->files.find(key);
    if (it == store_->files.end()) return;
    auto path = blobFolder_ / it->second;
    store_->files.erase(it);
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::optional<DefaultsValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = store_->values.find(key);
    if (it == store_->values.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(store_->values.size());
    for (const auto& [key, value] : store_->values) out.push_back(key);
    return out;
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
    if (const auto* bytes = std::get_if<Bytes>(&value)) {
        // Replacing the bytes of a key that already has its file rewrites that file alone:
        // the store's own file names it already.
        const bool hadFile = store_->files.count(key) > 0;
        if (writeBytesLocked(key, *bytes)) {
            store_->values[key] = std::move(value);
            if (!hadFile) saveLocked();
            return;
        }
    }
    store_->values[key] = std::move(value);
    saveLocked();
    if (!std::holds_alternative<Bytes>(store_->values[key])) forgetFileLocked(key);
}

void UserDefaults::setInBackground(const std::string& rawKey, DefaultsValue rawValue) {
    std::string key = repairedUtf8(rawKey);
    DefaultsValue value = asStorable(std::move(rawValue));
    std::unique_lock lock(mutex_);
    // Bytes, or a key whose bytes have a file of their own, go the written-through way.
    if (std::holds_alternative<Bytes>(value) || store_->files.count(key)) {
        lock.unlock();
        return set(key, std::move(value));
    }
    auto it = store_->values.find(key);
    if (it != store_->values.end() && it->second == value) return;  // nothing to write
    store_->values[key] = std::move(value);
    unsaved_ = true;
    if (!writer_) writer_ = std::make_unique<runtime::SerialQueue>("defaults.write");
    writer_->async([this] {
        std::lock_guard lock(mutex_);
        if (unsaved_) saveLocked();  // a set() since may have written it already
    });
}

void UserDefaults::synchronize() {
    runtime::SerialQueue* writer = nullptr;
    {
        std::lock_guard lock(mutex_);
        writer = writer_.get();
    }
    if (writer && !writer->isCurrent()) writer->waitUntilIdle();
}

void UserDefaults::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!store_->values.erase(key)) return;
    saveLocked();
    forgetFileLocked(key);
}

}  // namespace platform::foundation
