/*
 * Makes the right-hand bubble cell and hands its picture view to the shared bubble code for
 * layout.
 */
#include "app/chat/ChatSenderCell.hpp"

namespace norvanta {

ChatSenderCell::ChatSenderCell() : ChatBubbleCell(reuseId, "chatBubbleSender", true) {}

std::shared_ptr<ChatSenderCell> ChatSenderCell::fromPrototype() {
    auto cell = std::make_shared<ChatSenderCell>();
    cell->senderUserImage = std::make_shared<platform::ui::ImageView>();
    cell->senderUserImage->accessibilityIdentifier = "senderUserImage";
    // The picture must be made first, since buildPrototype receives it here.
    cell->buildPrototype(cell->senderUserImage);
    return cell;
}

}  // namespace norvanta
