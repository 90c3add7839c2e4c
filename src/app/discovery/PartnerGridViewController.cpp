/*
 * Runs the grid that both partner lists share, leaving the look, the request and the reply
 * handling to subclasses. A tap on a check button or a call to internetConnection() ends in
 * load(), which checks connectivity, shows an overlay, calls request() and passes the reply to
 * listAnswered() on the main queue. The cells read the data manager's rows directly, so new rows
 * show only after reloadGrid(). Opening a partner first reads one favourite mark, with a flag
 * blocking further taps until the answer comes.
 */
#include "app/discovery/PartnerGridViewController.hpp"

#include "app/backend/User.hpp"
#include "app/backend/UserFilter.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/ScreenElements.hpp"
#include "app/common/Theme.hpp"
#include "app/discovery/DogCell.hpp"
#include "app/discovery/DogPartnerDetailViewController.hpp"
#include "app/realtime/Connectivity.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/NavigationController.hpp"

namespace norvanta {

using namespace platform::ui;

PartnerGridViewController::PartnerGridViewController() : dataManager_(std::make_unique<ZoriZodDataManager>()) {}

void PartnerGridViewController::loadView() {
    auto root = makeScreenRoot();
    const double width = root->frame().width();
    // Targets, data source and delegate need a shared pointer to this object, which does not exist
    // yet in the constructor; the wiring therefore belongs here.
    auto self = std::dynamic_pointer_cast<PartnerGridViewController>(shared_from_this());
    bannerHeader = addBannerHeader(*root);

    btnFemale = RadioButton::fromInterface({16, 80, 24, 24});
    btnFemale->accessibilityIdentifier = "btnFemale";
    btnFemale->addTarget(self, &PartnerGridViewController::femaleSelected, ControlEvent::touchUpInside);
    root->addSubview(btnFemale);
    root->addSubview(makeLabel("lblFemale", "Female", {44, 80, 120, 24}));
    btnMale = RadioButton::fromInterface({width / 2, 80, 24, 24});
    btnMale->accessibilityIdentifier = "btnMale";
    btnMale->addTarget(self, &PartnerGridViewController::maleSelcted, ControlEvent::touchUpInside);
    root->addSubview(btnMale);
    root->addSubview(makeLabel("lblMale", "Male", {width / 2 + 28, 80, 120, 24}));
    // Both genders ticked: the first load lists everybody.
    for (auto& button : {btnFemale, btnMale}) {
        // The selected state drives the filter and the image is only what the user sees, so both
        // have to be set.
        button->setSelected(true);
        button->setImage(Image::named("icon_check"), ControlStates::normal);
    }

    auto layout = std::make_shared<CollectionViewFlowLayout>();
    layout->minimumInteritemSpacing = 5;
    layout->minimumLineSpacing = 5;
    collectionView = std::make_shared<CollectionView>(Rect{0, 112, width, root->frame().height() - 112}, layout);
    collectionView->accessibilityIdentifier = "collectionView";
    // Has to be registered under the same identifier that cellForItemAt dequeues with.
    collectionView->registerCell(DogCell::reuseIdentifier, [] { return DogCell::fromPrototype(); });
    collectionView->setDataSource(self);
    collectionView->setDelegate(self);
    root->addSubview(collectionView);
    // The grid ends where its screen ends: inside the tab container that is the tab bar's top
    // edge, so a cell scrolled into view is never behind the bar.
    LayoutConstraint::activate({LayoutConstraint::make(collectionView, LayoutAttribute::top, root, LayoutAttribute::top, 112),
                                LayoutConstraint::make(collectionView, LayoutAttribute::bottom, root, LayoutAttribute::bottom)});
    setView(root);
}

void PartnerGridViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    tellDelegateAboutToAppear();
}

// --- check buttons ------------------------------------------------------------------------

void PartnerGridViewController::maleSelcted(Control&) { checkTapped(*btnMale, *btnFemale, Filter::male, Filter::female); }

void PartnerGridViewController::femaleSelected(Control&) {
    checkTapped(*btnFemale, *btnMale, Filter::female, Filter::male);
}

// Ticking a gender lists it (everybody when the other is ticked too); unticking one lists the
// other gender, so no state lists nobody.
void PartnerGridViewController::checkTapped(RadioButton& tapped, RadioButton& other, Filter tappedGender,
                                            Filter otherGender) {
    // From both ticked, tapping female unticks it and lists males; tapping it again finds male
    // still ticked and lists everybody. Unticking male while female is already off lists females.
    tapped.setSelected(!tapped.isSelected());
    if (tapped.isSelected()) {
        tapped.setImage(Image::named("icon_check"), ControlStates::normal);
        load(other.isSelected() ? Filter::everybody : tappedGender);
        return;
    }
    tapped.setImage(nullptr, ControlStates::normal);
    // Changes the other button's image alone; its selected state, which the next tap reads, stays
    // as it was.
    if (look().untickShowsOther) other.setImage(Image::named("icon_check"), ControlStates::normal);
    load(otherGender);
}

// --- loading --------------------------------------------------------------------------------

// At load the screen is not in a window yet and could present nothing: the alert then waits
// for the next turn of the main queue, when the screen is shown.
void PartnerGridViewController::showOfflineAlert() {
    auto loaded = viewIfLoaded();
    // Tested again on every turn: the call keeps posting itself until the view has a window, and
    // stops when the screen is gone.
    if (loaded && loaded->window()) {
        showAlert(*this, "", languageSelectedStringForKey("Please check your internet connection"));
        return;
    }
    platform::runtime::DispatchQueue::main().async([weak = weak_from_this()] {
        if (auto screen = std::dynamic_pointer_cast<PartnerGridViewController>(weak.lock())) screen->showOfflineAlert();
    });
}

void PartnerGridViewController::internetConnection() { load(Filter::everybody); }

void PartnerGridViewController::load(Filter filter) {
    // Checked before the overlay goes up, so the offline path has nothing to take down.
    if (!Connectivity::isConnectedToInternet()) {
        showOfflineAlert();
        return;
    }
    auto overlay = showHUD(*this);
    // The empty text stands for no gender filter; the other two take their wording from
    // UserFilter.
    const std::string text = filter == Filter::everybody ? ""
                             : filter == Filter::male    ? std::string(rawValue(UserFilter::male))
                                                         : std::string(rawValue(UserFilter::female));
    // Held weakly so that a slow request does not keep a closed screen alive.
    std::weak_ptr<PartnerGridViewController> weak =
        std::dynamic_pointer_cast<PartnerGridViewController>(shared_from_this());
    request(text, [weak, overlay, filter](bool success, const std::string& message) {
        // The message is copied into the block, since the reference belongs to the caller and may
        // be gone by the time main runs this. The overlay is held strongly for the same wait.
        platform::runtime::DispatchQueue::main().async([weak, overlay, filter, success, message] {
            overlay->dismissAnimated(true);
            if (auto screen = weak.lock()) screen->listAnswered(filter, success, message);
        });
    });
}

void PartnerGridViewController::reloadGrid() { collectionView->reloadData(); }

// --- grid -----------------------------------------------------------------------------------

int PartnerGridViewController::numberOfItemsInSection(CollectionView&, int) {
    // Read afresh on each call, so the count always follows the rows the data manager holds now.
    return static_cast<int>(dataManager_->userData().size());
}

std::shared_ptr<CollectionViewCell> PartnerGridViewController::cellForItemAt(CollectionView& view, IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<DogCell>(view.dequeueReusableCell(DogCell::reuseIdentifier, indexPath));
    const auto& rows = dataManager_->userData();
    // The grid may ask for an index that the current rows no longer have; such a cell is returned
    // unfilled instead of reading past the end.
    if (cell && indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < rows.size())
        fillPartnerCell(cell, *rows[static_cast<std::size_t>(indexPath.row)], look().cell);
    return cell;
}

std::optional<Size> PartnerGridViewController::sizeForItemAt(CollectionView&, IndexPath) {
    const auto grid = look();
    // The look is fetched per call, and the device alone decides between its two sizes.
    return DeviceType::IS_IPHONE_5() ? grid.smallItemSize : grid.itemSize;
}

void PartnerGridViewController::didSelectItemAt(CollectionView& view, IndexPath indexPath) {
    // Done before the checks below, so an ignored tap leaves no highlighted cell behind.
    view.deselectItem(indexPath);
    const auto& rows = dataManager_->userData();
    // The bounds check also covers a tap on a cell whose row has since been dropped from a shorter
    // list.
    if (openingPartner_ || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= rows.size()) return;
    auto page = std::dynamic_pointer_cast<DogPartnerDetailViewController>(
        NavigationHelper::shared().viewController(VCIdentifier::dogDetail, StoryboardName::tabBar));
    if (!page) return;
    // Copies the pointer out of the list, so the partner stays valid even if the rows are replaced
    // while the mark is being read.
    const auto partner = rows[static_cast<std::size_t>(indexPath.row)];
    page->userProfile = partner;  // the row itself: the page writes the favourite flag into it
    // Set only once the page exists, because the early return above would otherwise leave the grid
    // deaf to taps. Only the answer below clears it, so an override of readPartnersMark() has to
    // answer on every path.
    openingPartner_ = true;
    std::weak_ptr<PartnerGridViewController> weak =
        std::dynamic_pointer_cast<PartnerGridViewController>(shared_from_this());
    // The page is kept alive by this callback until it is pushed; the screen is held weakly, and
    // if it has gone the page is dropped without being shown.
    readPartnersMark(partner->userId, [weak, page](bool marked) {
        auto screen = weak.lock();
        if (!screen) return;
        // Cleared before the push and whatever the mark says, so the grid takes taps again when
        // the user comes back.
        screen->openingPartner_ = false;
        // Has to be set before the push, as the page's inputs are expected to be in place by then.
        if (marked) page->isFav = true;
        if (auto nav = screen->navigationController()) nav->pushViewController(page, true);
    });
}

}  // namespace norvanta
