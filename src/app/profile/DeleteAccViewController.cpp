/*
 * Builds the account deletion screen in code and runs its flow from choosing a reason to signing
 * out. The reason button opens a popup, which answers through reasonSelected and dismissView; the
 * delete button asks for confirmation and only then reaches deleteAccount. The reason button's
 * title carries the choice from the popup to the request, so anything that changes that title
 * changes what is sent. The alert, the closing animation and the request hold the screen weakly,
 * yet the clean-up after a successful deletion runs even when the screen has gone.
 */
#include "app/profile/DeleteAccViewController.hpp"

#include "app/backend/ResultTuple.hpp"
#include "app/widgets/AdmobBannerVC.hpp"
#include "app/common/AppPresentation.hpp"
#include "app/common/Localisation.hpp"
#include "app/common/LoginDefaults.hpp"
#include "app/common/NavigationHelper.hpp"
#include "app/common/RadioButton.hpp"
#include "app/common/ScreenElements.hpp"
#include "app/common/Theme.hpp"
#include "app/common/ViewFunctions.hpp"
#include "app/profile/PictureCache.hpp"
#include "app/realtime/Connectivity.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/NavigationController.hpp"
#include "platform/ui/Nib.hpp"
#include "platform/ui/TextView.hpp"

namespace norvanta {

using namespace platform::ui;

// Needs the screen to be owned by a shared_ptr already, so it cannot be used from a constructor.
std::shared_ptr<DeleteAccViewController> DeleteAccViewController::self() {
    return std::static_pointer_cast<DeleteAccViewController>(shared_from_this());
}

void DeleteAccViewController::loadView() {
    auto root = makeScreenRoot();
    const double width = root->frame().width();
    auto me = self();
    bannerHeader = addBannerHeader(*root);
    auto btnBack = makeButton("btnBack", "Back", {8, 78, 60, 32});
    btnBack->addTarget(me, &DeleteAccViewController::back, ControlEvent::touchUpInside);
    root->addSubview(btnBack);
    root->addSubview(makeLabel("lblTitle", "Delete Account", {76, 78, width - 152, 32}));
    btnTellus = makeButton("btnTellus", std::string(kNoReasonChosen), {20, 126, width - 40, 44});
    btnTellus->addTarget(me, &DeleteAccViewController::tellusAction, ControlEvent::touchUpInside);
    root->addSubview(btnTellus);
    root->addSubview(makeLabel("lblMessage", "Your message", {20, 180, width - 40, 28}));
    txtViewMessage = std::make_shared<TextView>(Rect{20, 212, width - 40, 150});
    txtViewMessage->accessibilityIdentifier = "txtViewMessage";
    root->addSubview(txtViewMessage);
    // Kept as a member because prepareItemsForPresentation later changes its constant. It has to
    // exist before viewDidLoad runs, which dereferences it on small phones.
    heightConstraint = LayoutConstraint::fixed(txtViewMessage, LayoutAttribute::height, 150);
    LayoutConstraint::activate({heightConstraint});
    auto btnDelete = makeButton("btnDelete", "Delete", {20, 380, width - 40, 44});
    btnDelete->addTarget(me, &DeleteAccViewController::deleteAction, ControlEvent::touchUpInside);
    root->addSubview(btnDelete);
    setView(root);
}

void DeleteAccViewController::viewDidLoad() {
    prepareItemsForPresentation();
    hostBanner(*bannerHeader);
}

void DeleteAccViewController::prepareItemsForPresentation() {
    // Shortens the message box from 150 to 100 on this screen size. Changing the active constraint
    // avoids a second height constraint that would conflict with the first.
    if (DeviceType::IS_IPHONE_5()) heightConstraint->setConstant(100.0);
}

void DeleteAccViewController::back(Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void DeleteAccViewController::tellusAction(Control&) {
    auto reasons = Nib::load<DeleteReasonsView>(DeleteReasonsView::kNibName);
    // Without a popup from the nib the tap does nothing. registerProfileScreens has to have
    // registered the nib first.
    if (!reasons) return;
    addSubviewWitParentSize(*view(), reasons);
    // The popup closes only through this delegate: left unset, both OK and Cancel would have no
    // effect. The cast shares ownership with the screen, so the popup's weak reference stays valid
    // for as long as the screen lives.
    reasons->delegate = std::static_pointer_cast<ReasonsDelegate>(self());
    // The stored value is the tag from the last reasonSelected call. A stored 3 selects btnThird
    // again; the 7 left by Cancel matches no radio button, so the popup opens with none selected.
    const auto stored = LoginDefaults().reason();
    for (const auto& b : {reasons->btnFirst, reasons->btnSecond, reasons->btnThird, reasons->btnFourth, reasons->btnFive})
        if (b && b->tag == stored) b->setSelected(true);
    view()->bringSubviewToFront(reasons);
    popup = reasons;
    // The popup grows from almost nothing to 1.1, shrinks to 0.9 and settles at full size. Each
    // stage starts in the completion of the one before, 0.5 in all (0.2 + 0.15 + 0.15); started
    // together they would compete for the same transform.
    reasons->transform = Transform::scale(0.001, 0.001);
    View::animate(0.2, [reasons] { reasons->transform = Transform::scale(1.1, 1.1); }, [reasons](bool) {
        View::animate(0.15, [reasons] { reasons->transform = Transform::scale(0.9, 0.9); }, [reasons](bool) {
            View::animate(0.15, [reasons] { reasons->transform = Transform::identity(); });
        });
    });
}

// Cancel arrives here as well, with the placeholder and tag 7, and so overwrites an earlier choice
// in the title, the stored tag and selectedReason alike.
void DeleteAccViewController::reasonSelected(const std::string& reason, int index) {
    btnTellus->setTitle(languageSelectedStringForKey(reason), ControlStates::normal);
    LoginDefaults().setReason(index);
    selectedReason = reason;
}

void DeleteAccViewController::dismissView() {
    // The animation closures share this pointer, which keeps the popup alive until it has left its
    // superview.
    auto reasons = popup;
    if (!reasons) return;
    std::weak_ptr<DeleteAccViewController> weak = self();
    View::animate(0.2, [reasons] { reasons->transform = Transform::scale(0.001, 0.001); }, [reasons, weak](bool) {
        View::animate(0.15, [reasons, weak] {
            // Runs from the completion of the shrinking animation, so the popup is not taken away
            // while it is still visibly shrinking.
            reasons->removeFromSuperview();
            if (auto screen = weak.lock()) screen->view()->layoutIfNeeded();
        });
    });
}

void DeleteAccViewController::deleteAction(Control&) {
    auto alert = AlertController::make(languageSelectedStringForKey("Delete Account"),
                                       languageSelectedStringForKey("Are you sure you want to delete the account?"));
    std::weak_ptr<DeleteAccViewController> weak = self();
    alert->addAction(AlertAction::make(languageSelectedStringForKey("YES"), AlertAction::Style::destructive, [weak](AlertAction&) {
        if (auto screen = weak.lock()) screen->deleteAccount();
    }));
    alert->addAction(AlertAction::make(languageSelectedStringForKey("NO"), AlertAction::Style::defaultStyle));
    present(alert, true);
}

void DeleteAccViewController::deleteAccount() {
    // Checked before the overlay is shown, so this early return leaves nothing on screen to take
    // down.
    if (!Connectivity::isConnectedToInternet()) {
        showAlert(*this, "", languageSelectedStringForKey("Please check your internet connection"));
        return;
    }
    auto overlay = showHUD(*this);
    const auto userId = LoginDefaults().userId().value_or("");
    const auto reason = btnTellus->currentTitle().value_or("");
    dataManager.deleteUserAccopunt(userId, reason, txtViewMessage->text(),
                                   [weak = std::weak_ptr<DeleteAccViewController>(self()), overlay](
                                       bool success, const std::string& message) {
        platform::runtime::consoleLog("message", message);
        // The reply is handled on the main queue whichever queue delivers it, because everything
        // below touches views or the sign-in state.
        platform::runtime::DispatchQueue::main().async([weak, overlay, success, message] {
            auto screen = weak.lock();
            if (message == "User does not exist!" && screen)
                showAlertView(screen, "", languageSelectedStringForKey("User does not exist!"));
            if (success) {
                // The back-end client has marked the record and signed out already.
                removeRegisterStatus();
                // These steps do not depend on the screen: if it was closed while the request ran,
                // the device is still signed out and only the move to the start screen is skipped.
                LoginDefaults().logOut();
                removeCachedImages(platform::foundation::UserDefaults::standard());
                if (screen) rootView(*screen);
            } else if (message == kTemporaryError && screen) {
                showAlert(*screen, "", languageSelectedStringForKey(kTemporaryError));
            }
            // Outside the branches, so success, failure and a closed screen all take the overlay
            // down.
            overlay->dismiss();
        });
    });
}

}  // namespace norvanta
