#include "app/common/DateTime.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "app/common/Constants.hpp"
#include "app/common/Localisation.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace norvanta {

using platform::foundation::Date;
using platform::foundation::DateFormatter;
using platform::foundation::DateStyle;

namespace {

std::optional<double> decimal(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// How a date object prints in the console: UTC, to the second.
std::string consoleDate(Date date) {
    DateFormatter f("yyyy-MM-dd HH:mm:ss '+0000'");
    f.setLocale(platform::foundation::Locale("en_US_POSIX"));
    f.setTimeZone(platform::foundation::TimeZone::utc());
    return f.string(date);
}

}  // namespace

Date localToUTC() {
    // Whole seconds, rounded down as a text of the time to the second would be.
    return Date{std::floor(Date::now().timeIntervalSince1970)};
}

double unixTimeStamp() { return localToUTC().timeIntervalSince1970 * 1000.0; }

std::string unixToLocal(double wireTime) {
    return DateFormatter(kLocalTimePattern).string(Date{wireTime / 1000.0});
}

std::string messageTime(const std::string& localTime) {
    // Every bubble shown asks: formatters are made only for the text that is returned.
    DateFormatter local(kLocalTimePattern);
    const auto then = local.date(localTime);
    if (!then) return localTime;
    // Now goes through the same text as the stored moment, so both carry whole seconds in
    // the same locale and zone.
    const Date now = local.date(local.string(Date{unixTimeStamp() / 1000.0})).value_or(localToUTC());
    if (platform::runtime::consoleLogEnabled()) platform::runtime::consoleLog("currentDate ", consoleDate(now));

    const auto elapsed = static_cast<std::int64_t>(now.timeIntervalSince(*then));  // toward zero
    if (elapsed >= 172800) {
        DateFormatter day;
        day.setDateStyle(DateStyle::medium);
        return day.string(*then) + ", " + DateFormatter("h:mm a").string(*then);
    }
    local.setDateFormat("hh:mm a");
    if (elapsed < 60) return languageSelectedStringForKey("Just Now");
    if (elapsed < 3600) {
        // The minute texts are fixed per language, not looked up.
        const std::string minutes = std::to_string(elapsed / 60);
        const auto code = platform::foundation::UserDefaults::standard().string(Constants::userDefaults::languagecode);
        if (code && *code == "en") return minutes + " min(s) ago";
        return std::string("Vor ").append(minutes).append(" min");
    }
    if (elapsed < 86400) return languageSelectedStringForKey("Today") + " " + local.string(*then);
    return std::string(" ").append(languageSelectedStringForKey("Yesterday")).append(" ").append(local.string(*then));
}

std::string UTCToLocal(const std::string& localTime) {
    DateFormatter local(kLocalTimePattern);
    const auto date = local.date(localTime);
    return date ? local.string(*date) : std::string();
}

std::optional<std::string> unixToLcl(const std::string& wireTime) {
    const auto value = decimal(wireTime);
    if (!value) return std::nullopt;
    return unixToLocal(*value);
}

std::optional<Date> TimeStampToDate(const std::string& seconds) {
    const auto value = decimal(seconds);
    if (!value) return std::nullopt;
    return Date{*value};
}

}  // namespace norvanta
