/*
 * Runs the photo choice from the sheet to the system picker. showPickerOn() makes a chooser,
 * stores the asking screen and calls chooseImage(), which prepares one picker and then presents an
 * action sheet on that screen. The two source actions go through a shared lambda that tests the
 * source, sets it on the picker and presents it; the cancel action dismisses on the screen. The
 * sheet's closures and the caller share ownership of the chooser, and the chooser in turn owns the
 * screen and the picker.
 */
#include "app/common/SImagePicker.hpp"

#include "app/common/Localisation.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/AlertController.hpp"

namespace norvanta {

using platform::ui::AlertAction;
using platform::ui::AlertController;
using platform::ui::ImagePickerController;

// The chooser has to be owned by a shared_ptr before chooseImage() runs, because that method calls
// shared_from_this(). For the same reason this work can't move into the constructor.
std::shared_ptr<SImagePicker> SImagePicker::showPickerOn(const std::shared_ptr<platform::ui::ViewController>& parentVC) {
    auto chooser = std::make_shared<SImagePicker>();
    chooser->parentVC_ = parentVC;
    chooser->chooseImage();
    return chooser;
}

void SImagePicker::chooseImage() {
    picker_ = std::make_shared<ImagePickerController>();
    // A screen that does not implement the delegate interface, or a null one, makes the cast null,
    // and the picker is then left without a delegate.
    if (auto delegate = std::dynamic_pointer_cast<platform::ui::ImagePickerControllerDelegate>(parentVC_))
        picker_->setDelegate(delegate);
    picker_->allowsEditing = false;

    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertController::Style::actionSheet);
    auto self = shared_from_this();  // the actions hold the chooser until one has run
    auto presentPicker = [self](ImagePickerController::SourceType source) {
        // With no screen there is nothing to present on, so the choice ends here.
        if (!self->parentVC_) return;
        if (!ImagePickerController::isSourceTypeAvailable(source)) {
            // The platform refuses a camera picker on a device without one.
            platform::runtime::consoleLog("Source type not available: ", "camera");
            return;
        }
        // The source is set only after the availability test and before presenting, so the picker
        // opens on the chosen source.
        self->picker_->sourceType = source;
        self->parentVC_->present(self->picker_, true);
    };
    sheet->addAction(AlertAction::make(languageSelectedStringForKey("Choose From Gallery"),
                                       AlertAction::Style::defaultStyle, [presentPicker](AlertAction&) {
                                           presentPicker(ImagePickerController::SourceType::photoLibrary);
                                       }));
    sheet->addAction(AlertAction::make(languageSelectedStringForKey("Take Photo"), AlertAction::Style::defaultStyle,
                                       [presentPicker](AlertAction&) {
                                           presentPicker(ImagePickerController::SourceType::camera);
                                       }));
    sheet->addAction(AlertAction::make(languageSelectedStringForKey("Cancel"), AlertAction::Style::cancel,
                                       [self](AlertAction&) {
                                           if (self->parentVC_) self->parentVC_->dismiss(true);
                                       }));
    if (parentVC_) parentVC_->present(sheet, true);
}

}  // namespace norvanta
