#pragma once
// Formats dates as text and reads them back, with a date pattern in Unicode date-format
// syntax (UTS #35: "yyyy-MM-dd hh:mm:ss a", "MMM", "h:mm a") or with the locale's date and
// time styles, in a locale and a time zone. A new formatter takes the current locale and
// time zone. Parsing is strict, as the platform's: the whole text must match the pattern.
// One formatter belongs to one queue at a time; make one per call where queues differ.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/TimeZone.hpp"

namespace platform::foundation {

enum class DateStyle { none, short_, medium, long_, full };

class DateFormatter {
public:
    DateFormatter();
    explicit DateFormatter(std::string pattern);
    ~DateFormatter();
    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;

    // Setting a pattern replaces the styles; setting a style replaces the pattern.
    void setDateFormat(std::string pattern);
    const std::string& dateFormat() const;
    void setDateStyle(DateStyle style);
    void setTimeStyle(DateStyle style);
    void setLocale(Locale locale);
    const Locale& locale() const;
    void setTimeZone(TimeZone zone);
    const TimeZone& timeZone() const;

    // The empty text with neither pattern nor style, or for a date that is not a finite
    // number. Letters a pattern does not define print nothing, as the platform's do.
    std::string string(Date date) const;
    // Absent when the text does not match the pattern entirely.
    std::optional<Date> date(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::foundation
