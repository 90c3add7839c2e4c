// Transfers driven by main's loop: each completes once, or never when removed; an add libcurl
// refuses, or that comes from inside one of libcurl's callbacks, still completes once; a loop
// destroyed with transfers pending calls nothing and lets go of them.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "LoopbackStreams.hpp"
#include "platform/foundation/LoopCurl.hpp"
#include "support/Harness.hpp"

using namespace platform::foundation;

namespace {

// One GET and what became of it.
struct Transfer {
    CURL* easy = nullptr;
    std::string body;
    std::function<void()> onData;  // runs inside libcurl's write callback
    int completions = 0;
    CURLcode result = CURLE_OK;

    explicit Transfer(const std::string& link) : easy(curl_easy_init()) {
        curl_easy_setopt(easy, CURLOPT_URL, link.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
            auto* self = static_cast<Transfer*>(user);
            self->body.append(data, size * count);
            if (self->onData) self->onData();
            return size * count;
        });
    }
    ~Transfer() { curl_easy_cleanup(easy); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    LoopCurl::Done done() {
        return [this](CURLcode code) {
            ++completions;
            result = code;
        };
    }
};

class LoopCurlTest : public testsupport::Harness {
protected:
    testsupport::LoopbackStreams server_;
};

TEST_F(LoopCurlTest, TransfersCompleteOnceAndARemovedOneNever) {
    LoopCurl loop;
    Transfer text(server_.link("/text")), silent(server_.link("/silent"));
    bool timerRan = false, cancelledRan = false;
    loop.add(text.easy, text.done());
    loop.add(silent.easy, silent.done());
    loop.after(0.01, [&] { timerRan = true; });
    loop.cancel(loop.after(0.01, [&] { cancelledRan = true; }));
    runUntil([&] { return text.completions == 1 && timerRan && !silent.body.empty(); }, 30);
    EXPECT_EQ(text.result, CURLE_OK);
    EXPECT_EQ(text.body, "hello");

    int released = 0;
    loop.remove(silent.easy, [&] { ++released; });
    EXPECT_EQ(released, 1) << "let go at once outside libcurl's callbacks";

    // A handle libcurl already has is refused: that add completes once, with an error, and
    // the transfer it already had goes on.
    loop.add(text.easy, text.done());
    Transfer again(server_.link("/silent"));
    loop.add(again.easy, again.done());
    int refusals = 0;
    loop.add(again.easy, [&](CURLcode code) {
        ++refusals;
        EXPECT_NE(code, CURLE_OK);
    });
    runUntil([&] { return text.completions == 2 && refusals == 1; }, 30);
    runUntilIdle();
    EXPECT_EQ(text.completions, 2);
    EXPECT_EQ(silent.completions, 0);
    EXPECT_EQ(again.completions, 0);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(cancelledRan);
    loop.remove(again.easy);
}

TEST_F(LoopCurlTest, AnAddFromInsideALibcurlCallbackGoesOutOnceLibcurlReturns) {
    LoopCurl loop;
    Transfer first(server_.link("/text")), second(server_.link("/text")), third(server_.link("/silent"));
    int released = 0;
    bool releasedInside = false;
    loop.add(third.easy, third.done());
    first.onData = [&, added = false]() mutable {
        if (std::exchange(added, true)) return;
        loop.add(second.easy, second.done());
        loop.remove(third.easy, [&] { ++released; });
        releasedInside = released > 0;
    };
    loop.add(first.easy, first.done());
    runUntil([&] { return first.completions == 1 && second.completions == 1; }, 30);
    runUntilIdle();
    EXPECT_EQ(first.completions, 1);
    EXPECT_EQ(second.completions, 1);
    EXPECT_EQ(second.result, CURLE_OK);
    EXPECT_EQ(second.body, "hello");
    EXPECT_EQ(third.completions, 0);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(releasedInside) << "a handle removed inside a callback is let go once libcurl returns";
}

TEST_F(LoopCurlTest, ALoopDestroyedWithTransfersPendingCallsNothingAndLetsGoOfThem) {
    Transfer text(server_.link("/text")), silent(server_.link("/silent"));
    bool timerRan = false;
    {
        LoopCurl loop;
        loop.add(silent.easy, silent.done());
        runUntil([&] { return !silent.body.empty(); }, 30);  // under way
        loop.add(text.easy, text.done());
        loop.after(0, [&] { timerRan = true; });
    }
    runUntilIdle();
    EXPECT_EQ(text.completions + silent.completions, 0);
    EXPECT_FALSE(timerRan);

    // The handles are free again: another loop takes them.
    LoopCurl next;
    next.add(text.easy, text.done());
    runUntil([&] { return text.completions == 1; }, 30);
    EXPECT_EQ(text.result, CURLE_OK);
}

}  // namespace
