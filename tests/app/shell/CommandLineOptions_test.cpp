/*
 * Checks how the argument list becomes options, or an error text when an argument is bad. The
 * parser returns a result holding either the options or a message, and the coordinate helper is
 * also tested directly for its limits.
 */
#include <gtest/gtest.h>

#include "app/shell/CommandLineOptions.hpp"

using norvanta::CommandLineOptions;

TEST(CommandLineOptions, ReadsEveryOptionInBothForms) {
    // Values are given both as a separate argument and after an equals sign. The setting is split
    // at its first equals sign only, so "oneSignalID=a=b" gives the key oneSignalID and the value
    // "a=b".
    auto r = CommandLineOptions::parse({"--data", "/tmp/d", "--json", "--log", "--backend=http://127.0.0.1:9/api/",
                                        "--website", "http://w/", "--set", "oneSignalID=a=b", "--location",
                                        "52.5,13.4", "--location-services=off", "--location-permission", "deny",
                                        "--push-permission", "allow"});
    ASSERT_TRUE(r.options) << r.error;
    const auto& o = *r.options;
    EXPECT_EQ(o.dataFolder, "/tmp/d");
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.showLog);
    // The backend and website options end up in the same list as --set, in the order they were
    // given.
    EXPECT_EQ(o.settings, (std::vector<std::pair<std::string, std::string>>{
                              {"backendBaseLink", "http://127.0.0.1:9/api/"},
                              {"webSiteLink", "http://w/"},
                              {"oneSignalID", "a=b"}}));
    ASSERT_TRUE(o.location);
    EXPECT_DOUBLE_EQ(o.location->first, 52.5);
    // Off and deny are stored as an explicit false.
    EXPECT_EQ(o.locationServices, false);
    EXPECT_EQ(o.locationPermission, false);
    EXPECT_EQ(o.pushPermission, true);
    EXPECT_FALSE(o.help);
}

TEST(CommandLineOptions, BadInputGetsAMessageNamingTheProblem) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Covers unknown names, missing or unwanted values, an empty key and bad coordinates. "nan"
    // must be turned down as not a number, since a range comparison with NaN is false on both
    // sides.
    for (const Case& c : {Case{{"--frobnicate"}, "unknown option \"--frobnicate\""},
                          Case{{"extra"}, "unknown option \"extra\""},
                          Case{{"--data"}, "--data needs a folder"},
                          Case{{"--set", "novalue"}, "--set needs KEY=VALUE"},
                          Case{{"--set", "=x"}, "--set needs KEY=VALUE"},
                          Case{{"--json=yes"}, "--json takes no value"},
                          Case{{"--location", "91,0"}, "--location: the latitude 91 is out of range (-90 to 90)"},
                          Case{{"--location", "0,-180.5"}, "--location: the longitude -180.5 is out of range (-180 to 180)"},
                          Case{{"--location", "nan,0"}, "--location: the latitude \"nan\" is not a number of degrees"},
                          Case{{"--location", "52.5"}, "--location needs LAT,LON"},
                          Case{{"--location-services", "maybe"}, "takes on or off"},
                          Case{{"--push-permission"}, "takes allow or deny"}}) {
        auto r = CommandLineOptions::parse(c.args);
        EXPECT_FALSE(r.options) << c.args[0];
        // Looks for a part of the message, so the last two cases can leave out the option's name.
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
}

TEST(CommandLineOptions, CoordinatesMustBeFiniteAndInRange) {
    // Both limits belong to the range.
    EXPECT_TRUE(norvanta::parseCoordinate("-90", "180"));
    EXPECT_FALSE(norvanta::parseCoordinate("-90.1", "0"));
    EXPECT_FALSE(norvanta::parseCoordinate("0", "181"));
    // Too large for a double, so it has no finite value.
    EXPECT_FALSE(norvanta::parseCoordinate("1e999", "0"));
    // The whole text must be a number; a numeric start is not enough.
    EXPECT_FALSE(norvanta::parseCoordinate("12abc", "0"));
    EXPECT_FALSE(norvanta::parseCoordinate("", "0"));
}
