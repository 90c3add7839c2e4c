// norvanta-devbackend as a user starts it: its help, the options it refuses, the link it prints
// for norvanta --backend, one back end per data folder, and why a port cannot be had.
#include <gtest/gtest.h>

#include "e2e/AppSession.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_DEVBACKEND)

using testsupport::ChildProcess;
using testsupport::TempFolder;

TEST(DevBackendProgram, HelpExplainsEachOptionAndABadValueIsRefusedWithItsReason) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> said;  // on standard output for --help, else on standard error
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, {"--port N", "--host ADDRESS", "--data FOLDER", "--sample-owners LAT,LON", "--help", "norvanta --backend"}},
        {{"--port", "abc"}, 2, {"--port takes a number from 0 to 65535, not \"abc\""}},
        {{"--port", "65536"}, 2, {"--port takes a number from 0 to 65535"}},
        {{"--sample-owners", "91,13"}, 2, {"--sample-owners takes LAT,LON"}},
        {{"--sample-owners", "52.5"}, 2, {"--sample-owners takes LAT,LON"}},
        {{"--data"}, 2, {"--data needs a value"}},
        {{"--verbose", "1"}, 2, {"unknown option --verbose"}},
        // An unknown option last on the line is unknown, not one that lacks its value.
        {{"--frob"}, 2, {"unknown option --frob"}},
        {{"--port", "0", "frob"}, 2, {"\"frob\" is no option"}},
    };
    for (const auto& c : cases) {
        ChildProcess program(NORVANTA_DEVBACKEND, c.arguments);
        EXPECT_EQ(program.wait(), c.status) << c.arguments[0];
        std::string out;
        while (auto line = program.readLine(std::chrono::seconds(5))) out += *line + "\n";
        const std::string& text = c.status == 0 ? out : program.errorOutput();
        for (const auto& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << part << " in:\n" << text;
    }
}

TEST(DevBackendProgram, PrintsTheLinkNorvantaTakesAndKeepsItsFolderAndPortToItself) {
    TempFolder folder;
    ChildProcess first(NORVANTA_DEVBACKEND, {"--port", "0", "--data", folder.path().string()});
    const std::string link = e2e::serviceLink(first);
    ASSERT_EQ(link.rfind("http://127.0.0.1:", 0), 0u) << first.errorOutput();
    ASSERT_TRUE(link.ends_with("/")) << link;
    // The link norvanta --backend takes is the server's own: the application adds the paths.
    EXPECT_EQ(first.output().back(), "Norvanta development back end on " + link + " (norvanta --backend " + link + ")");

    ChildProcess second(NORVANTA_DEVBACKEND, {"--port", "0", "--data", folder.path().string()});
    EXPECT_EQ(second.wait(std::chrono::seconds(60)), 1);
    EXPECT_NE(second.errorOutput().find("cannot be used: it is in use by another norvanta-devbackend (process " +
                                        std::to_string(first.pid()) + ")"),
              std::string::npos)
        << second.errorOutput();

    // Its port in use: the system's reason is said.
    const std::string port = link.substr(link.rfind(':') + 1, link.size() - link.rfind(':') - 2);
    ChildProcess third(NORVANTA_DEVBACKEND, {"--port", port});
    EXPECT_EQ(third.wait(std::chrono::seconds(60)), 1);
    EXPECT_NE(third.errorOutput().find("norvanta-devbackend: cannot listen on 127.0.0.1:" + port + ": Address already in use\n"),
              std::string::npos)
        << third.errorOutput();
}

#endif
