#pragma once
// Fixed presentation values: the theme colours, the placeholder image name, the screen
// measures and the device classes, and the colour-from-hex constructor they are made with.
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Color.hpp"

namespace norvanta {

// The platform colour made from a hex text ("#RGB", "RRGGBB" or "AARRGGBB"; characters that
// are not letters or digits are trimmed from both ends). Any other length gives opaque black.
platform::ui::Color colorFromHexString(std::string_view hexString);

class AppTheme {
public:
    static const platform::ui::Color& appHighlightColor();
    static const platform::ui::Color& lightGray();
    static const platform::ui::Color& appGreenColor();
    static const platform::ui::Color& appYellowColor();
    static const platform::ui::Color& appOnlineColor();
    static const platform::ui::Color& favGreyColor();
    static const platform::ui::Color& favWhiteColor();
    static const platform::ui::Color& redColor();
    static const platform::ui::Color& placeholderGrayColor();
};

struct AppImages {
    const std::string userPlaceholder = "default_user_image";
    const std::string taskPlaceholder = "taskDefaultImage";
    const std::string eventPlaceholder = "eventDefaultImage";
};

enum class TagColor { red, green, yellow };
std::string rawValue(TagColor color);
std::optional<TagColor> tagColorFrom(std::string_view raw);

// The module's own idiom numbers; the device flags test the platform's idiom.
enum class UIUserInterfaceIdiom { Unspecified = 0, Phone = 1, Pad = 2 };

// The main screen's measures in points, each read once and then fixed.
struct ScreenSize {
    static double SCREEN_WIDTH();
    static double SCREEN_HEIGHT();
    static double SCREEN_MAX_LENGTH();
    static double SCREEN_MIN_LENGTH();
    // Test hook: the next question reads the screen again (a test case choosing its device).
    static void forgetFirstReadForTesting();
};

struct DeviceType {
    static bool IS_IPHONE_4_OR_LESS();
    static bool IS_IPHONE_5();
    static bool IS_IPHONE_6();
    static bool IS_IPHONE_6P();
    static bool IS_IPAD();
};

}  // namespace norvanta
