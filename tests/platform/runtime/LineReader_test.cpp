/*
 * Feeds a LineReader through a real pipe and runs the harness loop until its callbacks arrive,
 * covering line splitting, the length cap, the single end callback and stopping while the write
 * end is open.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/runtime/LineReader.hpp"
#include "support/Harness.hpp"

using platform::runtime::LineReader;

namespace {
class LineReaderTest : public testsupport::Harness {
protected:
    LineReaderTest() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~LineReaderTest() override {
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    void write(const std::string& text) { ASSERT_EQ(::write(fds[1], text.data(), text.size()), (ssize_t)text.size()); }
    int fds[2] = {-1, -1};
};
}  // namespace

TEST_F(LineReaderTest, HandsLinesToTheMainQueueInOrderThenTheEndOnce) {
    std::vector<std::string> lines;
    int ends = 0;
    LineReader reader(fds[0], [&](std::string line) { lines.push_back(line); }, [&] { ++ends; }, 8);
    write("tap btnLogin\r\nback\n\n");
    write("0123456789abc\nlast without newline");
    ::close(fds[1]);
    // Keeps the destructor from closing this descriptor number a second time.
    fds[1] = -1;
    runUntil([&] { return ends == 1; });
    // With a cap of 8, 0123456789abc arrives as 01234567 and its tail is dropped, not handed on as
    // another line.
    EXPECT_EQ(lines, (std::vector<std::string>{"tap btnL", "back", "", "01234567", "last wit"}));
    // Gives a wrongly repeated end callback the chance to show up.
    runUntilIdle();
    EXPECT_EQ(ends, 1);
}

TEST_F(LineReaderTest, StopsWhileWaitingForInputAndDropsWhatCameLate) {
    int calls = 0;
    {
        LineReader reader(fds[0], [&](std::string) { ++calls; }, [&] { ++calls; });
        write("early\n");
        runUntil([&] { return calls == 1; });
        reader.stop();  // the input stays open: stop must not wait for it
        write("late\n");
    }
    runUntilIdle();
    EXPECT_EQ(calls, 1);
}
