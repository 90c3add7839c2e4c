#pragma once
// The tab container's side of its tab screens: each tab screen holds the container as its
// `delegate` (without owning it) and calls increaseContentSize(false) each time it is about to
// appear. The own-profile screen also holds it as `delegateUser` (updateUserData), which
// nothing calls.
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace norvanta {

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    // true: the content area reaches over the tab bar; false: it stops at the tab bar.
    virtual void increaseContentSize(bool increase) = 0;
};

// What a tab screen has: the container it is shown in.
class TabBarDelegateHolder {
public:
    virtual ~TabBarDelegateHolder() = default;
    std::weak_ptr<TabBarControllerDelegate> delegate;

protected:
    // For viewWillAppear: tells the container, when there is one.
    void tellDelegateAboutToAppear() const {
        if (auto d = delegate.lock()) d->increaseContentSize(false);
    }
};

class updateUserData {
public:
    virtual ~updateUserData() = default;
    virtual void onlyImage(const std::string& imageUrl) = 0;
    virtual void updateParam(const nlohmann::json& Dict) = 0;
};

// What the own-profile screen has besides its tab delegate.
class UpdateUserDataHolder {
public:
    virtual ~UpdateUserDataHolder() = default;
    std::weak_ptr<updateUserData> delegateUser;
};

}  // namespace norvanta
