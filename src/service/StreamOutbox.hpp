#pragma once
// What one server-sent-event stream of the HTTP server (HttpServer.hpp) still has to send.
// Rules:
// - push() and close() are safe from any thread, also under other locks: they only queue and
//   wake the server's thread, which writes.
// - A chunk may carry a value's text (ValueText.hpp) between its own head and tail: the text
//   is shared with every other stream and reply that sends the same value, and the chunk goes
//   once the text is made (chunks keep their order).
// - A reader so far behind that more than `maxPendingBytes` wait, or that has anything waiting
//   while the server holds more than its budget for all clients (SendBudget.hpp), is cut off:
//   the stream ends and its client, which reconnects, starts again from the whole current
//   value. A single chunk larger than that still goes when nothing else waits, and a chunk
//   whose text is still being made does not count as waiting for the reader.
// - The end handler runs once, on the server's thread and outside every lock of this outbox,
//   when the stream has ended for whatever reason (its client went, close(), cut off, the
//   server stopped).
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/SendBudget.hpp"
#include "service/ValueText.hpp"

namespace service {

struct StreamChunk {
    std::string head;
    std::shared_ptr<ValueText> value;  // optional
    std::string tail;
    SendBudget::Lease lease;  // the head's and tail's bytes, while the server holds them
    std::size_t size() const { return head.size() + (value ? value->size() : 0) + tail.size(); }
};

class StreamOutbox : public std::enable_shared_from_this<StreamOutbox> {
public:
    explicit StreamOutbox(std::size_t maxPendingBytes = 16u << 20, std::optional<SendBudget> budget = std::nullopt)
        : maxPending_(maxPendingBytes), budget_(std::move(budget)) {}
    StreamOutbox(const StreamOutbox&) = delete;
    StreamOutbox& operator=(const StreamOutbox&) = delete;

    // Queues a chunk of the stream's text; false when the stream has ended or was cut off.
    bool push(std::string chunk);
    bool push(StreamChunk chunk);
    // Ends the stream once what is queued has gone.
    void close();
    // Whether the stream still runs (not closed, cut off or ended).
    bool open() const;
    // Set before the reply that carries the outbox is returned.
    void onEnd(std::function<void()> handler);

    // The server's side. attach() names how to wake its thread (called under this outbox's
    // lock); take() hands over the chunks ready to go and answers whether more may come;
    // finish() ends the stream and runs the end handler (once).
    void attach(std::function<void()> wake);
    bool take(std::deque<StreamChunk>& out);
    void finish();

private:
    void wakeLocked();
    // A value's text became ready.
    void readied();

    const std::size_t maxPending_;
    std::optional<SendBudget> budget_;  // a handle: counting through it changes no member
    mutable std::mutex mutex_;
    std::deque<StreamChunk> chunks_;
    std::size_t pending_ = 0;
    bool closed_ = false;
    bool ended_ = false;
    bool wakePending_ = false;
    std::function<void()> wake_;
    std::function<void()> onEnd_;
};

}  // namespace service
