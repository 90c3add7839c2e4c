#include "app/backend/APIManager.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "app/backend/MaskedLog.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/SecretMask.hpp"

namespace norvanta {

namespace {
using platform::foundation::URLError;
using platform::foundation::URLRequest;
using platform::foundation::URLSession;
using platform::foundation::URLSessionConfiguration;
using platform::runtime::consoleLog;
using Json = nlohmann::json;

// One session with the default configuration serves every JSON request, so connections to
// the back end are reused. Like the shared session, these live as long as the process.
std::atomic<URLSession*> madeDefaultSession{nullptr};
URLSession& defaultSession() {
    static URLSession* session = [] {
        auto* made = new URLSession(URLSessionConfiguration::defaultConfiguration());
        madeDefaultSession.store(made);
        return made;
    }();
    return *session;
}

// A background identifier may belong to one session only: made on the first "Offline".
std::atomic<URLSession*> madeBackgroundSession{nullptr};

URLSession& backgroundSession() {
    static URLSession* session = [] {
        auto* made = new URLSession(URLSessionConfiguration::background(APIManager::kBackgroundIdentifier));
        madeBackgroundSession.store(made);
        return made;
    }();
    return *session;
}

bool isOfflineReport(const Json& params) {
    if (!params.is_object()) return false;
    auto it = params.find("status");
    return it != params.end() && it->is_string() && it->get_ref<const std::string&>() == "Offline";
}

void appendText(APIManager::Bytes& body, std::string_view text) { body.insert(body.end(), text.begin(), text.end()); }

// A parameter's plain text form in a form field: texts unchanged, numbers in decimal.
std::string fieldText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Parses a list reply handing each dictionary of its list ("data" of the top-level object, or
// the top-level array) to `element` as soon as it is complete; the parser then drops it, so
// the reply's tree never holds the list.
Json parseHandingOutList(std::string_view text, const APIManager::ListElement& element) {
    std::string topKey;       // the top-level object's key being read
    int listDepth = -1;       // the depth of the list's elements while one is read
    std::size_t index = 0;
    auto reader = [&](int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::key:
                if (depth == 1) topKey = parsed.get<std::string>();
                return true;
            case Json::parse_event_t::array_start:
                if (depth == 0 || (depth == 1 && topKey == "data")) {
                    listDepth = depth + 1;
                    index = 0;
                }
                return true;
            case Json::parse_event_t::array_end:
                if (depth + 1 == listDepth) listDepth = -1;
                return true;
            case Json::parse_event_t::object_end:
                if (depth != listDepth) return true;
                element(parsed, index++);
                return false;  // read: left out of the reply
            default:
                return true;
        }
    };
    return Json::parse(text.begin(), text.end(), reader, false);
}

// The same with the reply read whole (to log it): the list's elements go out only when it is
// a list, every element a dictionary.
void handOutList(Json& reply, const APIManager::ListElement& element) {
    Json* list = reply.is_array() ? &reply : nullptr;
    if (reply.is_object()) {
        auto data = reply.find("data");
        if (data != reply.end() && data->is_array()) list = &*data;
    }
    if (!list) return;
    for (const auto& e : *list)
        if (!e.is_object()) return;
    std::size_t index = 0;
    for (auto& e : *list) element(e, index++);
    list->clear();
}

// Turns a reply into exactly one callback. The reply's bytes are let go once parsed.
void decodeReply(std::optional<APIManager::Bytes> data, const std::optional<URLError>& error, bool logError,
                 const APIManager::ListElement* element, const APIManager::Success& success,
                 const APIManager::Failure& failure) {
    if (logError) consoleLog("Error -> ", error ? error->description() : "nil");
    if (!data) {
        failure({{"message", APIManager::kFailureMessage}});
        return;
    }
    std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    const bool logging = platform::runtime::consoleLogEnabled();
    Json reply = element && !logging ? parseHandingOutList(text, *element)
                                     : Json::parse(text.begin(), text.end(), nullptr, false);
    bool usable = !reply.is_discarded() && (reply.is_object() || reply.is_array());
    // Parsed once: a JSON reply is masked as a value, anything else as text.
    if (usable) logMasked("Web Service Response -> ", reply);
    else if (logging)  // masking a large body costs real time
        consoleLog("Web Service Response -> ", platform::runtime::maskSecretsInText(text));
    data.reset();
    if (!usable) {
        consoleLog("Error -> ", reply.is_discarded() ? "the reply is not JSON" : "the reply is not an object or array");
        failure({{"message", APIManager::kFailureMessage}});
        return;
    }
    if (element && logging) handOutList(reply, *element);
    if (!reply.is_object()) reply = Json{{"data", std::move(reply)}};
    success(reply);
}
}  // namespace

URLRequest APIManager::urlRequest(ApiHTTPMethod method, const std::string& appendString) const {
    URLRequest request(API::baseURL() + appendString);
    request.setValue("application/json", "Content-Type");
    request.httpMethod = std::string(rawValue(method));
    if (platform::runtime::consoleLogEnabled()) consoleLog("Request : ", request.description());
    return request;
}

void APIManager::apiCall(ApiHTTPMethod method, const std::string& appendingStr, const Json& params, Success success,
                         Failure failure) const {
    apiCall(method, appendingStr, params, nullptr, std::move(success), std::move(failure));
}

void APIManager::apiCall(ApiHTTPMethod method, const std::string& appendingStr, const Json& params,
                         ListElement element, Success success, Failure failure) const {
    URLRequest request = urlRequest(method, appendingStr);
    bool background = false;
    if (!params.is_null()) {
        // Text that is not UTF-8 goes out as U+FFFD rather than stopping the request.
        std::string body = params.dump(2, ' ', false, Json::error_handler_t::replace);
        logMasked("Post Data -> ", params, 2);
        request.httpBody = Bytes(body.begin(), body.end());
        background = isOfflineReport(params);
    }
    if (platform::runtime::consoleLogEnabled()) consoleLog("request josn ", request.description());
    if (background) {
        backgroundSession().dataTask(std::move(request))->resume();
        return;
    }
    defaultSession()
        .dataTask(std::move(request),
                  [element = std::move(element), success = std::move(success), failure = std::move(failure)](
                      std::optional<Bytes> data, std::optional<platform::foundation::HTTPURLResponse>,
                      std::optional<URLError> error) {
                      decodeReply(std::move(data), error, true, element ? &element : nullptr, success, failure);
                  })
        ->resume();
}

void APIManager::apiCallWithFormData(ApiHTTPMethod method, const std::string& appendingStr, const Json& params,
                                     const std::string& filePathKey, const std::optional<Bytes>& imageData,
                                     const std::string& type, Success success, Failure failure) const {
    URLRequest request = urlRequest(method, appendingStr);
    std::string boundary = generateBoundaryString();
    request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
    request.httpBody = createBodyWithParameters(params, filePathKey, imageData, type, boundary);
    URLSession::shared()
        .dataTask(std::move(request),
                  [success = std::move(success), failure = std::move(failure)](
                      std::optional<Bytes> data, std::optional<platform::foundation::HTTPURLResponse>,
                      std::optional<URLError> error) {
                      decodeReply(std::move(data), error, false, nullptr, success, failure);
                  })
        ->resume();
}

void APIManager::failWithoutSending(Failure failure) const {
    defaultSession().delegateQueue().async(
        [failure = std::move(failure)] { failure({{"message", APIManager::kFailureMessage}}); });
}

APIManager::Bytes APIManager::createBodyWithParameters(const Json& parameters,
                                                       const std::optional<std::string>& filePathKey,
                                                       const std::optional<Bytes>& imageDataKey,
                                                       const std::string& type, const std::string& boundary) const {
    Bytes body;
    if (parameters.is_object()) {
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            appendText(body, "--" + boundary + "\r\n");
            appendText(body, "Content-Disposition: form-data; name=\"" + it.key() + "\"\r\n\r\n");
            appendText(body, fieldText(it.value()) + "\r\n");
        }
    }
    if (imageDataKey) {
        std::string filename = "Postimage.png";
        std::string mimetype = "image/png";
        if (type != "image") {
            filename = "Post" + type;
            mimetype = "application/octet-stream";
        }
        appendText(body, "--" + boundary + "\r\n");
        appendText(body, "Content-Disposition: form-data; name=\"" + filePathKey.value_or("") + "\"; filename=\"" +
                             filename + "\"\r\n");
        appendText(body, "Content-Type: " + mimetype + "\r\n\r\n");
        body.insert(body.end(), imageDataKey->begin(), imageDataKey->end());
        appendText(body, "\r\n");
    }
    appendText(body, "--" + boundary + "--\r\n");
    return body;
}

bool APIManager::waitForRequests(double seconds) {
    URLSession* session = madeDefaultSession.load();
    if (!session) return true;
    if (!session->waitUntilTasksFinished(seconds)) return false;
    // Their replies run on the session's queue, after the transfer has ended.
    session->delegateQueue().waitUntilIdle();
    return true;
}

bool APIManager::waitForBackgroundRequests(double seconds) {
    // No "Offline" sent, no session to make (and to set up) at the very end.
    URLSession* session = madeBackgroundSession.load();
    return !session || session->waitUntilTasksFinished(seconds);
}

std::string APIManager::generateBoundaryString() const {
    return "Boundary-" + platform::foundation::UUID().uuidString();
}

}  // namespace norvanta
