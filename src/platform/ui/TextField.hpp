#pragma once
// A one-line text input. Editing, as the platform does it: becoming first responder asks the
// delegate (textFieldShouldBeginEditing), then sends editingDidBegin; every keystroke asks
// shouldChangeCharacters for the range it replaces and, when allowed, changes the text and
// sends editingChanged; the return key asks textFieldShouldReturn and sends
// editingDidEndOnExit; resigning sends editingDidEnd. Setting the text in code sends nothing.
// The delegate is held weakly.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TextEditing.hpp"

namespace platform::ui {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool shouldChangeCharacters(TextField&, CharacterRange, const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class KeyboardType { defaultType, emailAddress, numberPad, phonePad, decimalPad, url };
enum class ReturnKeyType { defaultType, next, done, go, send, search };
// Which letters the keyboard types as capitals: none, the first of each word, the first of
// each sentence, or every one. The stand-in's default is none; screens set what they need.
enum class TextAutocapitalizationType { none, words, sentences, allCharacters };

class TextField : public Control {
public:
    TextField();
    explicit TextField(Rect frame);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    std::optional<std::string> placeholder;
    bool isSecureTextEntry = false;
    Font font = Font::systemFont(17);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::natural;
    KeyboardType keyboardType = KeyboardType::defaultType;
    ReturnKeyType returnKeyType = ReturnKeyType::defaultType;
    TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::none;
    // A view shown above the keyboard while editing (a toolbar with a done button).
    std::shared_ptr<View> inputAccessoryView;

    void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // What the keyboard does, one key at a time (the simulated user types through these).
    // Each returns whether the text changed. Typed letters follow the autocapitalisation
    // setting, as the keyboard's shift key would; a paste (replaceAll) and setText do not.
    bool insertText(const std::string& characters);
    bool deleteBackward();
    // Replaces the whole text as one edit (pasting over a selection of everything).
    bool replaceAll(const std::string& text);
    void returnKey();

    Size intrinsicContentSize() const override;
    void describe(ElementInfo& info) const override;

private:
    bool edit(CharacterRange range, const std::string& replacement);
    std::string text_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
};

}  // namespace platform::ui
