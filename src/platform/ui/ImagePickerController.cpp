#include "platform/ui/ImagePickerController.hpp"

#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/Screen.hpp"

namespace platform::ui {

namespace {
bool& cameraAvailable() {
    static bool available = true;
    return available;
}
}  // namespace

bool ImagePickerController::isSourceTypeAvailable(SourceType source) {
    return source != SourceType::camera || cameraAvailable();
}

void ImagePickerController::setCameraAvailable(bool available) { cameraAvailable() = available; }

bool ImagePickerController::finishPicking(std::shared_ptr<Image> image) {
    NV_UI_ASSERT_MAIN();
    if (!isVisible() || !image) return false;
    auto self = shared_from_this();
    if (auto d = delegate())
        d->didFinishPickingMediaWithInfo(*this, PickedMediaInfo{image, allowsEditing ? image : nullptr});
    else
        dismiss(true);
    return true;
}

bool ImagePickerController::cancel() {
    NV_UI_ASSERT_MAIN();
    if (!isVisible()) return false;
    auto self = shared_from_this();
    if (auto d = delegate())
        d->imagePickerControllerDidCancel(*this);
    else
        dismiss(true);
    return true;
}

void ImagePickerController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->backgroundColor = Color::white();
    auto source = std::make_shared<Label>(Rect{16, 30, 343, 24});
    source->accessibilityIdentifier = "pickerSource";
    source->setText(sourceType == SourceType::camera ? "Camera" : "Photos");
    root->addSubview(source);
    auto cancelButton = std::make_shared<Button>(Rect{16, 620, 100, 32});
    cancelButton->accessibilityIdentifier = "pickerCancel";
    cancelButton->setTitle("Cancel", ControlStates::normal);
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    cancelButton->addTarget([weak](Control&) {
        if (auto picker = weak.lock()) picker->cancel();
    }, ControlEvent::touchUpInside);
    root->addSubview(cancelButton);
    setView(root);
}

}  // namespace platform::ui
