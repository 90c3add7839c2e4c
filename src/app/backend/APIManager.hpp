#pragma once
// The REST client: the only road from the application to its back end. It posts a parameter
// dictionary as JSON, or as a multipart form that may carry one picture, and hands the reply
// object to `success` or a one-entry {"message": ...} to `failure`.
//
// Rules:
// - Exactly one of the two callbacks runs, once, on the URL session's own queue (never on main
//   and never inside the call): also when the back end is down, refuses the connection, does
//   not answer within the request time-out or answers something that is not JSON.
// - The exception is a JSON request whose parameters hold "status": "Offline": it goes out
//   through the background session, fire-and-forget, and neither callback ever runs.
// - The HTTP status code is not consulted: an error page with a JSON object reaches success.
//   A reply whose top-level value is an array reaches success as {"data": the array}.
// - Keeps no state; make one per request. Logged bodies and replies have their secrets masked.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/backend/API.hpp"
#include "platform/foundation/URLRequest.hpp"

namespace norvanta {

class APIManager {
public:
    // The reply is the callee's: it may take values out of it (it is not used afterwards).
    using Success = std::function<void(nlohmann::json& reply)>;
    using Failure = std::function<void(const std::map<std::string, std::string>& failure)>;
    // One dictionary of a list reply and its place among them (0 starts the list afresh).
    using ListElement = std::function<void(nlohmann::json& element, std::size_t index)>;
    using Bytes = platform::foundation::Bytes;

    // The client's own failure text (the data managers use theirs, without the "!").
    static constexpr const char* kFailureMessage = "Temporary error occured!";
    // The background session's identifier.
    static constexpr const char* kBackgroundIdentifier = "com.hollowmere.norvanta";

    // The base link followed directly by `appendString`; "Content-Type: application/json".
    platform::foundation::URLRequest urlRequest(ApiHTTPMethod method, const std::string& appendString) const;

    // `params` is a JSON object, or null for no body.
    void apiCall(ApiHTTPMethod method, const std::string& appendingStr, const nlohmann::json& params, Success success,
                 Failure failure) const;
    // The same for a list reply of any length: each dictionary of its "data" array (or of a
    // top-level array) goes to `element` as soon as it has been read, in order, and is left
    // out of the reply `success` gets; what is not a dictionary stays in "data". So the list
    // is never held whole as a parsed tree. Should the reply turn out unusable after some
    // elements went out, `failure` runs as for any unusable reply. With the log on, the reply
    // is read whole first (it is logged whole), and the elements go out only when every one
    // is a dictionary. A reply repeating "data" hands its lists over in turn, each from 0; the
    // last one is the reply's.
    void apiCall(ApiHTTPMethod method, const std::string& appendingStr, const nlohmann::json& params,
                 ListElement element, Success success, Failure failure) const;

    // A multipart form of `params`, plus one file part named `filePathKey` when `imageData`
    // is given; `type` "image" names it "Postimage.png" of type "image/png".
    void apiCallWithFormData(ApiHTTPMethod method, const std::string& appendingStr, const nlohmann::json& params,
                             const std::string& filePathKey, const std::optional<Bytes>& imageData,
                             const std::string& type, Success success, Failure failure) const;

    // For a request that cannot be made (an id that must not go into a path): `failure` runs
    // as for a transport failure, on the JSON requests' queue, never inside the call.
    void failWithoutSending(Failure failure) const;

    Bytes createBodyWithParameters(const nlohmann::json& parameters, const std::optional<std::string>& filePathKey,
                                   const std::optional<Bytes>& imageDataKey, const std::string& type,
                                   const std::string& boundary) const;

    // "Boundary-" and a fresh UUID in upper case.
    std::string generateBoundaryString() const;

    // For the end of the process: waits (real time) until the JSON requests still out have been
    // answered and their replies have run, since those reach for the stores the process takes
    // down as it ends. True when they have.
    static bool waitForRequests(double seconds);
    // For the end of the process: waits (real time) until the background requests sent so far
    // ("Offline" reports) have finished, so that they reach the back end. True when they have.
    static bool waitForBackgroundRequests(double seconds);
};

}  // namespace norvanta
