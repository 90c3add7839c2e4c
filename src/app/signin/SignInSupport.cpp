/*
 * Fetches a link's bytes for the sign-in screens, builds underlined text and runs the eye of a
 * password field. A fetch ends in one delivery on the main queue, whether the link was refused at
 * once or the transfer finished. PasswordEye keeps no state of its own: toggle() and textChanged()
 * both work on the button's tag, which has to agree with the field's isSecureTextEntry.
 */
#include "app/signin/SignInSupport.hpp"

#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/InspectableLocalization.hpp"
#include "platform/foundation/URLSession.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/ViewController.hpp"

namespace norvanta {

using namespace platform::ui;

void fetchLinkContents(const std::string& link,
                       std::function<void(std::optional<PictureBytes>, std::optional<std::string>)> completion) {
    using platform::foundation::URLError;
    // Moves the completion out when it runs, so one copy can deliver once; each path below calls
    // it a single time.
    auto deliver = [completion = std::move(completion)](std::optional<PictureBytes> data,
                                                        std::optional<std::string> error) mutable {
        platform::runtime::DispatchQueue::main().async(
            [completion = std::move(completion), data = std::move(data), error = std::move(error)]() mutable {
                completion(std::move(data), std::move(error));
            });
    };
    const bool isLink = link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0;
    if (!isLink) {
        // The refusal goes through the queue too, so a caller on the main thread gets control back
        // before its completion runs.
        deliver(std::nullopt, URLError{URLError::Code::unsupportedURL, link}.description());
        return;
    }
    auto task = platform::foundation::URLSession::shared().dataTask(
        platform::foundation::URLRequest(link),
        [deliver](std::optional<platform::foundation::Bytes> data, std::optional<platform::foundation::HTTPURLResponse>,
                  std::optional<URLError> error) mutable {
            // With neither data nor an error, a default URLError supplies the text, so the
            // completion still receives one of the two.
            if (error || !data) {
                deliver(std::nullopt, error ? error->description() : URLError{}.description());
                return;
            }
            deliver(std::move(*data), std::nullopt);
        });
    task->resume();
}

AttributedString underlinedText(const std::string& text) {
    AttributedString attributed(text);
    attributed.addUnderline({0, text.size()});
    return attributed;
}

void PasswordEye::toggle() const {
    if (!field || !button) return;
    // Tag 0 means hidden now, so this tap shows the text and sets the tag to 1; the next tap reads
    // 1 and reverses both.
    const bool showClear = button->tag == 0;
    field->isSecureTextEntry = !showClear;
    if (icon) icon->image = Image::named(showClear ? "ic_show_password" : "ic_hide_password");
    button->tag = showClear ? 1 : 0;
}

void PasswordEye::textChanged() const {
    if (!field || !button) return;
    if (field->text().empty()) {
        // Without this reset, text typed after emptying a field shown in clear would be readable
        // from its first character.
        hide();
        field->isSecureTextEntry = true;
        button->tag = 0;
        if (icon) icon->image = Image::named("ic_hide_password");
    } else {
        button->setHidden(false);
        if (icon) icon->setHidden(false);
    }
}

void PasswordEye::hide() const {
    if (button) button->setHidden(true);
    if (icon) icon->setHidden(true);
}

}  // namespace norvanta
