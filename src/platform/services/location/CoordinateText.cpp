/*
 * Turns two typed texts into a coordinate, checking the latitude first and the longitude second.
 * It stops at the first problem, so the person reads one message even when both texts are wrong.
 */
#include "platform/services/location/CoordinateText.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace platform::services {

namespace {

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the end of the text, so "52.5x" is refused although strtod reads
    // 52.5 from it. errno catches an overflow such as "1e999", and isfinite the "nan" and "inf"
    // that strtod accepts.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Empty when the text is a number within ±limit degrees.
std::string problemOf(const char* what, const std::string& text, double limit, std::optional<double>& value) {
    value = parseNumber(text);
    const std::string limitText = std::to_string(static_cast<int>(limit));
    if (!value) return std::string("the ") + what + " \"" + text + "\" is not a number of degrees";
    if (std::fabs(*value) > limit)
        return std::string("the ") + what + " " + text + " is out of range (-" + limitText + " to " + limitText + ")";
    return {};
}

}  // namespace

CoordinateText CoordinateText::parse(const std::string& latitude, const std::string& longitude) {
    std::optional<double> lat, lon;
    if (auto problem = problemOf("latitude", latitude, 90, lat); !problem.empty()) return {std::nullopt, problem};
    if (auto problem = problemOf("longitude", longitude, 180, lon); !problem.empty()) return {std::nullopt, problem};
    return {LocationCoordinate2D{*lat, *lon}, {}};
}

}  // namespace platform::services
