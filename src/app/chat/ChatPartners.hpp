#pragma once
// The back end's user list as the chat's openers use it: the received rows as shared users
// (the chat screen and the partner page share the object the list holds), and the lookup of a
// partner in it.
#include <memory>
#include <string>
#include <vector>

namespace norvanta {

class User;
class ZoriZodDataManager;

// The rows of the data manager's last list reply.
std::vector<std::shared_ptr<User>> receivedUsers(const ZoriZodDataManager& dataManager);
// The first user with that id, in list order; none when there is none (or the id is empty).
std::shared_ptr<User> findUser(const std::vector<std::shared_ptr<User>>& users, const std::string& userId);

}  // namespace norvanta
