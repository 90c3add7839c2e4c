/*
 * Shows the shared items as a column of labels and reports how the sheet ended. perform() and
 * cancel() both go through finish(), which returns false unless the sheet is being presented, and
 * otherwise dismisses it and calls the completion handler.
 */
#include "platform/ui/ActivityViewController.hpp"

#include <algorithm>

#include "platform/ui/Label.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/Screen.hpp"

namespace platform::ui {

ActivityViewController::ActivityViewController(std::vector<Item> items) : items_(std::move(items)) {
    modalPresentationStyle = ModalPresentationStyle::overFullScreen;
}

bool ActivityViewController::perform(const std::string& activityType) {
    if (std::find(excludedActivityTypes.begin(), excludedActivityTypes.end(), activityType) !=
        excludedActivityTypes.end())
        return false;
    return finish(activityType, true);
}

bool ActivityViewController::cancel() { return finish(std::nullopt, false); }

bool ActivityViewController::finish(const std::optional<std::string>& activityType, bool completed) {
    NV_UI_ASSERT_MAIN();
    if (!isBeingPresented()) return false;
    // Dismissing may release the presenter's reference; this one keeps the sheet alive until the
    // function returns.
    auto self = shared_from_this();
    // A copy, so the handler may replace or clear the property while it runs.
    auto handler = completionWithItemsHandler;
    dismiss(true);
    if (handler) handler(activityType, completed);
    return true;
}

void ActivityViewController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    double y = 300;
    int index = 0;
    for (const auto& item : items_) {
        auto label = std::make_shared<Label>(Rect{16, y, 343, 24});
        label->accessibilityIdentifier = "shareItem" + std::to_string(index++);
        if (const auto* text = std::get_if<std::string>(&item))
            label->setText(*text);
        else
            label->setText("(picture)");
        root->addSubview(label);
        // Rows are 24 high with a gap of 4, so their tops fall at 300, 328, 356.
        y += 28;
    }
    setView(root);
}

}  // namespace platform::ui
