/*
 * Fetches a user's profile and uploads changes to it. fetch posts JSON and hands the reply to
 * handleFetchReply, which stores the profile in the shared State on the main queue and starts the
 * realtime record step; FetchRules chooses that step and the moment of completion. upload prepares
 * a picture on its own queue and then posts the form through sendForm.
 */
#include "app/backend/ProfileRequests.hpp"

#include <nlohmann/json.hpp>

#include "app/backend/APIManager.hpp"
#include "app/backend/MaskedLog.hpp"
#include "app/backend/NVUser.hpp"
#include "app/common/ImageCompression.hpp"
#include "app/common/JsonFields.hpp"
#include "app/realtime/FirebaseUserHandler.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"

namespace norvanta {

namespace {
using nlohmann::json;
using platform::runtime::consoleLog;

constexpr const char* kRequestFailed = "Request failed!";
constexpr const char* kUserDoesNotExist = "User does not exist!";
constexpr const char* kSaved = "Saved successfully!";
constexpr const char* kUploadFailed = "Upload failed";

// Pictures are down-scaled here, not on the caller's queue: a camera photo takes a while.
platform::runtime::SerialQueue& pictureQueue() {
    // Created on first use and never deleted, so no destructor runs at exit while a job may still
    // be using the queue.
    static auto* queue = new platform::runtime::SerialQueue("profile.picture");
    return *queue;
}

// "1" as the text or the whole number 1.
bool uploadAccepted(const json& reply) {
    auto status = reply.find("status");
    if (status == reply.end()) return false;
    if (status->is_string()) return status->get_ref<const std::string&>() == "1";
    // The number 1.0 is refused because it is held as a float, even if wholeNumber yields 1 for
    // it.
    return wholeNumber(*status) == 1 && !status->is_number_float();
}

void sendForm(const char* endpoint, const json& params, std::optional<APIManager::Bytes> file,
              ProfileRequests::Completion completion) {
    APIManager().apiCallWithFormData(
        ApiHTTPMethod::POST, endpoint, params, "profilePic", file, "image",
        [completion](const json& reply) {
            logMasked("Save Profile : ", reply);
            if (uploadAccepted(reply)) completion(true, kSaved);
            else completion(false, kUploadFailed);
        },
        [completion](const std::map<std::string, std::string>&) { completion(false, kUploadFailed); });
}
}  // namespace

void ProfileRequests::fetch(const std::shared_ptr<State>& state, const char* endpoint, const json& params,
                            FetchRules rules, Completion completion) {
    // The wrapper is put in place before the request is made, so a failed request and an unusable
    // reply both go through it.
    if (rules.completesAfterRecord) {
        // The record step answers on the main queue; the failures are moved there too.
        completion = [completion = std::move(completion)](bool success, const std::string& message) {
            if (success) return completion(success, message);
            platform::runtime::DispatchQueue::main().async([completion, message] { completion(false, message); });
        };
    }
    APIManager().apiCall(
        ApiHTTPMethod::POST, endpoint, params,
        [state, rules, completion](const json& reply) { handleFetchReply(state, reply, rules, completion); },
        [completion](const std::map<std::string, std::string>& failure) {
            logMasked("profile failure : ", failure);
            completion(false, kRequestFailed);
        });
}

void ProfileRequests::handleFetchReply(const std::shared_ptr<State>& state, const json& reply, FetchRules rules,
                                       const Completion& completion) {
    auto data = reply.find("data");
    if (data == reply.end() || !data->is_array()) {
        // The message is looked at only when "data" is missing or not an array; an empty array
        // gives the general text.
        bool passOn = rules.passesUserDoesNotExist && textValue(reply, "message") == kUserDoesNotExist;
        completion(false, passOn ? kUserDoesNotExist : kRequestFailed);
        return;
    }
    if (data->empty() || !(*data)[0].is_object()) {
        completion(false, kRequestFailed);
        return;
    }
    const json& user = (*data)[0];
    logMasked("userProfile Result ; ", user);
    // Profile(user) is built now because user refers into the reply, which need not outlive the
    // callback. The captured shared pointer keeps the state alive until the block has run.
    platform::runtime::DispatchQueue::main().async([state, profile = Profile(user)] { state->profile = profile; });
    NVUser record(user);
    std::function<void(bool)> recorded;
    // The bool is ignored, so the fetch completes as a success whatever the record step reports.
    if (rules.completesAfterRecord) recorded = [completion](bool) { completion(true, ""); };
    auto firebaseInfo = [record] { return record.firebaseInfo(); };
    if (rules.record == RecordRule::createWhenAbsent)
        FirebaseUserHandler::saveIfAbsent(record.id, firebaseInfo, recorded);
    else
        FirebaseUserHandler::saveIfPresent(record.id, firebaseInfo, recorded);
    // This completes without waiting for the record step or for the queued block that stores the
    // profile.
    if (!rules.completesAfterRecord) completion(true, "");
}

void ProfileRequests::upload(const char* endpoint, const json& params,
                             std::shared_ptr<const platform::graphics::Bitmap> picture, Completion completion) {
    if (!picture) {
        sendForm(endpoint, params, std::nullopt, std::move(completion));
        return;
    }
    // endpoint is captured as a bare pointer, so its characters must live until the job has run,
    // as a string literal's do. params, picture and completion are held by the job itself.
    pictureQueue().async([endpoint, params, picture = std::move(picture), completion = std::move(completion)] {
        auto png = ImageCompression::uploadPNG(*picture);
        if (!png) {
            // Sending the form without the picture would report a lost picture as saved.
            consoleLog("Save Profile : ", "the picture could not be prepared for upload");
            // This failure arrives on the picture queue, while the outcomes of a form that was
            // sent arrive on the URL session's queue.
            completion(false, kUploadFailed);
            return;
        }
        sendForm(endpoint, params, std::move(*png), completion);
    });
}

}  // namespace norvanta
