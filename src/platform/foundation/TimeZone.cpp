/*
 * Looks zones up in ICU by name and keeps one process-wide current zone. A TimeZone holds only its
 * identifier, so each offset query builds a fresh ICU zone from that name. The current zone sits
 * in a mutex-guarded optional: current() fills it on first use from fromEnvironment(),
 * setCurrent() overwrites it, and resetCurrent() empties it so that the next current() looks
 * again.
 */
#include "platform/foundation/TimeZone.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace platform::foundation {

namespace {

struct PinnedZone {
    std::mutex mutex;
    std::optional<TimeZone> zone;
};

PinnedZone& pinnedZone() {
    static PinnedZone p;
    return p;
}

std::unique_ptr<icu::TimeZone> icuZone(const std::string& identifier) {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
}

// ICU answers an unknown name with "Etc/Unknown" (behaving as UTC); we want to know.
bool known(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    zone.getID(id);
    return id != icu::UnicodeString(u"Etc/Unknown");
}

// Standard offset and daylight-saving offset at that moment, in milliseconds.
std::pair<std::int32_t, std::int32_t> offsets(const std::string& identifier, Date date) {
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts in milliseconds, hence the factor 1000; false says that the date is UTC, not
    // local wall time.
    icuZone(identifier)->getOffset(date.timeIntervalSince1970 * 1000.0, false, raw, dst, status);
    // On failure both offsets are zero, so callers see plain UTC without daylight saving.
    if (U_FAILURE(status)) return {0, 0};
    return {raw, dst};
}

}  // namespace

std::optional<TimeZone> TimeZone::named(const std::string& identifier) {
    if (identifier.empty()) return std::nullopt;
    auto zone = icuZone(identifier);
    if (!zone || !known(*zone)) return std::nullopt;
    return TimeZone(identifier);
}

TimeZone TimeZone::utc() { return TimeZone("UTC"); }

int TimeZone::secondsFromGMT(Date date) const {
    const auto [raw, dst] = offsets(identifier_, date);
    // Berlin in summer: (3600000 + 3600000) / 1000 = 7200 seconds.
    return (raw + dst) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date date) const { return offsets(identifier_, date).second != 0; }

TimeZone TimeZone::fromEnvironment() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        // An unknown name, or a lone ":" which leaves an empty one, falls through to the host's
        // zone.
        if (auto zone = named(name)) return *zone;
    }
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    if (host && known(*host)) {
        icu::UnicodeString id;
        host->getID(id);
        std::string name;
        id.toUTF8String(name);
        if (auto zone = named(name)) return *zone;
    }
    return utc();
}

TimeZone TimeZone::current() {
    auto& p = pinnedZone();
    std::lock_guard lock(p.mutex);
    // Runs under the lock, which is not recursive, so fromEnvironment() must not call current().
    if (!p.zone) p.zone = fromEnvironment();
    return *p.zone;
}

void TimeZone::setCurrent(const TimeZone& zone) {
    auto& p = pinnedZone();
    std::lock_guard lock(p.mutex);
    p.zone = zone;
}

void TimeZone::resetCurrent() {
    auto& p = pinnedZone();
    std::lock_guard lock(p.mutex);
    p.zone.reset();
}

}  // namespace platform::foundation
