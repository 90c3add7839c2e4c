/*
 * Shows a picker screen and carries a picked picture or a cancel to the delegate, or dismisses the
 * picker when there is none. A file goes through quick checks on the main thread, then a detached
 * thread decodes it and queues the result back to main, where finishPicking() takes over. loading_
 * is set and cleared on main, so it needs no lock, and it turns away a second file until the first
 * is done. showStatus() writes to the label that loadView() builds, found by its identifier.
 */
#include "platform/ui/ImagePickerController.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/foundation/DataFolder.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/MainThread.hpp"
#include "platform/ui/Screen.hpp"

namespace platform::ui {

namespace {
// One value shared by all pickers, true until it is set.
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
    // Keeps the picker alive through the call, since the delegate may dismiss it and drop the last
    // other reference.
    auto self = shared_from_this();
    // There is no editing step: when editing is allowed, the edited picture is the original again.
    if (auto d = delegate())
        d->didFinishPickingMediaWithInfo(*this, PickedMediaInfo{image, allowsEditing ? image : nullptr});
    else
        dismiss(true);
    return true;
}

bool ImagePickerController::finishPickingFile(const std::string& path, std::string* error) {
    NV_UI_ASSERT_MAIN();
    auto refuse = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!isVisible()) return refuse("no photo picker is showing");
    if (loading_) return refuse("the picker is still loading the picture picked before");
    // The user hears why: a name that is wrong differs from a file that is no picture.
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // Tested before ec because a missing file can set ec too, and would then get the general
    // reason.
    if (status.type() == std::filesystem::file_type::not_found) return refuse("there is no file " + path);
    if (ec) return refuse("no picture could be read from " + path + " (" + ec.message() + ")");
    if (std::filesystem::is_directory(status)) return refuse(path + " is a folder, not a picture file");
    if (!std::filesystem::is_regular_file(status)) return refuse(path + " is not a picture file");
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return refuse("no picture could be read from " + path + " (" + ec.message() + ")");
    // Checked before reading, so an oversized file is not loaded into memory. Exactly 64 << 20 =
    // 67108864 bytes still passes.
    if (size > kMaxPictureFileBytes) return refuse("the picture file " + path + " is too large");
    auto text = foundation::readWholeFile(path);
    if (!text) return refuse("no picture could be read from " + path + " (" + std::strerror(errno) + ")");
    graphics::ImageBytes bytes(text->begin(), text->end());
    // Looks at the header only; damaged pixels come to light in the thread below.
    if (!graphics::readImageInfo(bytes)) return refuse(path + " is not a JPEG or PNG picture");

    loading_ = true;
    showStatus("Loading");
    // Decoding a camera photo takes long enough to freeze the screen: it runs on a thread of
    // its own, which holds only the bytes and a weak handle, and hands the picture to main.
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    std::thread([weak, bytes = std::move(bytes)] {
        std::shared_ptr<Image> image = Image::fromData(bytes);
        // The weak handle is locked only in this block on main, so the decoding thread never keeps
        // the picker alive and cannot be the one that destroys it.
        runtime::DispatchQueue::main().async([weak, image] {
            auto picker = weak.lock();
            if (!picker) return;
            // Cleared before the outcome is known, so after a failed decode the picker can take
            // another file.
            picker->loading_ = false;
            if (image && picker->finishPicking(image)) return;
            picker->showStatus("This picture cannot be read");
        });
    }).detach();
    return true;
}

void ImagePickerController::showStatus(const std::string& text) {
    // Only direct subviews are searched, so the status label has to stay a child of the root view.
    for (const auto& v : view()->subviews()) {
        auto* label = dynamic_cast<Label*>(v.get());
        if (!label || label->accessibilityIdentifier != "pickerStatus") continue;
        label->setText(text);
        label->setHidden(text.empty());
    }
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
    auto status = std::make_shared<Label>(Rect{16, 60, 343, 24});
    status->accessibilityIdentifier = "pickerStatus";
    status->setHidden(true);
    root->addSubview(status);
    auto cancelButton = std::make_shared<Button>(Rect{16, 620, 100, 32});
    cancelButton->accessibilityIdentifier = "pickerCancel";
    cancelButton->setTitle("Cancel", ControlStates::normal);
    // A strong handle in the action would make a cycle: picker, root view, button, action, picker.
    std::weak_ptr<ImagePickerController> weak = std::static_pointer_cast<ImagePickerController>(shared_from_this());
    cancelButton->addTarget([weak](Control&) {
        if (auto picker = weak.lock()) picker->cancel();
    }, ControlEvent::touchUpInside);
    root->addSubview(cancelButton);
    setView(root);
}

}  // namespace platform::ui
