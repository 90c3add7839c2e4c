#pragma once
// Screens by storyboard and identifier, and the switches of the whole window content between
// the signed-out part (the "Main" storyboard) and the signed-in part ("TabBar"). The stored
// registration status ("RegisterStatus") carries that choice across starts.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

namespace norvanta {

enum class StoryboardName { main, tabBar };
std::string rawValue(StoryboardName name);
std::optional<StoryboardName> storyboardNameFrom(std::string_view raw);

// The 21 screen identifiers, in declaration order.
enum class VCIdentifier {
    tabs,
    register_,
    login,
    forgotPS,
    changePassword,
    registerProfile,
    zoriZod,
    navZoriZod,
    dogDetail,
    navFavVC,
    navProfile,
    profile,
    navChat,
    NavAppChat,
    navInfo,
    navSetting,
    dataProtection,
    notification,
    deleteVC,
    chatVC,
    Bannerview,
};
inline constexpr int kVCIdentifierCount = 21;
std::string rawValue(VCIdentifier identifier);
std::optional<VCIdentifier> vcIdentifierFrom(std::string_view raw);

// The stored registration status and its two meaningful values.
inline constexpr const char* kRegisterStatusKey = "RegisterStatus";
enum class RegisterStatus { success, inProgress };
std::string rawValue(RegisterStatus status);
std::optional<RegisterStatus> registerStatusFrom(std::string_view raw);
// The stored status; absent when nothing (or another text) is stored.
std::optional<RegisterStatus> storedRegisterStatus();
void storeRegisterStatus(RegisterStatus status);
void removeRegisterStatus();

class NavigationHelper {
public:
    static NavigationHelper& shared();
    // A new screen on every call; none (logged) when the storyboard lacks the identifier.
    std::shared_ptr<platform::ui::ViewController> viewController(VCIdentifier identifier,
                                                                 StoryboardName storyboard) const;

private:
    NavigationHelper() = default;
};

// The tab container's side of addTabChild: the area beside its own tab bar.
class TabChildHost {
public:
    virtual ~TabChildHost() = default;
    virtual std::shared_ptr<platform::ui::View> contentView() const = 0;
};

// The window's root becomes the initial screen of "Main" (the start screen). The receiver
// plays no part; "RegisterStatus" is left alone.
void rootView(platform::ui::ViewController& receiver);
// Stores "Success" under "RegisterStatus" (even without a window), then the window's root
// becomes the initial screen of "TabBar" (the tab container).
void openTabBarStoryBoard(platform::ui::ViewController& receiver);
// Called on the tab container: embeds the child in its content view, on top of what is
// there, sized to it. The flag has no effect. A receiver that is no tab container (or whose
// content view is not connected) changes nothing and says so in the log.
void addTabChild(platform::ui::ViewController& container, const std::shared_ptr<platform::ui::ViewController>& child,
                 bool flag);

// Six lengths that may be absent; nothing reads them.
struct Contraint {
    std::optional<double> left, right, top, bottom, width, height;
};
// Adds the view to the parent and pins its edges to the parent's layout margins.
void addChildWithConstraint(const std::shared_ptr<platform::ui::View>& view,
                            const std::shared_ptr<platform::ui::View>& parent);
// Pins the view to the other view's layout margins only (the Contraint is not read).
void addConstraint(const std::shared_ptr<platform::ui::View>& view, const std::shared_ptr<platform::ui::View>& other,
                   const Contraint& contraint);

}  // namespace norvanta
