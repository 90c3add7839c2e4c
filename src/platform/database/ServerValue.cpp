/*
 * Builds the object {".sv": "timestamp"}, a marker for the server's time.
 */
#include "platform/database/ServerValue.hpp"

#include <nlohmann/json.hpp>

namespace platform::database {

nlohmann::json ServerValue::timestamp() { return nlohmann::json{{".sv", "timestamp"}}; }

}  // namespace platform::database
