#pragma once
// The progress overlay: a dim view over a host view with a turning spinner (an activity
// animation of a numbered type) and an optional label. Made per request, shown, and removed
// by its owner with dismiss() (at once) or dismissAnimated(true) (shrinks and fades over
// 0.25 s, then goes). Showing twice without dismissing shows two dim views; dismissing one
// never shown does nothing.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/Color.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/View.hpp"

namespace norvanta {

class YBHud {
public:
    static constexpr double kIndicatorWidth = 64;
    static constexpr double kIndicatorHeight = 68.5714;
    static constexpr double kAnimationDuration = 0.25;

    // initWithHudType:andText:
    YBHud(unsigned hudType, std::optional<std::string> text);

    platform::ui::Color tintColor = platform::ui::Color::white();
    std::optional<platform::ui::Color> hudColor;
    double dimAmount = 0;
    std::optional<std::string> text;
    platform::ui::Font textFont = platform::ui::Font::boldSystemFont(18);
    bool UserInteractionDisabled = false;

    void showInView(const std::shared_ptr<platform::ui::View>& host, bool animated);
    void showInView(const std::shared_ptr<platform::ui::View>& host) { showInView(host, false); }
    void dismissAnimated(bool animated);
    void dismiss() { dismissAnimated(false); }

    // The application's look: highlight-coloured spinner, clear dim colour at 0.5, touches
    // passing through (showHUD switches that back off).
    void customLook();

    // What is on screen (for tests and the text screen).
    const std::shared_ptr<platform::ui::View>& blockView() const { return blockView_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& indicator() const { return indicator_; }
    const std::shared_ptr<platform::ui::Label>& textLabel() const { return textLabel_; }

private:
    std::shared_ptr<platform::ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<platform::ui::Label> textLabel_;
    std::shared_ptr<platform::ui::View> blockView_;
};

}  // namespace norvanta
