#pragma once
// A message the signed-in user sent: a bubble at the row's right edge ("chatBubbleSender").
#include <memory>

#include "app/chat/ChatBubbleCell.hpp"

namespace norvanta {

class ChatSenderCell : public ChatBubbleCell {
public:
    static constexpr const char* reuseId = "ChatSenderCellid";
    ChatSenderCell();
    // A cell as the table's prototype makes it, bubble dressed.
    static std::shared_ptr<ChatSenderCell> fromPrototype();

    // Outlet: the picture beside the bubble (what the prototype shows).
    std::shared_ptr<platform::ui::ImageView> senderUserImage;
};

}  // namespace norvanta
