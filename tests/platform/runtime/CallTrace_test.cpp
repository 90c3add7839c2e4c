/*
 * Checks that traced calls are recorded only while a capture is alive, with nested captures
 * diverting them to the innermost one.
 */
#include <gtest/gtest.h>

#include "platform/runtime/CallTrace.hpp"

using namespace platform::runtime;

TEST(CallTrace, KeepsCallsOnlyWhileCapturedInnermostFirst) {
    traceCall("before");
    CallTraceCapture outer;
    traceCall("a.one");
    {
        CallTraceCapture inner;
        traceCall("b.two");
        EXPECT_EQ(inner.calls(), std::vector<std::string>{"b.two"});
    }
    traceCall("a.three");
    traceCall("c.four");
    EXPECT_EQ(outer.calls(), (std::vector<std::string>{"a.one", "a.three", "c.four"}));
    // Either prefix may match: a.t picks a.three but not a.one.
    EXPECT_EQ(outer.callsStartingWith({"c.", "a.t"}), (std::vector<std::string>{"a.three", "c.four"}));
    EXPECT_EQ(outer.count("a.one"), 1u);
}
