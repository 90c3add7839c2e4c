/*
 * Makes the left-hand bubble cell and hands its picture view to the shared bubble code for layout.
 */
#include "app/chat/ChatReceiverCell.hpp"

namespace norvanta {

ChatReceiverCell::ChatReceiverCell() : ChatBubbleCell(reuseId, "chatBubbleReceiver", false) {}

std::shared_ptr<ChatReceiverCell> ChatReceiverCell::fromPrototype() {
    auto cell = std::make_shared<ChatReceiverCell>();
    cell->receiverUserImage = std::make_shared<platform::ui::ImageView>();
    cell->receiverUserImage->accessibilityIdentifier = "receiverUserImage";
    // The picture must be made first, since buildPrototype receives it here.
    cell->buildPrototype(cell->receiverUserImage);
    return cell;
}

}  // namespace norvanta
