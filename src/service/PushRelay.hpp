#pragma once
// The push relay: the development stand-in for the push service's servers. It hands out
// player ids to devices, takes the notifications devices post, and delivers each one to the
// devices it names over an event stream, as the payload a device receives. A test fixture and
// part of norvanta-realtime; never part of the application. Routes (added to an HTTP server
// before it starts; its secret, if any, guards them too):
// - POST /push/players -> {"id": PLAYER_ID}: a new device; refused (507, {"errors"}) once the
//   relay knows `maxPlayers` devices. A device that already has an id names it ({"id": ID}) and
//   keeps it, known to the relay or not (one of another form than the relay's gets a new one),
//   as a hosted push service keeps a device's id: a relay that lost it never strands the
//   device's id where other users' records hold it.
// - POST /push/notifications with the posted notification ({"include_player_ids", "contents",
//   "headings", "data", ...}) -> {"id", "recipients"}; refused (400, {"errors"}) when it is not
//   a JSON object naming its players, nests deeper than the database takes, or would reach a
//   device as a payload larger than a phone's push (4 KB). One that a device it names would have
//   to keep (not listening now) is refused (507) while the notifications kept for devices that
//   are away hold `maxKeptBytes`; one for listening devices only is delivered whatever that store
//   holds. A notification kept for devices that are away is one copy however many it names; a
//   device named twice gets it once.
// - GET /push/players/PLAYER_ID/events: server-sent events "notification" whose data is the
//   received payload {"aps": {"alert": {"title", "body"}}, "custom": {"i": id, "a": data}}
//   (as the device's platform hands it to the application); what arrived while the device was
//   away comes first (the last 100). A device has one stream: a new one ends the one before.
// With a registrations file, the relay keeps the devices it knows there (their ids as a JSON
// list, written whole and atomically, the owner's alone) before it answers a registration, and
// knows them again after a restart, a kill included: a device's stream that reconnects is
// taken as before. A registration the file cannot take is refused (507). Player ids are not
// secrets here: any user's record holds its device's, for others to push to.
// Safe from the server's threads at once.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace service {

class HttpServer;

struct PushRelayLimits {
    std::size_t maxPlayers = 10000;
    std::size_t maxKeptBytes = 64u << 20;
};

class PushRelay {
public:
    // `registrations`: the file keeping the devices across restarts (empty: memory only).
    explicit PushRelay(PushRelayLimits limits = {}, std::filesystem::path registrations = {});
    ~PushRelay();
    PushRelay(const PushRelay&) = delete;
    PushRelay& operator=(const PushRelay&) = delete;

    void mount(HttpServer& server);
    // Ends every open stream (before the server stops).
    void close();
    // Why the registrations file could not be read at the start (empty: it was, or there was
    // none); the relay then starts knowing no device, and each registers again under its id.
    const std::string& loadProblem() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace service
