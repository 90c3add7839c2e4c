#pragma once
// The system share sheet: the items to share (texts and pictures) and a completion handler
// told which activity the person chose, or that they cancelled. The device side (tests, the
// text screen's "share" command) finishes it with perform() or cancel(); either dismisses the
// sheet first, then runs the handler.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/Image.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {

class ActivityViewController : public ViewController {
public:
    using Item = std::variant<std::string, std::shared_ptr<Image>>;
    // The chosen activity (absent when cancelled) and whether it completed.
    using Completion = std::function<void(const std::optional<std::string>& activityType, bool completed)>;

    explicit ActivityViewController(std::vector<Item> items);
    std::string className() const override { return "UIActivityViewController"; }

    const std::vector<Item>& activityItems() const { return items_; }
    std::vector<std::string> excludedActivityTypes;
    Completion completionWithItemsHandler;

    // The device side. False when the sheet is not on screen or the activity is excluded.
    bool perform(const std::string& activityType);
    bool cancel();

    void loadView() override;

private:
    bool finish(const std::optional<std::string>& activityType, bool completed);
    std::vector<Item> items_;
};

}  // namespace platform::ui
