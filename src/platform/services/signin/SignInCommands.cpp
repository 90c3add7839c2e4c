/*
 * Turns text commands into answers for the Facebook login, the Graph service and the Google
 * sign-in. Each handler first notes whether a request is waiting, then matches its arguments to a
 * kind of answer, passes that to the service and reports what it did. Arguments that fit no form
 * send nothing and return false with a usage line. addSignInCommands() binds the handlers to their
 * command names.
 */
#include "platform/services/signin/SignInCommands.hpp"

#include <nlohmann/json.hpp>

#include "platform/services/signin/FacebookGraphRequest.hpp"
#include "platform/services/signin/FacebookGraphService.hpp"
#include "platform/services/signin/FacebookLoginInterface.hpp"
#include "platform/services/signin/FacebookLoginManager.hpp"
#include "platform/services/signin/GoogleSignIn.hpp"
#include "platform/services/signin/GoogleSignInInterface.hpp"
#include "platform/ui/CommandInterpreter.hpp"

namespace platform::services {

namespace {
using Result = ui::CommandInterpreter::Result;
using Arguments = ui::CommandInterpreter::Arguments;

// Keeps empty parts, so positions stay meaningful: "|a@b" gives {"", "a@b"}. Text without a bar,
// even empty text, gives one part, so the result is never empty.
std::vector<std::string> splitBars(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return parts;
        start = bar + 1;
    }
}

std::string delivered(bool wasShown, const std::string& what) {
    return wasShown ? what : what + " (kept for the next one)";
}

Result facebookResult(const Arguments& a) {
    const std::string kind = a.words.empty() ? "" : a.words[0];
    // Must be read before finish(), which clears the shown login; read afterwards, it would make a
    // delivered answer look kept.
    const bool shown = FacebookLoginInterface::isShown();
    if (kind == "token") {
        // A bare "token" falls back to a fixed token, so a login can succeed without one being
        // typed.
        FacebookLoginInterface::finish(FacebookLoginResult::success(a.words.size() > 1 ? a.afterFirst : "fb-session-token"));
        return {true, delivered(shown, "Facebook login succeeded")};
    }
    if (kind == "cancel") {
        FacebookLoginInterface::finish(FacebookLoginResult::cancelled());
        return {true, delivered(shown, "Facebook login cancelled")};
    }
    // "error" without a message falls through to the usage line.
    if (kind == "error" && !a.afterFirst.empty()) {
        FacebookLoginInterface::finish(FacebookLoginResult::failed(a.afterFirst));
        return {true, delivered(shown, "Facebook login failed")};
    }
    return {false, "usage: facebook-result token [TOKEN] | cancel | error MESSAGE"};
}

Result facebookProfile(const Arguments& a) {
    // Read before answering, so the report describes the state the answer met.
    const bool waiting = FacebookGraphService::waitingCount() > 0;
    if (a.rest == "none") {
        FacebookGraphService::answer(FacebookGraphReply::empty());
        return {true, delivered(waiting, "Graph reply without a profile")};
    }
    if (!a.words.empty() && a.words[0] == "error" && !a.afterFirst.empty()) {
        FacebookGraphService::answer(FacebookGraphReply::failed(a.afterFirst));
        return {true, delivered(waiting, "Graph request failed")};
    }
    // The last argument turns parser exceptions off; malformed text comes back as a discarded
    // value, tested next.
    auto profile = nlohmann::json::parse(a.rest, nullptr, false);
    // Valid JSON that is no object, such as 42 or [1], is refused as well.
    if (profile.is_discarded() || !profile.is_object())
        return {false, "usage: facebook-profile {JSON object} | none | error MESSAGE"};
    FacebookGraphService::answer(FacebookGraphReply::profile(std::move(profile)));
    return {true, delivered(waiting, "Graph profile sent")};
}

Result googleResult(const Arguments& a) {
    const bool shown = GoogleSignInInterface::isShown();
    // Compares the whole argument, so "cancel|c@x" still signs in a user named "cancel".
    if (a.rest == "cancel") {
        GoogleSignInInterface::cancel();
        return {true, delivered(shown, "Google sign-in cancelled")};
    }
    // Tested before the text is split, so an error message may contain bars.
    if (!a.words.empty() && a.words[0] == "error" && !a.afterFirst.empty()) {
        GoogleSignInInterface::fail(a.afterFirst);
        return {true, delivered(shown, "Google sign-in failed")};
    }
    auto parts = splitBars(a.rest);
    // The email is required and the name is not: "|a@b" passes, while "Ann" and "Ann|" get the
    // usage line.
    if (parts.size() < 2 || parts.size() > 3 || parts[1].empty())
        return {false, "usage: google-result NAME|EMAIL[|PICTURE_LINK] | cancel | error MESSAGE"};
    GoogleUser user;
    // Derived from the email alone, so the same email gives the same id under another name:
    // "Ann|a@b" becomes "google-a@b".
    user.userID = "google-" + parts[1];
    // An empty name stays absent instead of becoming an empty string.
    if (!parts[0].empty()) user.name = parts[0];
    user.email = parts[1];
    // "Ann|a@b|" has an empty third part and counts as having no picture, which keeps hasImage and
    // imageLink in step.
    if (parts.size() == 3 && !parts[2].empty()) {
        user.hasImage = true;
        user.imageLink = parts[2];
    }
    GoogleSignInInterface::signInAs(std::move(user));
    return {true, delivered(shown, "Google sign-in as " + parts[1])};
}
}  // namespace

void addSignInCommands(ui::CommandInterpreter& interpreter) {
    // The token is a secret: never echoed.
    interpreter.addCommand("facebook-result", "facebook-result token|cancel|error MESSAGE", facebookResult,
                           [](const Arguments& a) { return a.words.front() == "token"; });
    interpreter.addCommand("facebook-profile", "facebook-profile JSON|none|error MESSAGE", facebookProfile);
    interpreter.addCommand("google-result", "google-result NAME|EMAIL[|PICTURE]|cancel|error MESSAGE", googleResult);
}

}  // namespace platform::services
