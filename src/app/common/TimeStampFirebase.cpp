/*
 * Chains unixTimeStamp into unixToLocal for the outgoing text, and parses incoming text with a
 * formatter made afresh from kLocalTimePattern for each call.
 */
#include "app/common/TimeStampFirebase.hpp"

#include "app/common/DateTime.hpp"
#include "platform/foundation/DateFormatter.hpp"

namespace norvanta {

std::string TimeStampFirebase::timeStampForMessage() const { return unixToLocal(unixTimeStamp()); }

std::optional<platform::foundation::Date> TimeStampFirebase::date(const std::string& localTime) const {
    return platform::foundation::DateFormatter(kLocalTimePattern).date(localTime);
}

}  // namespace norvanta
