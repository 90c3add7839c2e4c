#pragma once
// A message of anyone but the signed-in user: a bubble at the row's left edge
// ("chatBubbleReceiver").
#include <memory>

#include "app/chat/ChatBubbleCell.hpp"

namespace norvanta {

class ChatReceiverCell : public ChatBubbleCell {
public:
    static constexpr const char* reuseId = "ChatReceiverCellid";
    ChatReceiverCell();
    // A cell as the table's prototype makes it, bubble dressed.
    static std::shared_ptr<ChatReceiverCell> fromPrototype();

    // Outlet: the picture beside the bubble (what the prototype shows).
    std::shared_ptr<platform::ui::ImageView> receiverUserImage;
};

}  // namespace norvanta
