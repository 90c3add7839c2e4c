#pragma once
// Locales by identifier ("en_US", "de_DE"). The process has one current locale: unless
// something sets it, it comes from the environment (LC_ALL, else LANG: "de_DE.UTF-8" is
// de_DE; "C", "POSIX" or nothing is en_US). Tests pin it with setCurrent. Thread-safe.
#include <string>
#include <utility>

namespace platform::foundation {

class Locale {
public:
    explicit Locale(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }
    // The language part: "de" for de_DE.
    std::string languageCode() const;

    static Locale current();
    static void setCurrent(const Locale& locale);
    // Forgets a pinned locale: the next current() reads the environment again.
    static void resetCurrent();
    // What the environment names, without touching the current one.
    static Locale fromEnvironment();

    bool operator==(const Locale&) const = default;

private:
    std::string identifier_;
};

}  // namespace platform::foundation
