#include "app/realtime/FirebaseNode.hpp"

#include "platform/database/DatabaseTypes.hpp"

namespace norvanta {

bool isUsableNodeKey(const std::string& id) { return platform::database::isValidKey(id); }

}  // namespace norvanta
