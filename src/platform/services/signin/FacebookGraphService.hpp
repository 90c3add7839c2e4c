#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/services/signin/FacebookGraphReply.hpp"

namespace platform::services {

// A request as the service received it (the token itself is not kept).
struct FacebookGraphRecord {
    std::string graphPath;
    std::map<std::string, std::string> parameters;
    std::string httpMethod;
    bool hadToken = false;
};

// The service's side: answers and what was asked.
class FacebookGraphService {
public:
    // Answers the oldest request waiting for one, or, when none waits, is kept for the next.
    static void answer(FacebookGraphReply reply);
    static std::size_t waitingCount();
    static std::vector<FacebookGraphRecord> requests();
    static void reset();
};

}  // namespace platform::services
