/*
 * Builds each of the reminder picker's lists on its first call and hands out a reference to that
 * same static list afterwards.
 */
#include "app/notifications/TimeOptions.hpp"

#include "app/notifications/RepeatInterval.hpp"

namespace norvanta {

namespace {
// Both ends are included and numbers below 10 get a leading zero: from 9 to 10 gives "09", "10".
std::vector<std::string> twoDigits(int from, int to) {
    std::vector<std::string> out;
    for (int n = from; n <= to; ++n) out.push_back((n < 10 ? "0" : "") + std::to_string(n));
    return out;
}
}  // namespace

const std::vector<std::string>& TimeOptions::hours() {
    static const std::vector<std::string> list = twoDigits(1, 12);
    return list;
}

const std::vector<std::string>& TimeOptions::minutes() {
    static const std::vector<std::string> list = twoDigits(0, 59);
    return list;
}

// The texts after the first come from the raw value table, so RepeatIntervalFromRawValue can
// convert them back.
const std::vector<std::string>& TimeOptions::repeatIntervals() {
    // The picker's first choice is written "None", unlike the raw value "none".
    static const std::vector<std::string> list = {
        "None", std::string(rawValue(RepeatInterval::everyDay)), std::string(rawValue(RepeatInterval::everyWeek)),
        std::string(rawValue(RepeatInterval::everyMonth)), std::string(rawValue(RepeatInterval::everyYear))};
    return list;
}

const std::vector<std::string>& TimeOptions::amPm() {
    static const std::vector<std::string> list = {"am", "pm"};
    return list;
}

}  // namespace norvanta
