#pragma once
// Values the server fills in when it applies a write.
#include <nlohmann/json_fwd.hpp>

namespace platform::database {

struct ServerValue {
    // The server's current time in milliseconds since 1970, once written.
    static nlohmann::json timestamp();
};

}  // namespace platform::database
