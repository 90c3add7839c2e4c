/*
 * Holds at most one locale for the process behind a mutex. The first current() after start or
 * after resetCurrent() reads the environment and stores the answer, so a later change to the
 * variables is not seen until the next reset.
 */
#include "platform/foundation/Locale.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace platform::foundation {

namespace {

struct Pinned {
    std::mutex mutex;
    std::optional<Locale> locale;
};

Pinned& pinned() {
    static Pinned p;
    return p;
}

std::string environmentName() {
    for (const char* name : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset: LC_ALL="" falls through to LANG.
        if (value && *value) return value;
    }
    return {};
}

}  // namespace

// Without a separator find_first_of gives npos, so "de" stays "de".
std::string Locale::languageCode() const { return identifier_.substr(0, identifier_.find_first_of("_-")); }

Locale Locale::fromEnvironment() {
    std::string name = environmentName();
    name = name.substr(0, name.find_first_of(".@"));  // "de_DE.UTF-8", "de_DE@euro"
    if (name.empty() || name == "C" || name == "POSIX") return Locale("en_US");
    return Locale(name);
}

Locale Locale::current() {
    auto& p = pinned();
    std::lock_guard lock(p.mutex);
    if (!p.locale) p.locale = fromEnvironment();
    return *p.locale;
}

void Locale::setCurrent(const Locale& locale) {
    auto& p = pinned();
    std::lock_guard lock(p.mutex);
    p.locale = locale;
}

void Locale::resetCurrent() {
    auto& p = pinned();
    std::lock_guard lock(p.mutex);
    p.locale.reset();
}

}  // namespace platform::foundation
