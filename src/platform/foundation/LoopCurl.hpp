#pragma once
// HTTP transfers driven by the main run loop (libcurl's multi interface). Rules:
// - Everything happens on the main run loop's thread: add(), remove(), after(), and every
//   callback (the transfers' own libcurl callbacks, `done`, timers). The loop waits on the
//   transfers' sockets as descriptor sources, and on a timerfd for libcurl's time-outs and
//   after(): a request leaves inside add(), and its reply is read on main when it comes,
//   without a hand-off to another thread.
// - Time here is real time, also when a test runs the loop on a manual clock: the network
//   does not wait for advance().
// - `done` runs exactly once for a transfer added and not removed: when it ended, after libcurl
//   let go of it, or with an error (CURLE_FAILED_INIT, CURLE_OUT_OF_MEMORY) when libcurl refused
//   the handle (one it already has, in this loop or another); it may run before add() returns.
//   Never for one removed.
// - add() and remove() may be called from inside a transfer's libcurl callback, where libcurl
//   takes and lets go of no handle: an added transfer then starts, and a removed handle leaves,
//   once libcurl returns; `release` (which may own what the callbacks use) runs then.
// - drive() moves the transfers for a caller that keeps the loop busy (a flush when the app
//   quits): it runs the descriptor sources only, not the work posted to the loop.
// - libcurl is set up where the URL sessions' is (URLSession::setUpLibrary): a process that
//   defers that (its first screen first) has loops that are not ready() until then. Nothing
//   is handed to libcurl before: what wants to start a transfer waits with afterSetUp(), and
//   drive() (someone is waiting) sets the library up.
// - Destroying it (on main, never from inside its own callbacks) ends every transfer without
//   calling `done` and lets go of the handles, so their owners may free them after; timers and
//   tasks not yet run are dropped. What may outlive it (a stream's end posted from another
//   thread) holds it weakly (EventSource.hpp): its owner keeps it in a shared_ptr, and nobody
//   else holds it beyond a call on main, so the owner's reset destroys it there and then.
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::foundation {

class LoopCurl {
public:
    LoopCurl();
    ~LoopCurl();
    LoopCurl(const LoopCurl&) = delete;
    LoopCurl& operator=(const LoopCurl&) = delete;

    using Done = std::function<void(CURLcode)>;
    // Whether libcurl is set up for it: add() only then.
    bool ready() const;
    // Runs `task` on main once libcurl is set up: at once, here, when ready() (0 then);
    // otherwise the id is for cancel(). Tasks run in the order they were given.
    std::uint64_t afterSetUp(std::function<void()> task);
    // Starts the transfer now (what can be sent at once is sent before this returns); from
    // inside a libcurl callback, once libcurl returns.
    void add(CURL* easy, Done done);
    // Ends the transfer; `release` runs once the handle is out of libcurl's hands.
    void remove(CURL* easy, std::function<void()> release = {});
    // Runs `task` on main after `seconds` of real time; the id is for cancel().
    std::uint64_t after(double seconds, std::function<void()> task);
    void cancel(std::uint64_t id);  // a timer's or a set-up task's
    // Waits up to `seconds` for the transfers' sockets or time-outs and serves them; sets
    // libcurl up first when it is not.
    void drive(double seconds);

    struct State;

private:
    std::shared_ptr<State> state_;  // shared: a set-up made on another thread reaches it weakly
};

}  // namespace platform::foundation
