#pragma once
// A multi-line text input (a scrolling text area). Editing follows the text field: becoming
// first responder asks textViewShouldBeginEditing; each keystroke asks shouldChangeText and,
// when allowed, changes the text and tells textViewDidChange. The delegate is held weakly.
#include <memory>
#include <string>

#include "platform/ui/Font.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TextEditing.hpp"
#include "platform/ui/View.hpp"

namespace platform::ui {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeText(TextView&, CharacterRange, const std::string& /*replacement*/) { return true; }
    virtual void textViewDidChange(TextView&) {}
};

class TextView : public View {
public:
    TextView();
    explicit TextView(Rect frame);

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    Font font = Font::systemFont(12);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::natural;
    bool isEditable = true;
    bool isScrollEnabled = true;
    // A view shown above the keyboard while editing (a toolbar with a done button).
    std::shared_ptr<View> inputAccessoryView;
    // Space between the view's edges and its text.
    EdgeInsets textContainerInset{8, 0, 8, 0};

    void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return isEditable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    bool insertText(const std::string& characters);
    bool deleteBackward();
    bool replaceAll(const std::string& text);

    void describe(ElementInfo& info) const override;

private:
    bool edit(CharacterRange range, const std::string& replacement);
    std::string text_;
    std::weak_ptr<TextViewDelegate> delegate_;
    bool editing_ = false;
};

}  // namespace platform::ui
