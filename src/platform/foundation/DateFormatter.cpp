#include "platform/foundation/DateFormatter.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace platform::foundation {

namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
        case DateStyle::short_: return icu::DateFormat::kShort;
        case DateStyle::medium: return icu::DateFormat::kMedium;
        case DateStyle::long_: return icu::DateFormat::kLong;
        case DateStyle::full: return icu::DateFormat::kFull;
        case DateStyle::none: break;
    }
    return icu::DateFormat::kNone;
}

// Building an ICU format (reading the pattern, loading the locale's data) costs many times
// what formatting with one does, and a chat shows a time in every bubble. So each thread keeps
// the formats it built, by what they were built from, for every formatter of that thread with
// the same settings; a formatter only asks for one during a call, so none is shared between
// threads. A thread that has built many (other patterns, locales or zones) starts afresh.
using Formats = std::unordered_map<std::string, std::unique_ptr<icu::DateFormat>>;
constexpr std::size_t kMostFormatsKept = 32;

Formats& threadFormats() {
    thread_local Formats formats;
    return formats;
}

}  // namespace

struct DateFormatter::Impl {
    std::string pattern;
    bool usesStyles = false;
    DateStyle dateStyle = DateStyle::none;
    DateStyle timeStyle = DateStyle::none;
    Locale locale = Locale::current();
    TimeZone zone = TimeZone::current();

    std::string key() const {
        std::string k = usesStyles ? "style " + std::to_string(static_cast<int>(dateStyle)) + " " +
                                         std::to_string(static_cast<int>(timeStyle))
                                   : "pattern " + pattern;
        return k.append(1, '\0').append(locale.identifier()).append(1, '\0').append(zone.identifier());
    }

    std::unique_ptr<icu::DateFormat> build() const {
        const icu::Locale icuLocale(locale.identifier().c_str());
        std::unique_ptr<icu::DateFormat> format;
        if (usesStyles) {
            if (dateStyle == DateStyle::none && timeStyle == DateStyle::none) return nullptr;
            format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), icuLocale));
        } else {
            UErrorCode status = U_ZERO_ERROR;
            auto simple = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), icuLocale,
                                                                  status);
            if (U_FAILURE(status)) return nullptr;
            format = std::move(simple);
        }
        if (!format) return nullptr;
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.identifier())));
        format->setLenient(false);
        return format;
    }

    // This thread's format for these settings, for the length of one call; null when the
    // settings make none.
    const icu::DateFormat* icuFormat() const {
        auto& formats = threadFormats();
        std::string k = key();
        if (auto it = formats.find(k); it != formats.end()) return it->second.get();
        if (formats.size() >= kMostFormatsKept) formats.clear();
        return formats.emplace(std::move(k), build()).first->second.get();
    }
};

DateFormatter::DateFormatter() : impl_(std::make_unique<Impl>()) {}
DateFormatter::DateFormatter(std::string pattern) : DateFormatter() { setDateFormat(std::move(pattern)); }
DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(const DateFormatter& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
DateFormatter& DateFormatter::operator=(const DateFormatter& other) {
    if (this != &other) impl_ = std::make_unique<Impl>(*other.impl_);
    return *this;
}
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

void DateFormatter::setDateFormat(std::string pattern) {
    impl_->pattern = std::move(pattern);
    impl_->usesStyles = false;
    impl_->dateStyle = impl_->timeStyle = DateStyle::none;
}

const std::string& DateFormatter::dateFormat() const {
    // With styles, the pattern they stand for in this locale, as the platform reports it.
    if (impl_->usesStyles) {
        impl_->pattern.clear();
        if (auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(impl_->icuFormat())) {
            icu::UnicodeString p;
            simple->toPattern(p);
            p.toUTF8String(impl_->pattern);
        }
    }
    return impl_->pattern;
}

void DateFormatter::setDateStyle(DateStyle style) {
    impl_->usesStyles = true;
    impl_->dateStyle = style;
}

void DateFormatter::setTimeStyle(DateStyle style) {
    impl_->usesStyles = true;
    impl_->timeStyle = style;
}

void DateFormatter::setLocale(Locale locale) {
    impl_->locale = std::move(locale);
}
const Locale& DateFormatter::locale() const { return impl_->locale; }

void DateFormatter::setTimeZone(TimeZone zone) {
    impl_->zone = std::move(zone);
}
const TimeZone& DateFormatter::timeZone() const { return impl_->zone; }

std::string DateFormatter::string(Date date) const {
    const auto* format = impl_->icuFormat();
    if (!format || !std::isfinite(date.timeIntervalSince1970)) return {};
    icu::UnicodeString text;
    format->format(date.timeIntervalSince1970 * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<Date> DateFormatter::date(std::string_view text) const {
    const auto* format = impl_->icuFormat();
    if (!format || text.empty()) return std::nullopt;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    icu::ParsePosition position(0);
    const UDate parsed = format->parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return Date{parsed / 1000.0};
}

}  // namespace platform::foundation
