#pragma once
// Named date patterns and the conversions between dates and texts that use them. All work
// in the device locale and time zone at the moment of the call.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/DateFormatter.hpp"

namespace norvanta {

enum class DateFormat {
    dateWithTime,       // "MMM-dd, yyy hh:mma"
    dateOnly,           // "MMM-dd, yyyy"
    monthName,          // "MMMM"
    year,               // "yyyy"
    dateTimeForServer,  // "yyyy-MM-dd HH:mm:ss"
    dateOnlyForServer,  // "yyyy-MM-dd"
    ddMMyyHHmm,         // "dd-MM-yy HH:mm"
    timeOnly,           // "hh:mm a"
    dateWithMonth,      // "MMM dd, yyyy"
    hourComponent,      // "hh a"
};

std::string_view rawValue(DateFormat format);
std::optional<DateFormat> DateFormatFromRawValue(std::string_view raw);

// A formatter set to the pattern, in the device locale and time zone.
platform::foundation::DateFormatter dateFormater(const std::string& pattern);

// The date in the named pattern.
std::string dateString(platform::foundation::Date date, DateFormat format);
// The text read with the named pattern; absent when it does not match.
std::optional<platform::foundation::Date> date(const std::string& text, DateFormat format);
// The text read with one pattern and written with another; absent when it does not match.
std::optional<std::string> convertDate(const std::string& text, DateFormat from, DateFormat to);
// Whether the text reads as a server date and time ("2026-12-14 17:53:17").
bool isValidDate(const std::string& text);
// Now.
platform::foundation::Date currentDate();
// "dd/MM/yy".
std::string readableDate(platform::foundation::Date date);

}  // namespace norvanta
