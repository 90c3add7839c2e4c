// The event-stream client driven by main's loop: destroyed from inside its own callbacks, and
// destroyed on another thread with its loop gone before main turns.
#include <memory>
#include <thread>

#include "LoopbackStreams.hpp"
#include "platform/foundation/EventSource.hpp"
#include "platform/foundation/LoopCurl.hpp"
#include "support/Harness.hpp"

using namespace platform::foundation;

namespace {

class EventSourceTest : public testsupport::Harness {
protected:
    // A fixture member, so the server outlives the sources and loops that the test bodies create.
    testsupport::LoopbackStreams server_;
};

// What a source heard.
struct Heard {
    int opens = 0, events = 0, failures = 0;
    bool final = false;
};

// The handlers keep a reference to heard, so it must outlive the source that holds them; the tests
// declare it first for that reason.
EventSourceHandlers counting(Heard& heard) {
    EventSourceHandlers handlers;
    handlers.onOpen = [&heard] { ++heard.opens; };
    handlers.onEvent = [&heard](ServerSentEvent) { ++heard.events; };
    handlers.onFailure = [&heard](const EventSourceFailure& failure) {
        ++heard.failures;
        heard.final = failure.final;
    };
    return handlers;
}

TEST_F(EventSourceTest, ASourceDestroyedInsideItsOwnCallbackHearsNothingMoreAndItsLoopGoesOn) {
    enum class Where { open, event, failure };
    struct Case {
        const char* name;
        const char* path;
        Where where;
    };
    const Case cases[] = {
        {"in onOpen", "/stream", Where::open},
        {"in onEvent", "/stream", Where::event},
        {"in onFailure, final", "/gone", Where::failure},
        {"in onFailure, to be retried", "/down", Where::failure},
    };
    auto loop = std::make_shared<LoopCurl>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        std::unique_ptr<EventSource> source;
        int late = 0;  // callbacks after the source was destroyed
        // Wraps a handler to count calls that come after the source went and, if asked, to destroy
        // the source from inside the call. The reset comes last because it may destroy this very
        // closure, after which its captures must not be touched.
        auto watched = [&](auto handler, bool destroys) {
            return [&, handler, destroys](auto&&... args) {
                if (!source) ++late;
                handler(args...);
                if (destroys) source.reset();
            };
        };
        auto handlers = counting(heard);
        handlers.onOpen = watched(handlers.onOpen, c.where == Where::open);
        handlers.onEvent = watched(handlers.onEvent, c.where == Where::event);
        handlers.onFailure = watched(handlers.onFailure, c.where == Where::failure);
        // source stays null until the constructor has returned, so a callback made during
        // construction would count as late.
        source = std::make_unique<EventSource>(server_.link(c.path), std::move(handlers), 1 << 20, loop);
        runUntil([&] { return !source; }, 30);
        // Gives any callback still queued the chance to run and show up in late.
        runUntilIdle();
        EXPECT_EQ(late, 0);
        // Neither 404 nor 503 opens the stream, while the event case opens once before its event
        // arrives.
        EXPECT_EQ(heard.opens, c.where == Where::failure ? 0 : 1);
        // The server sends an event on every /stream, so zero in the onOpen case shows that
        // destroying the source held it back.
        EXPECT_EQ(heard.events, c.where == Where::event ? 1 : 0);
        EXPECT_EQ(heard.failures, c.where == Where::failure ? 1 : 0);

        // The loop still serves the next source.
        Heard next;
        EventSource after(server_.link("/stream"), counting(next), 1 << 20, loop);
        runUntil([&] { return next.events == 1; }, 30);
    }
}

// A source released on another thread ends on main; its loop may be destroyed on main before
// that: connected, waiting to reconnect, or made on another thread and not connected yet.
TEST_F(EventSourceTest, ASourceStoppedAfterItsLoopWentTouchesNothingOfIt) {
    enum class State { connected, waitingToReconnect, notConnectedYet };
    struct Case {
        const char* name;
        const char* path;
        State state;
    };
    const Case cases[] = {
        {"connected", "/stream", State::connected},
        {"waiting to reconnect", "/down", State::waitingToReconnect},
        {"made on another thread", "/stream", State::notConnectedYet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loop = std::make_shared<LoopCurl>();
        Heard heard;
        std::unique_ptr<EventSource> source;
        auto make = [&] { source = std::make_unique<EventSource>(server_.link(c.path), counting(heard), 1 << 20, loop); };
        if (c.state == State::notConnectedYet) {
            // Joined without turning main's loop, so what the source left for main to do is still
            // waiting.
            std::thread(make).join();
        } else {
            make();
            // One event means connected; one failure on /down means the source is now due to
            // retry.
            runUntil([&] { return heard.events + heard.failures > 0; }, 30);
        }
        // A copy to compare with later. For the source made on another thread it is all zeros, so
        // that one must never hear anything.
        const Heard before = heard;
        // The order matters: the release is finished on the other thread, then the test gives up
        // its hold on the loop, and only afterwards does main turn and run what the release left
        // for it.
        std::thread([&] { source.reset(); }).join();
        loop.reset();
        runUntilIdle();
        EXPECT_EQ(heard.events, before.events);
        EXPECT_EQ(heard.failures, before.failures);
    }
}

}  // namespace
