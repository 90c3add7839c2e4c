#pragma once
// One conversation of the recent-chat list: the partner's name (with the entry's age), the
// last message, the distance, the partner's picture as far as the partner's picture privacy
// allows, the signed-in user's favourite mark on the partner, the online mark, and the
// last-seen label shown or hidden as far as the partner's last-seen privacy allows.
//
// fill() writes what the entry holds at once and starts the reads; their answers fill in the
// rest. A cell given to another row drops the answers of its earlier fill, so a late picture
// or name never lands in a row that shows someone else.
#include <cstdint>
#include <memory>

#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/TableViewCell.hpp"

namespace platform::ui {
class ViewController;
}

namespace norvanta {

class ChatUser;
class ZoriZodDataManager;

class ChatListCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* reuseId = "ChatListCellid";
    ChatListCell();
    // A cell as the list's prototype makes it.
    static std::shared_ptr<ChatListCell> fromPrototype();

    // Outlets, in the prototype's order.
    std::shared_ptr<platform::ui::Label> lblIndicator;
    std::shared_ptr<platform::ui::Label> lblOnline;
    std::shared_ptr<platform::ui::Label> lblDate;
    std::shared_ptr<platform::ui::Label> lblLastMessage;
    std::shared_ptr<platform::ui::Label> lblDistance;
    std::shared_ptr<platform::ui::Label> lblsername;
    std::shared_ptr<platform::ui::ImageView> imgUser;
    std::shared_ptr<platform::ui::Label> lblIndicattorOnline;
    std::shared_ptr<platform::ui::ImageView> iconOfflibe;
    std::shared_ptr<platform::ui::ImageView> iconFav;

    // Shows the entry. `screen` carries the progress overlay of the favourite checks, made
    // with `dataManager`; both are held weakly by the pending reads.
    void fill(const ChatUser& entry, const std::string& me, const std::shared_ptr<platform::ui::ViewController>& screen,
              const std::shared_ptr<ZoriZodDataManager>& dataManager);

private:
    std::shared_ptr<ChatListCell> self();
    // Runs `apply` on this cell if it still shows the fill that started the read.
    template <typename Fn>
    auto current(Fn apply);
    void favouriteCheck(const std::string& partner, std::function<void(ChatListCell&, bool)> then);
    void showPicture(const std::string& partner);
    void statusArrived(const std::string& partner, const std::string& status);

    std::uint64_t fill_ = 0;
    std::weak_ptr<platform::ui::ViewController> screen_;
    std::weak_ptr<ZoriZodDataManager> dataManager_;
};

}  // namespace norvanta
