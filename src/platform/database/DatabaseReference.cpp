/*
 * Derives new locations by copying and editing the key list, and forwards writes to the client's
 * transport. No method changes the reference it is called on; each derived one shares the same
 * client. An error from a bad key is handed on by child(), childByAutoId() and queryOrdered(),
 * while parent() and root() return references without one.
 */
#include "platform/database/DatabaseReference.hpp"

#include <nlohmann/json.hpp>

#include "platform/database/Database.hpp"
#include "platform/database/DatabasePath.hpp"
#include "platform/database/DatabaseTransport.hpp"
#include "platform/runtime/ConsoleLog.hpp"

namespace platform::database {

DatabaseReference DatabaseReference::child(std::string_view path) const {
    if (invalid_) return *this;
    detail::Path keys;
    std::string error;
    // On refusal the result keeps this location's path beside the error: child("a//b") at Users
    // still has the path Users.
    if (!detail::parsePath(path, false, keys, error))
        return DatabaseReference(client_, path_, {}, DatabaseError{DatabaseError::Code::invalidPath, error});
    detail::Path full = path_;
    full.insert(full.end(), keys.begin(), keys.end());
    return DatabaseReference(client_, std::move(full), {}, std::nullopt);
}

DatabaseReference DatabaseReference::childByAutoId() const {
    if (invalid_) return *this;
    detail::Path full = path_;
    full.push_back(client_->transport_->nextAutoId());
    return DatabaseReference(client_, std::move(full), {}, std::nullopt);
}

DatabaseReference DatabaseReference::parent() const {
    detail::Path up = path_;
    // pop_back() on an empty vector is undefined, so the root stays as it is.
    if (!up.empty()) up.pop_back();
    return DatabaseReference(client_, std::move(up), {}, std::nullopt);
}

DatabaseReference DatabaseReference::root() const { return DatabaseReference(client_, {}, {}, std::nullopt); }

std::string DatabaseReference::key() const { return path_.empty() ? std::string() : path_.back(); }

std::string DatabaseReference::path() const { return detail::joinPath(path_); }

void DatabaseReference::setValue(const nlohmann::json& value) const {
    if (invalid_) {
        runtime::consoleLog("Database error -> ", invalid_->message);
        return;
    }
    client_->transport_->set(path_, value, nullptr);
}

void DatabaseReference::setValue(const nlohmann::json& value, CompletionCallback completion) const {
    // An empty function cannot be called later, so this case takes the overload that reports to
    // the console.
    if (!completion) return setValue(value);
    if (invalid_) {
        // `self` is a copy, so the callback gets a usable reference even if the original is gone
        // by then.
        client_->transport_->deliver([completion = std::move(completion), self = *this] { completion(self.invalid_, self); });
        return;
    }
    client_->transport_->set(path_, value,
                             [completion = std::move(completion), self = *this](const std::optional<DatabaseError>& error) {
                            completion(error, self);
                        });
}

// A default-constructed json is null, which setValue() takes as removal.
void DatabaseReference::removeValue() const { setValue(nlohmann::json()); }

DatabaseQuery DatabaseReference::queryOrdered(std::string_view childKey) const {
    if (invalid_) return DatabaseQuery(client_, path_, {}, invalid_);
    detail::Path keys;
    std::string error;
    if (!detail::parsePath(childKey, false, keys, error))
        return DatabaseQuery(client_, path_, {}, DatabaseError{DatabaseError::Code::invalidPath, error});
    // The parsed keys become the ordering path and the location stays the same, so "stats/score"
    // orders by a value two levels below each child.
    return DatabaseQuery(client_, path_, std::move(keys), std::nullopt);
}

bool DatabaseReference::operator==(const DatabaseReference& other) const {
    // Errors count only by presence: two invalid references with the same client and path are
    // equal even when their messages differ.
    return client_ == other.client_ && path_ == other.path_ && invalid_.has_value() == other.invalid_.has_value();
}

}  // namespace platform::database
