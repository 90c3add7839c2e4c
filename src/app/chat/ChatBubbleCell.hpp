#pragma once
// What the two bubble cells of the chat have in common: a message's text and time in a bubble
// drawn twice from one stretchable template picture, once in the border's tint and once in
// white over it. The bubble is dressed once, when the prototype is built (awakeFromNib);
// reuse only changes the labels. The cell measures its own height (the message wraps at
// seven tenths of the row's width), so the table's rows fit their messages.
#include <memory>
#include <string>

#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TableViewCell.hpp"

namespace norvanta {

class ChatBubbleCell : public platform::ui::TableViewCell {
public:
    // Outlets.
    std::shared_ptr<platform::ui::Label> senderName;
    std::shared_ptr<platform::ui::Label> lblMessage;
    std::shared_ptr<platform::ui::Label> lblTime;
    std::shared_ptr<platform::ui::ImageView> chatBubbleborder;
    std::shared_ptr<platform::ui::ImageView> chatBubble;
    std::shared_ptr<platform::ui::View> viewBubble;

    void awakeFromNib() override;
    // Both bubble views get the asset as a stretchable template; without the asset they keep
    // what the prototype gives them.
    void assignBubbleImage();

    platform::ui::Size sizeThatFits(platform::ui::Size size) const override;
    void layoutSubviews() override;

protected:
    // `bubbleAsset`: the picture's name; `trailing`: the bubble sits at the row's right edge.
    ChatBubbleCell(std::string reuseIdentifier, std::string bubbleAsset, bool trailing);
    // Builds the prototype's views (the storyboard's part) and runs awakeFromNib.
    void buildPrototype(const std::shared_ptr<platform::ui::ImageView>& userImage);

private:
    platform::ui::Size bubbleSize(double rowWidth) const;
    std::string bubbleAsset_;
    bool trailing_;
    std::shared_ptr<platform::ui::ImageView> userImage_;
};

}  // namespace norvanta
