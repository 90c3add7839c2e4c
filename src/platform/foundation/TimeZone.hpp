#pragma once
// Time zones by their database name ("UTC", "Europe/Berlin"), with their daylight-saving
// rules (ICU's zone data). The process has one current (default) zone: unless something sets
// it, it is the one TZ names (":Europe/Berlin" works too), else the host's. Tests pin it with
// setCurrent. Thread-safe.
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/Date.hpp"

namespace platform::foundation {

class TimeZone {
public:
    // Absent for a name the zone data does not know.
    static std::optional<TimeZone> named(const std::string& identifier);
    static TimeZone utc();

    const std::string& identifier() const { return identifier_; }
    // Offset from UTC at that moment, daylight saving included.
    int secondsFromGMT(Date date) const;
    bool isDaylightSavingTime(Date date) const;

    static TimeZone current();
    static void setCurrent(const TimeZone& zone);
    static void resetCurrent();
    static TimeZone fromEnvironment();

    bool operator==(const TimeZone&) const = default;

private:
    explicit TimeZone(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

}  // namespace platform::foundation
