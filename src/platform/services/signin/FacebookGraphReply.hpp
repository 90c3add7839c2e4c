#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace platform::services {

// One answer of the Graph service.
struct FacebookGraphReply {
    enum class Kind { dictionary, noDictionary, error };
    Kind kind = Kind::noDictionary;
    nlohmann::json dictionary;  // Kind::dictionary
    std::string errorDescription;  // Kind::error

    static FacebookGraphReply profile(nlohmann::json dictionary);
    static FacebookGraphReply empty();
    static FacebookGraphReply failed(std::string description);
};

}  // namespace platform::services
