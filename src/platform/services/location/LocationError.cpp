/*
 * Builds an error whose text carries the raw code: denied gives code 1 and "error 1" in the
 * description.
 */
#include "platform/services/location/LocationError.hpp"

namespace platform::services {

LocationError LocationError::make(LocationErrorCode code) {
    int raw = static_cast<int>(code);
    return {raw, "The operation couldn\u2019t be completed. (kCLErrorDomain error " + std::to_string(raw) + ".)"};
}

}  // namespace platform::services
