#pragma once
// A server-sent-events client (libcurl): one long-lived GET that reads "event:", "data:" and
// "id:" fields and hands each complete event over. Rules:
// - It connects on construction and reconnects by itself after a failure or an ended stream
//   (waiting 0.1 s, doubling up to 2 s; real time), until it is destroyed; `onOpen` runs on each
//   connection that answered 200.
// - An answer other than 200 below 500 is final: `onFailure` hears it and no reconnect follows.
//   Transport failures, 5xx answers and events larger than `maxEventBytes` end the connection
//   and are retried (`onFailure` hears each one too).
// - Every callback runs on the source's own thread, one at a time, in the order read; never
//   after the destructor has returned. The destructor does not wait for the network. On its
//   own thread (made without a LoopCurl) it is not destroyed from inside its callbacks.
// - Made with a LoopCurl, the source has no thread: it connects, reads and calls back on main
//   (LoopCurl.hpp), its waits between connections in real time; it may be destroyed from
//   inside its own callbacks there. Made or destroyed on another thread, it starts or ends
//   when main next turns (it connects once the LoopCurl is ready): a callback may then still
//   run on main after the destructor returned, so the handlers hold (weakly) what they use.
//   It holds the LoopCurl weakly, so either may go first: a LoopCurl destroyed first has ended
//   the connection (no callback follows), and the source's start or end, even one posted to
//   main before, finds it gone and touches nothing of it.
// - An event is handed over as a value the handler may keep (its data is not copied).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ServerSentEventParser.hpp"

namespace platform::foundation {

struct EventSourceFailure {
    int statusCode = 0;  // 0 for a transport failure
    std::string message;
    bool final = false;  // no reconnect follows
};

struct EventSourceHandlers {
    std::function<void()> onOpen;
    std::function<void(ServerSentEvent)> onEvent;
    std::function<void(const EventSourceFailure&)> onFailure;
};

class LoopCurl;

class EventSource {
public:
    EventSource(std::string url, EventSourceHandlers handlers, std::size_t maxEventBytes = 64u << 20);
    EventSource(std::string url, EventSourceHandlers handlers, std::size_t maxEventBytes, std::weak_ptr<LoopCurl> loop);
    ~EventSource();
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    const std::string& url() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::foundation
