/*
 * Turns hex texts into colours, and one cached reading of the main screen into measures and device
 * flags. A colour text passes through trimNonAlphanumeric and scanHex, and the number of
 * characters left decides how the scanned number is split into channels. The theme colours are
 * built this way on first use and then kept for the life of the program. The ScreenSize and
 * DeviceType answers all come from device(), which reads the screen once under a mutex, so they
 * agree with each other until the cached reading is reset.
 */
#include "app/common/Theme.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/ui/Font.hpp"
#include "platform/ui/Screen.hpp"

namespace norvanta {

using platform::ui::Color;

namespace {

// Trims code points that are not letters or digits (Unicode) from both ends.
std::string_view trimNonAlphanumeric(std::string_view s) {
    auto isAlnum = [](UChar32 c) { return u_isalnum(c) != 0; };
    std::int32_t begin = 0, length = static_cast<std::int32_t>(s.size());
    // The index moves by whole code points, never by single bytes, so a multi-byte letter is not
    // cut in two.
    while (begin < length) {
        std::int32_t i = begin;
        UChar32 c;
        U8_NEXT(s.data(), i, length, c);
        // The ICU macros give a negative value for ill-formed UTF-8, so broken bytes are trimmed
        // just as punctuation is. Breaking before begin moves keeps the letter or digit that was
        // found.
        if (c >= 0 && isAlnum(c)) break;
        begin = i;
    }
    std::int32_t end = length;
    // The backward pass stops at begin, so a text without letters or digits ends as an empty view
    // instead of running past its start.
    while (end > begin) {
        std::int32_t i = end;
        UChar32 c;
        U8_PREV(s.data(), begin, i, c);
        if (c >= 0 && isAlnum(c)) break;
        end = i;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The scanner's hexadecimal scan: an optional 0x, then hex digits up to the first other
// character; 0 when nothing reads. Overflow saturates as the scanner does.
std::uint32_t scanHex(std::string_view s) {
    std::size_t i = 0;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) i = 2;
    std::uint64_t n = 0;
    for (; i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])); ++i) {
        n = n * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(s[i]))
                                                    ? s[i] - '0'
                                                    : std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10);
        // Testing after each digit means n is at most 0xFFFFFFFF before the next step, so n * 16 +
        // 15 cannot overflow 64 bits. Nine digits such as "100000000" already return the ceiling.
        if (n > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(n);
}


}  // namespace

Color colorFromHexString(std::string_view hexString) {
    // The result is a view into the caller's text, which is enough because it is used only within
    // this call.
    std::string_view hex = trimNonAlphanumeric(hexString);
    std::uint32_t n = scanHex(hex);
    std::uint32_t a = 255, r = 0, g = 0, b = 0;
    // The length is needed beside the number because leading zeros vanish in the scan: "000" and
    // "000000" both scan to 0. Multiplying a single digit by 17 doubles it, 0xF becoming 0xFF, so
    // "#F80" gives 255, 136, 0. In "80FF0000" the first pair is the alpha: 0x80 is 128, about 0.5
    // after the division.
    switch (platform::ui::characterCount(hex)) {
        case 3: r = (n >> 8) * 17; g = ((n >> 4) & 0xF) * 17; b = (n & 0xF) * 17; break;
        case 6: r = n >> 16; g = (n >> 8) & 0xFF; b = n & 0xFF; break;
        case 8: a = n >> 24; r = (n >> 16) & 0xFF; g = (n >> 8) & 0xFF; b = n & 0xFF; break;
        default: break;
    }
    return Color::rgba(r / 255.0, g / 255.0, b / 255.0, a / 255.0);
}

// Defines one AppTheme accessor for each use. The function-local static is initialised once, even
// with several threads calling, and the returned reference stays valid afterwards.
#define NORVANTA_THEME_COLOR(name, hex)                  \
    const Color& AppTheme::name() {                      \
        static const Color color = colorFromHexString(hex); \
        return color;                                    \
    }
NORVANTA_THEME_COLOR(appHighlightColor, "#80A999")
NORVANTA_THEME_COLOR(lightGray, "#7A7A7C")
NORVANTA_THEME_COLOR(appGreenColor, "#6E958D")
NORVANTA_THEME_COLOR(appYellowColor, "#FBE074")
NORVANTA_THEME_COLOR(appOnlineColor, "#A8FF00")
NORVANTA_THEME_COLOR(favGreyColor, "#E6E6E6")
NORVANTA_THEME_COLOR(favWhiteColor, "#FFFFFF")
NORVANTA_THEME_COLOR(redColor, "#EB4848")
NORVANTA_THEME_COLOR(placeholderGrayColor, "#CBCBD0")
#undef NORVANTA_THEME_COLOR

std::string rawValue(TagColor color) {
    // The line after the switch is reached only by a value cast in from outside the three
    // enumerators.
    switch (color) {
        case TagColor::red: return "#FC3E38";
        case TagColor::green: return "#2CDC76";
        case TagColor::yellow: return "#F8C51C";
    }
    return "";
}

// The inverse of rawValue, found by comparing each colour's text. The match is exact and case
// counts, so "#fc3e38" finds nothing. A new colour has to join this list as well as the switch in
// rawValue, or it can be written but not read back.
std::optional<TagColor> tagColorFrom(std::string_view raw) {
    for (auto c : {TagColor::red, TagColor::green, TagColor::yellow})
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

namespace {
// The device as read at the first question about it; later changes of the screen are not seen.
struct DeviceReading {
    double width = 0;
    double height = 0;
    platform::ui::UserInterfaceIdiom idiom = platform::ui::UserInterfaceIdiom::phone;
};

// The mutex guards the reading; an empty optional means the screen has not been asked yet.
struct DeviceReadingCache {
    std::mutex mutex;
    std::optional<DeviceReading> reading;
};

// A local static is built at the first call, so the cache is ready even for a caller that runs
// during static initialisation.
DeviceReadingCache& deviceReadingCache() {
    static DeviceReadingCache cache;
    return cache;
}

// Returns a copy made under the lock, so callers use it without holding the mutex. The screen is
// read while the lock is held, and std::mutex is not recursive, so nothing reached from that read
// may ask for the device again.
DeviceReading device() {
    auto& cache = deviceReadingCache();
    std::lock_guard lock(cache.mutex);
    if (!cache.reading) {
        const auto& screen = platform::ui::Screen::main();
        cache.reading = DeviceReading{screen.bounds().width(), screen.bounds().height(), screen.idiom()};
    }
    return *cache.reading;
}

// The longer side does not depend on rotation: 320 by 568 and 568 by 320 both give 568.
double maxLength() { return std::max(device().width, device().height); }
bool phone() { return device().idiom == platform::ui::UserInterfaceIdiom::phone; }
bool pad() { return device().idiom == platform::ui::UserInterfaceIdiom::pad; }
}  // namespace

double ScreenSize::SCREEN_WIDTH() { return device().width; }
double ScreenSize::SCREEN_HEIGHT() { return device().height; }
double ScreenSize::SCREEN_MAX_LENGTH() { return maxLength(); }
double ScreenSize::SCREEN_MIN_LENGTH() { return std::min(device().width, device().height); }

void ScreenSize::forgetFirstReadForTesting() {
    auto& cache = deviceReadingCache();
    std::lock_guard lock(cache.mutex);
    // Width, height and idiom are dropped together, so the next reading never mixes old and new
    // values.
    cache.reading.reset();
}

// The phone classes do not overlap and leave gaps: a phone with a longer side of 812 answers false
// to all four. The equality tests rely on the screen reporting whole points, which a double holds
// exactly.
bool DeviceType::IS_IPHONE_4_OR_LESS() { return phone() && maxLength() < 568.0; }
bool DeviceType::IS_IPHONE_5() { return phone() && maxLength() == 568.0; }
bool DeviceType::IS_IPHONE_6() { return phone() && maxLength() == 667.0; }
bool DeviceType::IS_IPHONE_6P() { return phone() && maxLength() == 736.0; }
bool DeviceType::IS_IPAD() { return pad() && maxLength() == 1024.0; }

}  // namespace norvanta
