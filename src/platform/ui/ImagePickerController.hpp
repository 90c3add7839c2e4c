#pragma once
// The system photo picker. Presented by a screen; the person then picks a picture or cancels,
// which the device side (tests, the text screen's "pick" command) scripts with
// finishPicking() or cancel(). The delegate (held weakly) is told and dismisses the picker
// itself; without a delegate the picker dismisses itself.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Image.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {

class ImagePickerController;

struct PickedMediaInfo {
    std::shared_ptr<Image> originalImage;
    std::shared_ptr<Image> editedImage;
};

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(ImagePickerController& picker, const PickedMediaInfo& info) = 0;
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
};

class ImagePickerController : public ViewController {
public:
    enum class SourceType { photoLibrary, camera, savedPhotosAlbum };

    SourceType sourceType = SourceType::photoLibrary;
    bool allowsEditing = false;
    void setDelegate(const std::shared_ptr<ImagePickerControllerDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }

    // Whether the device offers the source; the camera is a setting of the device.
    static bool isSourceTypeAvailable(SourceType source);
    static void setCameraAvailable(bool available);

    // The device side: the person picked this picture, or cancelled. False when the picker is
    // not on screen.
    bool finishPicking(std::shared_ptr<Image> image);
    bool cancel();
    // The device side for a picture file the person picked. The file is read and its header
    // checked at once: false, with the reason, for a file that holds no picture, is too large,
    // or when the picker is not on screen. The pixels are decoded off the main thread while the
    // picker shows that it is loading, then handed over as finishPicking() does if the picker
    // is still on screen; a picture that turns out corrupt leaves the picker choosing.
    bool finishPickingFile(const std::string& path, std::string* error = nullptr);
    // True while a picked file is being decoded.
    bool isLoading() const { return loading_; }

    // Picture files larger than this are not offered (a camera photo is a few megabytes).
    static constexpr std::uintmax_t kMaxPictureFileBytes = std::uintmax_t{64} << 20;

    void loadView() override;

private:
    void showStatus(const std::string& text);
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    bool loading_ = false;
};

}  // namespace platform::ui
