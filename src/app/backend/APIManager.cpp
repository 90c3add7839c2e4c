#include "app/backend/APIManager.hpp"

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
URLSession& defaultSession() {
    static URLSession* session = new URLSession(URLSessionConfiguration::defaultConfiguration());
    return *session;
}

// A background identifier may belong to one session only: made on the first "Offline".
URLSession& backgroundSession() {
    static URLSession* session =
        new URLSession(URLSessionConfiguration::background(APIManager::kBackgroundIdentifier));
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

// Turns a reply into exactly one callback.
void decodeReply(const std::optional<APIManager::Bytes>& data, const std::optional<URLError>& error, bool logError,
                 const APIManager::Success& success, const APIManager::Failure& failure) {
    if (logError) consoleLog("Error -> ", error ? error->description() : "nil");
    if (!data) {
        failure({{"message", APIManager::kFailureMessage}});
        return;
    }
    std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    Json reply = Json::parse(text.begin(), text.end(), nullptr, false);
    bool usable = !reply.is_discarded() && (reply.is_object() || reply.is_array());
    // Parsed once: a JSON reply is masked as a value, anything else as text.
    if (usable) logMasked("Web Service Response -> ", reply);
    else if (platform::runtime::consoleLogEnabled())  // masking a large body costs real time
        consoleLog("Web Service Response -> ", platform::runtime::maskSecretsInText(text));
    if (!usable) {
        consoleLog("Error -> ", reply.is_discarded() ? "the reply is not JSON" : "the reply is not an object or array");
        failure({{"message", APIManager::kFailureMessage}});
        return;
    }
    if (reply.is_object()) {
        success(reply);
        return;
    }
    success(Json{{"data", std::move(reply)}});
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
                  [success = std::move(success), failure = std::move(failure)](
                      std::optional<Bytes> data, std::optional<platform::foundation::HTTPURLResponse>,
                      std::optional<URLError> error) { decodeReply(data, error, true, success, failure); })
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
                      std::optional<URLError> error) { decodeReply(data, error, false, success, failure); })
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

bool APIManager::waitForBackgroundRequests(double seconds) {
    return backgroundSession().waitUntilTasksFinished(seconds);
}

std::string APIManager::generateBoundaryString() const {
    return "Boundary-" + platform::foundation::UUID().uuidString();
}

}  // namespace norvanta
