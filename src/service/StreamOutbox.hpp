#pragma once
// What one server-sent-event stream of the HTTP server (HttpServer.hpp) still has to send.
// Rules:
// - push() and close() are safe from any thread, also under other locks: they only queue and
//   wake the server's thread, which writes.
// - A reader so far behind that more than `maxPendingBytes` wait is cut off: the stream ends
//   and its client, which reconnects, starts again from the whole current value. A single
//   chunk larger than that still goes when nothing else waits.
// - The end handler runs once, on the server's thread and outside every lock of this outbox,
//   when the stream has ended for whatever reason (its client went, close(), cut off, the
//   server stopped).
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace service {

class StreamOutbox {
public:
    explicit StreamOutbox(std::size_t maxPendingBytes = 16u << 20) : maxPending_(maxPendingBytes) {}
    StreamOutbox(const StreamOutbox&) = delete;
    StreamOutbox& operator=(const StreamOutbox&) = delete;

    // Queues a chunk of the stream's text; false when the stream has ended or was cut off.
    bool push(std::string chunk);
    // Ends the stream once what is queued has gone.
    void close();
    // Whether the stream still runs (not closed, cut off or ended).
    bool open() const;
    // Set before the reply that carries the outbox is returned.
    void onEnd(std::function<void()> handler);

    // The server's side. attach() names how to wake its thread (called under this outbox's
    // lock); take() hands over what waits and answers whether more may come; finish() ends
    // the stream and runs the end handler (once).
    void attach(std::function<void()> wake);
    bool take(std::deque<std::string>& out);
    void finish();

private:
    const std::size_t maxPending_;
    mutable std::mutex mutex_;
    std::deque<std::string> chunks_;
    std::size_t pending_ = 0;
    bool closed_ = false;
    bool ended_ = false;
    bool wakePending_ = false;
    std::function<void()> wake_;
    std::function<void()> onEnd_;
};

}  // namespace service
