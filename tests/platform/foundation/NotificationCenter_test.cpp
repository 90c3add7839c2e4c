/*
 * Checks that a post reaches only the observers registered under its name whose tokens are still
 * held, and that a token may outlive its center.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Notification.hpp"
#include "platform/foundation/NotificationCenter.hpp"

using namespace platform::foundation;

TEST(NotificationCenter, DeliversToLiveObserversOnlyAndTolerantOfSelfRemoval) {
    NotificationCenter center;
    std::vector<std::string> trace;
    // Declared before the first observer, whose callback captures it by reference, and filled in
    // afterwards.
    ObserverToken second;
    auto first = center.addObserver("distanceFire", [&](const Notification& n) {
        // A post without userInfo gives the bare "first:" expected at the end.
        trace.push_back("first:" + (n.userInfo.is_object() ? n.userInfo.value("km", std::string()) : std::string()));
        second.reset();  // an observer may remove another while a post is running
    });
    second = center.addObserver("distanceFire", [&](const Notification&) { trace.push_back("second"); });
    auto other = center.addObserver("other", [&](const Notification&) { trace.push_back("other"); });
    center.post("distanceFire", {{"km", "21"}});
    EXPECT_EQ(trace, (std::vector<std::string>{"first:21"}));
    {
        auto scoped = center.addObserver("distanceFire", [&](const Notification&) { trace.push_back("scoped"); });
        // The first observer and the scoped one; "second" was removed during the post.
        EXPECT_EQ(center.observerCount("distanceFire"), 2u);
    }
    EXPECT_EQ(center.observerCount("distanceFire"), 1u);
    // Moving the token must carry the registration along, so the next post still arrives.
    ObserverToken moved = std::move(first);
    center.post("distanceFire");
    EXPECT_EQ(trace.back(), "first:");
}

TEST(NotificationCenter, TokensOutlivingTheirCenterAreHarmless) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("x", [](const Notification&) {});
    }
    // Must not reach into the center, which is already destroyed.
    token.reset();
    SUCCEED();
}
