// norvanta-devbackend, as run.sh starts it, against requests no client of it sends: paths far
// longer than any it serves, with thread stacks smaller than usual (as some systems give), and
// no credentials needed to send them. It refuses them and lives on.
#include <gtest/gtest.h>

#include "devbackend/FakeBackend.hpp"
#include "e2e/AppSession.hpp"
#include "support/RawConnection.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND)

namespace {

using testsupport::statusOf;

TEST(DevBackendRequestsTest, PathsLongerThanAnyItServesAreRefusedBeforeTheyAreRoutedAndItLivesOn) {
    // 1 MB stacks: a match that recursed per character of the path would overflow one long
    // before the path reached the length the server library takes (8 KB).
    testsupport::ChildProcess backend("/usr/bin/prlimit", {"--stack=1048576", NORVANTA_DEVBACKEND, "--port", "0"});
    const std::string link = e2e::serviceLink(backend);
    ASSERT_FALSE(link.empty()) << backend.errorOutput();
    const int port = std::stoi(link.substr(link.rfind(':') + 1));
    auto get = [](const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"; };
    auto post = [](const std::string& path) {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
                                "Content-Length: 2\r\n\r\n{}";
    };
    const std::string endpoint = std::string("/") + devbackend::FakeBackend::kBasePath + "get_profile";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"a page", get("/help"), 200},
        {"an endpoint", post(endpoint), 200},
        {"a read of 257 characters", get("/" + std::string(256, 'a')), 414},
        {"a read of 8,000 characters", get("/" + std::string(7999, 'a')), 414},
        {"a post of 8,000 characters", post(endpoint + "/" + std::string(8000 - endpoint.size() - 1, 'a')), 414},
        {"the endpoint again", post(endpoint), 200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusOf(port, c.request), c.status) << c.what;
        ASSERT_FALSE(backend.wait(std::chrono::milliseconds(0)).has_value()) << "it died at " << c.what << ": " << backend.errorOutput();
    }
}

}  // namespace

#endif
