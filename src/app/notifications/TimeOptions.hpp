#pragma once
// The fixed choices a reminder picker offers: hours "01"..."12", minutes "00"..."59", the
// repeat texts and "am"/"pm". Built once, on first use; never change.
#include <string>
#include <vector>

namespace norvanta {

class TimeOptions {
public:
    static const std::vector<std::string>& hours();
    static const std::vector<std::string>& minutes();
    // "None", "Every day", "Every week", "Every month", "Every year".
    static const std::vector<std::string>& repeatIntervals();
    static const std::vector<std::string>& amPm();
};

}  // namespace norvanta
