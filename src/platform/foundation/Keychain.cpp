#include "platform/foundation/Keychain.hpp"

#include <nlohmann/json.hpp>

#include "platform/foundation/DataFolder.hpp"

namespace platform::foundation {

namespace {
nlohmann::json readEntries(const std::filesystem::path& file) {
    auto text = readWholeFile(file);
    if (!text) return nlohmann::json::object();
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}
}  // namespace

Keychain& Keychain::standard() {
    static Keychain keychain(DataFolder::path() / "keychain.json");
    return keychain;
}

Keychain::Keychain(std::filesystem::path file) : file_(std::move(file)) {}

bool Keychain::set(const std::string& name, const std::string& secret) {
    std::lock_guard lock(mutex_);
    auto entries = readEntries(file_);
    if (auto it = entries.find(name); it != entries.end() && it->is_string() && *it == secret) return true;
    entries[name] = secret;
    return writeFileAtomically(file_, entries.dump(), 0600);
}

std::optional<std::string> Keychain::get(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto entries = readEntries(file_);
    auto it = entries.find(name);
    if (it == entries.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool Keychain::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto entries = readEntries(file_);
    if (!entries.erase(name)) return true;
    return writeFileAtomically(file_, entries.dump(), 0600);
}

}  // namespace platform::foundation
