/*
 * Exercises small interface helpers on the toolkit's own views, controls and windows instead of
 * mock objects. Frames and paths come out of a layout pass, so the tests run layoutIfNeeded before
 * they read them. The screen, the stored language and the camera switch lie outside the objects
 * under test and are set before the call that reads them. Some results are fixed at first read or
 * when a control is built, others follow each call, and the tests change the shared state
 * afterwards to tell the two apart.
 */
#include <gtest/gtest.h>

#include "app/common/InspectableLocalization.hpp"
#include "app/common/LeftAlignedCollectionViewFlowLayout.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/SImagePicker.hpp"
#include "app/common/TextLayout.hpp"
#include "app/common/Theme.hpp"
#include "app/common/ViewFunctions.hpp"
#include "platform/foundation/LanguageTableTestHooks.hpp"
#include "platform/foundation/Notification.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/CollectionView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/TextField.hpp"
#include "platform/ui/UserInput.hpp"
#include "platform/ui/Window.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::ui::Color;
using platform::ui::Rect;

namespace {

using WidgetsTest = testsupport::Harness;

TEST_F(WidgetsTest, HexColoursFollowTheLengthOfTheTrimmedText) {
    struct Case {
        const char* text;
        int a, r, g, b;
    };
    // Three digits are doubled, six are red, green and blue, and eight put alpha first: 80A999FF
    // has alpha 128 and red 169. Other lengths give opaque black. Reading stops at the first
    // character that is no hex digit, so "1G2" yields the value 1, which as a three-digit colour
    // is blue 1 * 17 = 17.
    for (const auto& c : std::vector<Case>{{"#FFF", 255, 255, 255, 255},
                                           {"#80A999", 255, 128, 169, 153},
                                           {"  #80A999 \n", 255, 128, 169, 153},
                                           {"80A999FF", 128, 169, 153, 255},
                                           {"#12345", 255, 0, 0, 0},
                                           {"", 255, 0, 0, 0},
                                           {"#", 255, 0, 0, 0},
                                           {"GGG", 255, 0, 0, 0},
                                           {"1G2", 255, 0, 0, 17}}) {
        // Colour parts run from 0 to 1, so the byte values of the table are divided by 255 before
        // the comparison.
        Color expected = Color::rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
        EXPECT_EQ(colorFromHexString(c.text), expected) << c.text;
    }
    EXPECT_EQ(&AppTheme::appHighlightColor(), &AppTheme::appHighlightColor());  // made once
    EXPECT_EQ(AppTheme::placeholderGrayColor().hexString(), "#CBCBD0");
    EXPECT_EQ(tagColorFrom("#2CDC76"), TagColor::green);
    EXPECT_EQ(AppImages().userPlaceholder, "default_user_image");
}

TEST_F(WidgetsTest, DeviceClassesComeFromTheScreenAtFirstRead) {
    // This has to come before the first read of any size. Asking for the longest side also fixes
    // the width, which is why it is still 568 after the screen has been turned.
    platform::ui::Screen::main().configure({568, 320});  // held sideways
    EXPECT_EQ(ScreenSize::SCREEN_MAX_LENGTH(), 568);
    EXPECT_EQ(ScreenSize::SCREEN_MIN_LENGTH(), 320);
    platform::ui::Screen::main().configure({320, 568});
    EXPECT_EQ(ScreenSize::SCREEN_WIDTH(), 568);  // fixed at first read
    // The device is recognised although its width reads 568, so holding it sideways does not
    // change its class.
    EXPECT_TRUE(DeviceType::IS_IPHONE_5());
    EXPECT_FALSE(DeviceType::IS_IPHONE_6());
    EXPECT_FALSE(DeviceType::IS_IPAD());
}

TEST_F(WidgetsTest, KeyboardFollowingSetsTheBottomConstraint) {
    auto view = std::make_shared<platform::ui::View>(Rect{0, 0, 375, 667});
    auto bar = std::make_shared<platform::ui::View>(Rect{0, 600, 375, 67});
    view->addSubview(bar);
    // The bottom of the view equals the bottom of the bar plus the constant, so a larger constant
    // lifts the bar.
    auto bottom = platform::ui::LayoutConstraint::make(view, platform::ui::LayoutAttribute::bottom, bar,
                                                       platform::ui::LayoutAttribute::bottom);
    // Builds the notification with the keyboard's end frame. The duration can be left out, to show
    // that the constraint is set without it as well.
    auto note = [](double y, double height, bool withDuration = true) {
        nlohmann::json info = {{"UIKeyboardFrameEndUserInfoKey", {{"x", 0}, {"y", y}, {"width", 375}, {"height", height}}}};
        if (withDuration) info["UIKeyboardAnimationDurationUserInfoKey"] = 0.25;
        return platform::foundation::Notification{"UIKeyboardWillChangeFrameNotification", info};
    };
    keyboard(*view, note(367, 300), *bottom);
    EXPECT_EQ(bottom->constant(), 225);
    keyboard(*view, note(367, 300), *bottom);  // compared with the full height, not 225
    EXPECT_EQ(bottom->constant(), 225);
    // The constant is still 225 and so below the keyboard height of 300, which lets the chat
    // variant set its own value, 10 higher.
    keyboardForChat(*view, note(367, 300), *bottom);
    EXPECT_EQ(bottom->constant(), 235);
    // A constant that has already reached the keyboard height of 300 is left alone, so the next
    // call must not pull it down to 225.
    bottom->setConstant(300);
    keyboard(*view, note(367, 300), *bottom);
    EXPECT_EQ(bottom->constant(), 300);
    keyboard(*view, note(667, 300, false), *bottom);  // ends at the bottom edge: hidden
    EXPECT_EQ(bottom->constant(), 0);
    // A value that neither branch would set, so that finding it again proves the call changed
    // nothing.
    bottom->setConstant(5);
    keyboard(*view, platform::foundation::Notification{"x", nullptr}, *bottom);  // no user info
    EXPECT_EQ(bottom->constant(), 5);
}

TEST_F(WidgetsTest, ViewAndButtonFunctions) {
    auto view = std::make_shared<platform::ui::View>(Rect{0, 0, 40, 40});
    roundCorner(*view, 20);
    EXPECT_EQ(view->layer().cornerRadius, 20);
    // Without clipping, content would still be drawn over the rounded corners.
    EXPECT_TRUE(view->clipsToBounds());
    auto popup = std::make_shared<platform::ui::View>();
    addSubviewWitParentSize(*view, popup);
    // The popup starts with an empty frame and takes the parent's size only in this pass.
    view->layoutIfNeeded();
    EXPECT_EQ(popup->frame(), view->bounds());
    auto button = std::make_shared<platform::ui::Button>(Rect{0, 0, 80, 30});
    // A button that has no title yet gives an empty text, so callers need no check for a missing
    // one.
    EXPECT_EQ(buttonTitle(*button), "");
    button->setTitle("Go", platform::ui::ControlStates::normal);
    EXPECT_EQ(buttonTitle(*button), "Go");
    selected(*button);
    EXPECT_EQ(button->currentTitleColor().hexString(), "#007AFF");
    enable(*button, false);
    EXPECT_FALSE(button->isEnabled());
    // Disabling also dims the button, so the state can be seen as well as felt.
    EXPECT_EQ(button->alpha, 0.6);
}

TEST_F(WidgetsTest, LeftAlignedRowsStartAtTheInset) {
    // One object serves as data source and delegate: it supplies three cells and a width for each,
    // all with the same height.
    class Sizes : public platform::ui::CollectionViewDataSource, public platform::ui::CollectionViewDelegate {
    public:
        int numberOfItemsInSection(platform::ui::CollectionView&, int) override { return 3; }
        std::shared_ptr<platform::ui::CollectionViewCell> cellForItemAt(platform::ui::CollectionView& cv,
                                                                         platform::ui::IndexPath p) override {
            return cv.dequeueReusableCell("c", p);
        }
        std::optional<platform::ui::Size> sizeForItemAt(platform::ui::CollectionView&, platform::ui::IndexPath p) override {
            double widths[] = {100, 50, 80};
            return platform::ui::Size{widths[p.row], 30};
        }
    };
    auto layout = std::make_shared<LeftAlignedCollectionViewFlowLayout>();
    layout->sectionInset = {0, 10, 0, 10};
    layout->minimumInteritemSpacing = 5;
    auto cv = std::make_shared<platform::ui::CollectionView>(Rect{0, 0, 375, 200}, layout);
    auto sizes = std::make_shared<Sizes>();
    // The data source asks for cells under the name "c", so it has to be registered before the
    // layout pass makes the first request.
    cv->registerCell("c", [] { return std::make_shared<platform::ui::CollectionViewCell>(); });
    cv->setDataSource(sizes);
    cv->setDelegate(sizes);
    cv->layoutIfNeeded();
    // Each cell starts where the one before ends plus the spacing of 5: 10, then 10 + 100 + 5 =
    // 115, then 115 + 50 + 5 = 170. All three fit into the width of 375, so there is a single row,
    // and the space left over stays on the right.
    EXPECT_EQ(cv->cellForItem({0, 0})->frame().minX(), 10);
    EXPECT_EQ(cv->cellForItem({0, 1})->frame().minX(), 115);
    EXPECT_EQ(cv->cellForItem({0, 2})->frame().minX(), 170);
}

TEST_F(WidgetsTest, RadioButtonDrawsARingAndADotWhileSelected) {
    auto radio = RadioButton::fromInterface(Rect{0, 0, 30, 30});
    radio->layoutIfNeeded();
    // In a square of 30 the ring is inset by 1.5 on each side, which leaves a diameter of 27 and a
    // radius of 13.5. The dot is inset by 6, so it measures 18 across and has a radius of 9.
    EXPECT_EQ(radio->setCircleRadius(), 13.5);
    EXPECT_EQ(radio->circlePath().rect, (Rect{1.5, 1.5, 27, 27}));
    EXPECT_EQ(radio->fillCirclePath().rect, (Rect{6, 6, 18, 18}));
    EXPECT_EQ(radio->fillCirclePath().effectiveCornerRadius(), 9);
    EXPECT_EQ(radio->layer().sublayers().size(), 2u);

    Color green = Color::rgba(0, 1, 0), red = Color::rgba(1, 0, 0);
    radio->setOuterCircleColor(green);
    radio->setSelected(true);
    EXPECT_EQ(radio->innerCircleLayer()->fillColor, green);
    // A new outer colour reaches the ring at once, but the dot keeps the colour it got when its
    // fill was last applied.
    radio->setOuterCircleColor(red);
    EXPECT_EQ(radio->outerCircleLayer()->strokeColor, red);
    EXPECT_EQ(radio->innerCircleLayer()->fillColor, green);  // until the fill state is applied again
    radio->setInnerCircleCircleColor(Color::white());
    // Setting the inner colour applies the fill again, and the dot then takes the current outer
    // colour, red, not the white just passed in.
    EXPECT_EQ(radio->innerCircleLayer()->fillColor, red);
    radio->setSelected(false);
    // Deselecting makes the dot transparent; its layer stays in place.
    EXPECT_EQ(radio->innerCircleLayer()->fillColor, Color::clear());

    auto wide = RadioButton::fromInterface(Rect{0, 0, 60, 30});
    wide->layoutIfNeeded();
    // The circle follows the shorter side and is centred on the longer one: (60 - 27) / 2 = 16.5.
    EXPECT_EQ(wide->circlePath().rect, (Rect{16.5, 1.5, 27, 27}));
    auto tall = RadioButton::fromInterface(Rect{0, 0, 30, 60});
    tall->layoutIfNeeded();
    EXPECT_EQ(tall->circlePath().rect, (Rect{1.5, 16.5, 27, 27}));
    // A gap of 20 is larger than the ring's radius of 13.5 and leaves no room for a dot, so the
    // path is empty instead of having a negative size.
    tall->setInnerCircleGap(20);
    EXPECT_FALSE(tall->fillCirclePath().hasArea());
    // The two layers are added by fromInterface; a button made with the constructor alone has
    // none.
    EXPECT_TRUE(std::make_shared<RadioButton>(Rect{0, 0, 30, 30})->layer().sublayers().empty());
}

TEST_F(WidgetsTest, TextSizeAndHighlight) {
    EXPECT_EQ(textSize("Hallo", 999, 20), (platform::ui::Size{50, 24}));
    // Case is ignored and only the first match is marked, so the second name at position 9 stays
    // plain.
    auto marked = highlight("Anna and ANNA", "anna", Color::rgba(1, 0, 0));
    ASSERT_EQ(marked.runs().size(), 1u);
    EXPECT_EQ(marked.runs()[0].range, (platform::ui::TextRange{0, 4}));
    auto umlaut = highlight("Grüße aus Köln", "KÖLN", Color::black());
    ASSERT_EQ(umlaut.runs().size(), 1u);
    // The range counts bytes of the UTF-8 text and so fits substr: "Grüße aus " takes 12 bytes,
    // and "Köln" takes 5. Upper and lower case also match for umlauts.
    EXPECT_EQ(umlaut.string().substr(umlaut.runs()[0].range.location, umlaut.runs()[0].range.length), "Köln");
    EXPECT_TRUE(highlight("Anna", "Bob", Color::black()).runs().empty());
}

TEST_F(WidgetsTest, InspectableKeysLookUpTheStoredLanguageOnce) {
    platform::foundation::UserDefaults::standard().set("languageCode", "de");
    platform::ui::Label label;
    xibLocKey(label, std::string("Cancel"));
    EXPECT_EQ(label.text(), "Abbrechen");
    // A missing key leaves the label as it is and does not clear it.
    xibLocKey(label, std::nullopt);
    EXPECT_EQ(label.text(), "Abbrechen");
    platform::ui::SegmentedControl segments({"a", "b", "c"});
    // The list is split at the comma without trimming. Two keys for three segments leave the last
    // title unchanged, and a key that no table holds is shown as it stands.
    xibLocKeys(segments, std::string("Cancel, Take Photo"));
    EXPECT_EQ(segments.titleForSegment(0), "Abbrechen");
    EXPECT_EQ(segments.titleForSegment(1), " Take Photo");  // the blank stays part of the key
    EXPECT_EQ(segments.titleForSegment(2), "c");
    platform::foundation::LanguageTableTestHooks::startRecording();  // that miss was the point
    platform::ui::TextField field;
    xibPlaceholderLocKey(field, std::string("Take Photo"));
    EXPECT_EQ(field.placeholder, "Foto aufnehmen");
    platform::foundation::UserDefaults::standard().set("languageCode", "en");
    EXPECT_EQ(label.text(), "Abbrechen");  // set once, when built
}

// Stands in for a screen that uses the chooser: it receives the picker's callbacks and has to
// dismiss the picker itself in both of them.
class ProfileScreen : public platform::ui::ViewController, public platform::ui::ImagePickerControllerDelegate {
public:
    std::shared_ptr<platform::ui::Image> picked;
    int cancels = 0;
    void didFinishPickingMediaWithInfo(platform::ui::ImagePickerController& picker,
                                       const platform::ui::PickedMediaInfo& info) override {
        picked = info.originalImage;
        picker.dismiss(true);
    }
    void imagePickerControllerDidCancel(platform::ui::ImagePickerController& picker) override {
        ++cancels;
        picker.dismiss(true);
    }
};

TEST_F(WidgetsTest, ThePhotoChooserHandsThePickerToTheScreen) {
    platform::foundation::UserDefaults::standard().set("languageCode", "de");
    auto window = std::make_shared<platform::ui::Window>();
    auto screen = std::make_shared<ProfileScreen>();
    // The screen must be the root of a visible window before the chooser can present anything on
    // it.
    window->setRootViewController(screen);
    window->makeKeyAndVisible();

    SImagePicker::showPickerOn(screen);
    // The cast gives null if something other than an alert is on top, and the assertion below then
    // stops the test before the sheet is used.
    auto sheet = std::dynamic_pointer_cast<platform::ui::AlertController>(window->topViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), platform::ui::AlertController::Style::actionSheet);
    ASSERT_EQ(sheet->actions().size(), 3u);
    EXPECT_EQ(sheet->actions()[0]->title(), "Aus Galerie wählen");
    // The button is found by its German title, so the language has to be stored before the sheet
    // is built.
    EXPECT_TRUE(platform::ui::UserInput::tapAlertButton(*window, "Abbrechen").ok);
    EXPECT_EQ(window->topViewController(), screen);  // nothing presented

    // The chooser is kept this time because the picker it creates is reached through it.
    auto chooser = SImagePicker::showPickerOn(screen);
    EXPECT_TRUE(platform::ui::UserInput::tapAlertButton(*window, "Foto aufnehmen").ok);
    auto picker = chooser->picker();
    EXPECT_EQ(window->topViewController(), picker);
    EXPECT_EQ(picker->sourceType, platform::ui::ImagePickerController::SourceType::camera);
    EXPECT_FALSE(picker->allowsEditing);
    EXPECT_TRUE(picker->finishPicking(std::make_shared<platform::ui::Image>(platform::ui::Size{2000, 1500}, 2)));
    // 2000 points at scale 2 are 4000 pixels: the screen gets the picture in full size, and any
    // reduction is left to later steps.
    EXPECT_EQ(screen->picked->pixelSize().width, 4000);
    EXPECT_EQ(window->topViewController(), screen);
    EXPECT_FALSE(picker->cancel());  // no longer on screen

    // Camera availability is shared by all pickers, so it is switched off only after the part that
    // needs the camera.
    platform::ui::ImagePickerController::setCameraAvailable(false);
    SImagePicker::showPickerOn(screen);
    EXPECT_TRUE(platform::ui::UserInput::tapAlertButton(*window, "Foto aufnehmen").ok);
    EXPECT_EQ(window->topViewController(), screen);  // refused: no camera
}

}  // namespace
