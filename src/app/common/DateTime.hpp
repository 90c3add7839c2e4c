#pragma once
// The wire time and how it is shown. A wire time is milliseconds since 1970 as a double,
// always whole seconds times 1000; the record builders stamp records with unixTimeStamp(),
// the screens show a stored one as messageTime(unixToLocal(number)). The local time text
// ("yyyy-MM-dd hh:mm:ss a" in the device locale and time zone, e.g. 2026-12-14 05:53:17 PM)
// is only the step between the two, never stored or sent. Every function makes its own
// formatters, so any queue may call them.
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"

namespace norvanta {

// The local time text's pattern.
inline constexpr const char* kLocalTimePattern = "yyyy-MM-dd hh:mm:ss a";

// Now, with the fraction of a second dropped.
platform::foundation::Date localToUTC();
// Now as a wire time: whole seconds times 1000.
double unixTimeStamp();
// The wire time's local time text; 0 gives 1970-01-01 in the device zone. A value that is
// not a finite number gives the empty text.
std::string unixToLocal(double wireTime);

// The short relative text for a local time text: the localised "Just Now" under a minute
// (also for moments in the future), then minutes ("5 min(s) ago" when the stored language
// is "en", else "Vor 5 min"), then the localised "Today 03:05 PM" under a day, " Yesterday
// 03:05 PM" (with the leading blank) under two days, else the medium date and time
// ("Dec 12, 2026, 3:05 PM"). Decided by elapsed time, not by calendar day. A text that is
// not a local time text comes back unchanged.
std::string messageTime(const std::string& localTime);

// A local time text read in the device zone and written again (the same text for any text
// unixToLocal made); the empty text when it does not parse.
std::string UTCToLocal(const std::string& localTime);
// A wire time given as decimal text; absent when the text is not a number.
std::optional<std::string> unixToLcl(const std::string& wireTime);
// A decimal text of seconds since 1970; absent when the text is not a number.
std::optional<platform::foundation::Date> TimeStampToDate(const std::string& seconds);

}  // namespace norvanta
