#pragma once
// Starts the ad service once per launch, before any banner exists.
#include <string>

namespace norvanta {

class AdmobManager {
public:
    void AdmobInit(const std::string& adMobAppID);
};

}  // namespace norvanta
