#pragma once
// This client's own writes at one observed location that the service has not shown there yet
// (internal to the network transport), and what they make of the service's copy: the local
// view is the service's view with these writes applied on top, in the order made, so that a
// write is seen here at once, before the service has it. A write stays until the service has
// answered it and the location's stream has passed it, or until the service refused it:
// - A service that numbers its writes gives each stream event the count it has reached: a
//   write its service numbered goes once its answer has come and the stream has passed its
//   number (an event or keep-alive of that id or a later one), whichever comes last, and on
//   nothing else: what the stream shows of its value is no sign. The service sends no event
//   for a write that changed nothing; such a write holds the value the service holds, and the
//   next event or keep-alive passes it, so its echo never hides a later value there.
// - A write of a service that numbers nothing goes once answered when the stream has shown it
//   (its value seen in the service's copy since it was made; whatever the stream shows after)
//   or a keep-alive came after its answer.
// Not thread-safe: its owner locks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/database/DatabasePath.hpp"
#include "platform/database/StreamMirror.hpp"

namespace platform::database::detail {

// The children of a location whose local value a change may have changed.
struct TouchedKeys {
    bool all = false;  // the whole location
    std::vector<std::string> keys;
    bool empty() const { return !all && keys.empty(); }
    // A write at `relative` below the location (empty: the location itself).
    void add(const Path& relative);
    void merge(const TouchedKeys& other);
};

class LocalOverlay {
public:
    struct Write {
        std::uint64_t id = 0;
        Path relative;  // below the location; empty when the write covers the whole location
        // What it leaves there, server values resolved here, as JSON text ("null": nothing):
        // a view into the write's own text, which every location it touches shares.
        JsonText value;
        // The same as sent, a server value still unresolved: what the stream will show.
        JsonText written;
        bool confirmed = false;  // the service took it
        std::uint64_t number = 0;  // the service's number for it, once confirmed (0: none)
        bool shown = false;  // the stream has shown its value since it was made (not numbered only)
    };

    bool empty() const { return writes_.empty(); }
    // A write covers the whole location: its local value is known without the service.
    bool coversWhole() const;

    TouchedKeys add(Write write);
    void confirm(std::uint64_t id, std::uint64_t number);
    // Refused: the write goes, and with it what it showed.
    TouchedKeys remove(std::uint64_t id);
    // The stream changed the service's copy `server` (at the child `key`, or anywhere): writes
    // it holds now are noted as shown. Only a change the stream brings counts: a copy that held
    // a write's value before the service had it shows nothing of it.
    void noteShown(const StreamMirror& server, const std::string* key);
    // Confirmed writes without a number that were shown, or that `server` shows now, go: the
    // view shows the service's value there from now on.
    TouchedKeys dropShown(const StreamMirror& server);
    // The stream has passed the service's writes numbered up to `passed`: confirmed writes of a
    // number up to it go; after a keep-alive (`keepAlive`), also every confirmed write without
    // a number (a service that numbers nothing has sent its events before it).
    TouchedKeys dropPassed(std::uint64_t passed, bool keepAlive);

    // The local view of `server`, made whole: `server` itself when nothing is pending.
    std::shared_ptr<StreamMirror> apply(const std::shared_ptr<StreamMirror>& server) const;
    // Whether the view can follow `server` child by child (no write covers the whole location
    // and neither holds a value that is not an object).
    bool byChild(const StreamMirror& server, const StreamMirror& view) const;
    // The view's children `keys` made again from `server`'s and the writes there: the cost of
    // a change is that of the children it touches, whatever the location holds.
    void applyKeys(StreamMirror& view, const StreamMirror& server, const std::vector<std::string_view>& keys) const;

private:
    std::vector<Write> writes_;  // in the order made
};

}  // namespace platform::database::detail
