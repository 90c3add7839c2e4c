/*
 * Turns a distance text into a whole number in two steps: commas are first resolved to grouping or
 * to a decimal point, then the entire text must parse as one number.
 */
#include "app/discovery/PartnerDistance.hpp"

#include <charconv>
#include <cmath>
#include <regex>

namespace norvanta {

namespace {
// Digits grouped by commas in threes, with an optional decimal part.
const std::regex& grouped() {
    // Built once on first use, as compiling a regex is costly.
    static const std::regex pattern(R"([+-]?\d{1,3}(,\d{3})+(\.\d*)?)");
    return pattern;
}
}  // namespace

std::optional<long> wholeKilometres(const std::string& distance) {
    std::string text = distance;
    const auto commas = std::count(text.begin(), text.end(), ',');
    if (commas > 0) {
        if (std::regex_match(text, grouped()))
            text.erase(std::remove(text.begin(), text.end(), ','), text.end());
        else if (commas == 1 && text.find('.') == std::string::npos)
            text[text.find(',')] = '.';
        else
            return std::nullopt;
    }
    // from_chars accepts a leading minus but not a plus.
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    float value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    // Casting a float beyond the range of long is undefined, so values near the 64-bit limit are
    // refused first.
    if (std::fabs(value) >= 9.0e18f) return std::nullopt;
    return static_cast<long>(std::trunc(value));
}

}  // namespace norvanta
