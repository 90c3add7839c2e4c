#pragma once
// Fixed prompt texts for task, reminder and event entry and for friend requests. The task and
// event prompts are looked up in the stored language when an instance is made.
#include <string>

namespace norvanta {

class Strings {
public:
    Strings();

    std::string enterTaskTitle;         // "Please enter task title", looked up
    std::string selectTaskImage;        // "Please select task image", looked up
    std::string enterEventTitle;        // "Please enter event title", looked up
    std::string selectReminderTime = "Please select the reminder time!";
    std::string sendFriendRequest = "Send friend request";
};

// Keys of outside services that no configuration step hands over. A key is a deployment
// setting, never a text in the code.
struct AppKeys {
    // The map service's API key (deployment setting "googleApicKey"), read once.
    static const std::string& googleApicKey();
};

}  // namespace norvanta
