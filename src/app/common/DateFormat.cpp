/*
 * Maps named formats to pattern texts and uses them to write, read and convert dates. Conversions
 * go through formatter(), which looks the pattern up in kPatterns and builds a fresh
 * DateFormatter, so no formatter is shared between calls.
 */
#include "app/common/DateFormat.hpp"

#include <array>
#include <utility>

namespace norvanta {

using platform::foundation::Date;
using platform::foundation::DateFormatter;

namespace {

// Both lookups scan this table, so a new DateFormat needs a row here and a larger array size.
// Patterns must stay distinct, since the reverse lookup returns the first match.
constexpr std::array<std::pair<DateFormat, std::string_view>, 10> kPatterns{{
    {DateFormat::dateWithTime, "MMM-dd, yyy hh:mma"},
    {DateFormat::dateOnly, "MMM-dd, yyyy"},
    {DateFormat::monthName, "MMMM"},
    {DateFormat::year, "yyyy"},
    {DateFormat::dateTimeForServer, "yyyy-MM-dd HH:mm:ss"},
    {DateFormat::dateOnlyForServer, "yyyy-MM-dd"},
    {DateFormat::ddMMyyHHmm, "dd-MM-yy HH:mm"},
    {DateFormat::timeOnly, "hh:mm a"},
    {DateFormat::dateWithMonth, "MMM dd, yyyy"},
    {DateFormat::hourComponent, "hh a"},
}};

DateFormatter formatter(DateFormat format) { return dateFormater(std::string(rawValue(format))); }

}  // namespace

std::string_view rawValue(DateFormat format) {
    for (const auto& [f, raw] : kPatterns)
        if (f == format) return raw;
    // Reached only for a value without a row; the formatter would then get an empty pattern.
    return {};
}

std::optional<DateFormat> DateFormatFromRawValue(std::string_view raw) {
    for (const auto& [f, r] : kPatterns)
        if (r == raw) return f;
    return std::nullopt;
}

DateFormatter dateFormater(const std::string& pattern) { return DateFormatter(pattern); }

std::string dateString(Date date, DateFormat format) { return formatter(format).string(date); }

std::optional<Date> date(const std::string& text, DateFormat format) { return formatter(format).date(text); }

// With an English locale, "2026-12-14 17:53:17" from dateTimeForServer to dateOnly gives "Dec-14,
// 2026".
std::optional<std::string> convertDate(const std::string& text, DateFormat from, DateFormat to) {
    const auto parsed = date(text, from);
    if (!parsed) return std::nullopt;
    return dateString(*parsed, to);
}

bool isValidDate(const std::string& text) { return date(text, DateFormat::dateTimeForServer).has_value(); }

Date currentDate() { return Date::now(); }

// This pattern has no DateFormat name, so it bypasses the table.
std::string readableDate(Date date) { return dateFormater("dd/MM/yy").string(date); }

}  // namespace norvanta
