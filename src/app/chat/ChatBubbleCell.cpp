/*
 * Builds, measures and lays out a chat row in which a bubble stands beside a user picture.
 * bubbleSize measures the labels' current content, and both sizeThatFits, for the row's height,
 * and layoutSubviews, for the frames, start from it, so the labels have to be filled before either
 * runs. buildPrototype comes before all of this, because it creates the views that the other
 * methods dereference.
 */
#include "app/chat/ChatBubbleCell.hpp"

#include <algorithm>

#include "platform/ui/Image.hpp"

namespace norvanta {

using namespace platform::ui;

namespace {
constexpr double kOuter = 5;     // above and below the bubble, and to the row's edge
constexpr double kPadX = 14;     // text to the bubble's sides
constexpr double kPadY = 8;      // text to the bubble's top and bottom
constexpr double kGap = 2;       // message to time
constexpr double kPicture = 30;  // the user picture beside the bubble
constexpr double kShare = 0.7;   // the widest bubble, of the row's width

// The bubble view: sized to fit, it takes the size its labels need at the cell's width.
class BubbleView : public View {
public:
    std::function<Size()> fit;
    Size sizeThatFits(Size size) const override { return fit ? fit() : size; }
};
}  // namespace

ChatBubbleCell::ChatBubbleCell(std::string reuseIdentifier, std::string bubbleAsset, bool trailing)
    : TableViewCell(std::move(reuseIdentifier)), bubbleAsset_(std::move(bubbleAsset)), trailing_(trailing) {
    selectionStyle = SelectionStyle::none;
}

void ChatBubbleCell::buildPrototype(const std::shared_ptr<ImageView>& userImage) {
    auto content = contentView();
    addSubview(content);
    auto bubble = std::make_shared<BubbleView>();
    // A shared handle here would close a cycle from cell to bubble to closure and back. The bare
    // pointer avoids that, and relies on the bubble not being measured after its cell is gone.
    bubble->fit = [this] { return bubbleSize(bounds().width()); };
    viewBubble = bubble;
    viewBubble->accessibilityIdentifier = "viewBubble";
    chatBubbleborder = std::make_shared<ImageView>();
    chatBubbleborder->accessibilityIdentifier = "chatBubbleborder";
    chatBubble = std::make_shared<ImageView>();
    chatBubble->accessibilityIdentifier = "chatBubble";
    senderName = std::make_shared<Label>();
    senderName->accessibilityIdentifier = "senderName";
    lblMessage = std::make_shared<Label>();
    lblMessage->accessibilityIdentifier = "lblMessage";
    lblMessage->numberOfLines = 0;
    lblMessage->font = Font::systemFont(15);
    lblTime = std::make_shared<Label>();
    lblTime->accessibilityIdentifier = "lblTime";
    lblTime->font = Font::systemFont(10);
    lblTime->textColor = Color::gray();
    userImage_ = userImage;
    userImage_->setFrame({0, 0, kPicture, kPicture});
    viewBubble->addSubview(chatBubbleborder);
    viewBubble->addSubview(chatBubble);
    viewBubble->addSubview(lblMessage);
    viewBubble->addSubview(lblTime);
    content->addSubview(viewBubble);
    content->addSubview(userImage_);
    // Has to come last: it dresses chatBubbleborder and chatBubble, which must exist by then.
    awakeFromNib();
}

void ChatBubbleCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    assignBubbleImage();
}

void ChatBubbleCell::assignBubbleImage() {
    auto picture = Image::named(bubbleAsset_);
    if (!picture) return;
    // The insets keep the corners undistorted while the middle stretches, and template rendering
    // lets the tint replace the picture's own colours.
    auto bubble = picture->resizableImage({17, 21, 17, 21}, Image::ResizingMode::stretch)
                      ->withRenderingMode(Image::RenderingMode::alwaysTemplate);
    chatBubbleborder->image = bubble;
    chatBubble->image = bubble;
    chatBubble->tintColor = Color::white();
}

Size ChatBubbleCell::bubbleSize(double rowWidth) const {
    // A 375-point row leaves 375 * 0.7 - 28 = 234.5 for text. A row that has no width yet would
    // give -28, hence the floor of 1.
    const double textWidth = std::max(1.0, rowWidth * kShare - 2 * kPadX);
    Size message = lblMessage->sizeThatFits({textWidth, 0});
    Size time = lblTime->intrinsicContentSize();
    // A message shorter than its time still gets a bubble wide enough for the time, up to the text
    // width.
    return {std::max(message.width, std::min(time.width, textWidth)) + 2 * kPadX,
            kPadY + message.height + kGap + time.height + kPadY};
}

Size ChatBubbleCell::sizeThatFits(Size size) const {
    double width = size.width > 0 ? size.width : bounds().width();
    return {width, bubbleSize(width).height + 2 * kOuter};
}

void ChatBubbleCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const double width = bounds().width();
    Size bubble = bubbleSize(width);
    // Room for the picture and three margins stays free. At 375 points this allows 330, well above
    // the 262.5 share, so it matters only for rows narrower than 150.
    bubble.width = std::min(bubble.width, width - kPicture - 3 * kOuter);
    // In a 375-point row a 200-point bubble starts at 375 - 5 - 30 - 5 - 200 = 135 when trailing,
    // and at 40 otherwise.
    const double x = trailing_ ? width - kOuter - kPicture - kOuter - bubble.width : kOuter + kPicture + kOuter;
    viewBubble->setFrame({x, kOuter, bubble.width, bubble.height});
    // The picture's bottom edge lines up with the bubble's, however tall the message is.
    userImage_->setFrame({trailing_ ? width - kOuter - kPicture : kOuter, kOuter + bubble.height - kPicture, kPicture,
                          kPicture});
    chatBubbleborder->setFrame({0, 0, bubble.width, bubble.height});
    // One point smaller on each side, so the tinted picture below shows as a thin rim.
    chatBubble->setFrame({1, 1, bubble.width - 2, bubble.height - 2});
    const double textWidth = bubble.width - 2 * kPadX;
    Size message = lblMessage->sizeThatFits({textWidth, 0});
    lblMessage->setFrame({kPadX, kPadY, textWidth, message.height});
    lblTime->setFrame({kPadX, kPadY + message.height + kGap, textWidth, lblTime->intrinsicContentSize().height});
}

}  // namespace norvanta
