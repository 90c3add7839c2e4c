#pragma once
// The places autocomplete screen: a search field, the predictions for what was typed, and a
// cancel button. The screen itself only reports to its delegate; the presenter dismisses it.
// The delegate is held weakly. Main thread only.
//
// The service behind it is played by the user's side (tests, the executable's "place"
// command): userTyped() asks for predictions, userPicked() chooses a place, userCancelled()
// taps cancel, lookupFailed() is the service's error.
#include <memory>
#include <string>

#include "platform/services/places/Place.hpp"
#include "platform/ui/ViewController.hpp"

namespace platform::ui {
class TextField;
class Button;
class Control;
}  // namespace platform::ui

namespace platform::services {

class AutocompleteViewController;

class AutocompleteViewControllerDelegate {
public:
    virtual ~AutocompleteViewControllerDelegate() = default;
    virtual void didAutocompleteWith(AutocompleteViewController& controller, const Place& place) = 0;
    virtual void didFailAutocompleteWithError(AutocompleteViewController& controller,
                                              const std::string& localizedDescription) = 0;
    virtual void wasCancelled(AutocompleteViewController& controller) = 0;
    virtual void didRequestAutocompletePredictions(AutocompleteViewController&) {}
    virtual void didUpdateAutocompletePredictions(AutocompleteViewController&) {}
    // A prediction the user tapped; true lets the screen look the place up.
    virtual bool didSelectPrediction(AutocompleteViewController&, const std::string& /*prediction*/) { return true; }
};

class AutocompleteViewController : public ui::ViewController {
public:
    AutocompleteViewController() = default;

    void setDelegate(const std::shared_ptr<AutocompleteViewControllerDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<AutocompleteViewControllerDelegate> delegate() const { return delegate_.lock(); }

    void loadView() override;

    // The user's side.
    void userTyped(const std::string& query);
    // The prediction named after the place is selected; when the delegate lets it, the place
    // is reported as chosen.
    void userPicked(const Place& place);
    void userCancelled();
    void lookupFailed(const std::string& localizedDescription);

    // The autocomplete screen shown highest in the key window, if any.
    static std::shared_ptr<AutocompleteViewController> shownInKeyWindow();

private:
    void cancelTapped(ui::Control& sender);
    void searchChanged(ui::Control& sender);
    std::weak_ptr<AutocompleteViewControllerDelegate> delegate_;
    std::shared_ptr<ui::TextField> tfSearch_;
};

}  // namespace platform::services
