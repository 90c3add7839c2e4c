#pragma once
// Local time texts for chat records: now as a local time text, and a local time text back
// to a date.
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"

namespace norvanta {

class TimeStampFirebase {
public:
    // Now, as unixToLocal writes it.
    std::string timeStampForMessage() const;
    // Absent when the text is not a local time text.
    std::optional<platform::foundation::Date> date(const std::string& localTime) const;
};

}  // namespace norvanta
