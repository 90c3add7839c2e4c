// The outbox of one event stream: what a slow reader may leave waiting is bounded, and the end
// of a stream is told once.
#include <gtest/gtest.h>

#include "service/StreamOutbox.hpp"

using service::StreamOutbox;

TEST(StreamOutboxTest, AReaderTooFarBehindIsCutOffAndItsEndIsToldOnce) {
    StreamOutbox outbox(100);
    int ended = 0;
    outbox.onEnd([&] { ++ended; });
    std::deque<std::string> taken;
    EXPECT_TRUE(outbox.push(std::string(150, 'a'))) << "one event larger than the bound goes when nothing waits";
    EXPECT_TRUE(outbox.take(taken));
    EXPECT_EQ(taken.size(), 1u);

    EXPECT_TRUE(outbox.push(std::string(60, 'b')));
    EXPECT_FALSE(outbox.push(std::string(60, 'c'))) << "120 bytes would wait: the reader is cut off";
    EXPECT_FALSE(outbox.open());
    EXPECT_FALSE(outbox.take(taken));
    EXPECT_TRUE(taken.empty()) << "what waited is dropped; the client starts afresh when it reconnects";
    EXPECT_FALSE(outbox.push("d"));

    EXPECT_EQ(ended, 0);
    outbox.finish();
    outbox.finish();
    EXPECT_EQ(ended, 1);
}
