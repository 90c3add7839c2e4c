/*
 * Collects the data manager's rows as shared users, leaving out null ones, and finds a user by
 * scanning that list.
 */
#include "app/chat/ChatPartners.hpp"

#include <type_traits>

#include "app/backend/User.hpp"
#include "app/backend/ZoriZodDataManager.hpp"

namespace norvanta {

namespace {
template <typename Row>
std::shared_ptr<User> shared(const Row& row) {
    // Rows held by value are copied into a new shared user, while rows that are already pointers
    // pass through and keep their identity.
    if constexpr (std::is_same_v<Row, User>) return std::make_shared<User>(row);
    else return row;
}
}  // namespace

std::vector<std::shared_ptr<User>> receivedUsers(const ZoriZodDataManager& dataManager) {
    std::vector<std::shared_ptr<User>> users;
    for (const auto& row : dataManager.userData())
        if (auto user = shared(row)) users.push_back(std::move(user));
    return users;
}

std::shared_ptr<User> findUser(const std::vector<std::shared_ptr<User>>& users, const std::string& userId) {
    // Stops an empty id from matching a row whose own id is empty.
    if (userId.empty()) return nullptr;
    for (const auto& user : users)
        if (user->userId == userId) return user;
    return nullptr;
}

}  // namespace norvanta
