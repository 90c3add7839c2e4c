#pragma once
// The photo chooser: an action sheet ("Choose From Gallery", "Take Photo", "Cancel") that
// hands the system photo picker to the screen that asked. The screen, when it is the picker's
// delegate, receives the picture or the cancel and dismisses the picker itself. The sheet's
// actions keep the chooser alive until one of them has run.
#include <memory>

#include "platform/ui/ImagePickerController.hpp"
#include "platform/ui/ViewController.hpp"

namespace norvanta {

class SImagePicker : public std::enable_shared_from_this<SImagePicker> {
public:
    // SImagePicker(showPickerOn:): the sheet is presented when this returns.
    static std::shared_ptr<SImagePicker> showPickerOn(const std::shared_ptr<platform::ui::ViewController>& parentVC);

    const std::shared_ptr<platform::ui::ImagePickerController>& picker() const { return picker_; }

private:
    void chooseImage();
    std::shared_ptr<platform::ui::ViewController> parentVC_;
    std::shared_ptr<platform::ui::ImagePickerController> picker_;
};

}  // namespace norvanta
