/*
 * Keeps an on/off switch per account in the user defaults, under the bare account id, and answers
 * on when nothing usable is stored there. Reading through new DistanceWarning objects shows that
 * the value lives in the defaults and not in the object.
 */
#include "app/common/DistanceWarning.hpp"

#include <gtest/gtest.h>

#include "platform/foundation/UserDefaults.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::foundation::DefaultsValue;
using platform::foundation::UserDefaults;

namespace {

class DistanceWarningTest : public testsupport::Harness {};

TEST_F(DistanceWarningTest, EachAccountHasItsOwnSwitchThatStartsOn) {
    DistanceWarning warning;
    EXPECT_TRUE(warning.getIsValid("7"));

    warning.setvalidValue(false, "7");
    EXPECT_FALSE(DistanceWarning().getIsValid("7"));
    EXPECT_TRUE(DistanceWarning().getIsValid("12"));
    EXPECT_EQ(UserDefaults::standard().object("7"), std::optional<DefaultsValue>(false));

    warning.setvalidValue(true, "7");
    EXPECT_TRUE(DistanceWarning().getIsValid("7"));
    EXPECT_EQ(UserDefaults::standard().object("7"), std::optional<DefaultsValue>(true));
}

TEST_F(DistanceWarningTest, AnEntryThatIsNotABooleanReadsAsOn) {
    UserDefaults::standard().set("7", "no");
    EXPECT_TRUE(DistanceWarning().getIsValid("7"));
    // A stored number is read as a switch too: 0 is off, 5 is on.
    UserDefaults::standard().set("8", 0);
    EXPECT_FALSE(DistanceWarning().getIsValid("8"));
    UserDefaults::standard().set("9", 5);
    EXPECT_TRUE(DistanceWarning().getIsValid("9"));
}

}  // namespace
