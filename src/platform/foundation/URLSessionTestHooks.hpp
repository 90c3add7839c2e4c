#pragma once
// Test hooks of the URL sessions, apart from their API.
#include <atomic>

namespace platform::foundation {

class URLSessionTestHooks {
public:
    // A server running in this process (the tests' fake back end) adds to this, with release
    // order, once it has answered a request and before the answer goes out; a session reads
    // it, with acquire order, when a reply has arrived. The socket already orders the two,
    // but the thread sanitizer cannot see through it: this shows it what the server did
    // before answering (read a test's fixture) happens before what the caller does after.
    static std::atomic<unsigned>& loopbackHandOff();
};

}  // namespace platform::foundation
