#include "app/common/PushRouting.hpp"

namespace norvanta {

namespace {
bool flag = false;  // main thread only
}

bool isFromNotification() { return flag; }

void setIsFromNotification(bool value) { flag = value; }

}  // namespace norvanta
