#pragma once
// How a network stream's events are taken on main (internal to the stand-in): in the order
// read, while a value of many children is told in steps. Each step of a long value is a task
// of its own on the main queue, behind the events the step before handed over: other work on
// main runs between the steps, and no more than one step's events wait there as trees (a long
// conversation never waits on the main queue whole). Events that come meanwhile wait as text
// until the value is whole. An event long enough to check elsewhere holds the later ones the
// same way. A stream being closed tells nothing more.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

#include "platform/foundation/ServerSentEventParser.hpp"

namespace platform::database::detail {

class StreamFeed : public std::enable_shared_from_this<StreamFeed> {
public:
    using Handler = std::function<void(foundation::ServerSentEvent, StreamFeed&)>;
    // Tells the next step of a value; true while more remain.
    using Step = std::function<bool()>;

    explicit StreamFeed(Handler handler) : handler_(std::move(handler)) {}

    // Main: hands `event` to the handler now, or once the value being told is whole.
    void take(foundation::ServerSentEvent event);
    // Main, from the handler: the value goes on with `step`, after what main has waiting now.
    void continueWith(Step step);
    // Main, from the handler: the event is being made ready elsewhere; later ones wait until
    // proceed() tells it (on main).
    void hold() { held_ = true; }
    void proceed(const std::function<void()>& tell);
    // Any thread: the stream is going.
    void close() { closing_ = true; }
    bool closing() const { return closing_; }

private:
    void resume();
    void drain();

    Handler handler_;
    Step step_;                                   // main only
    bool held_ = false;                           // main only
    std::deque<foundation::ServerSentEvent> waiting_;  // main only
    std::atomic<bool> closing_{false};
};

}  // namespace platform::database::detail
