#pragma once
// Whether the application has been routed into a chat by a received push and the tab
// container has not yet consumed that routing: false at launch; set when a push opens a chat;
// while set, the chat's back action asks for the first screen again, and the tab container's
// first tab shows the chat list once and clears it. Main thread only.
namespace norvanta {

bool isFromNotification();
void setIsFromNotification(bool value);

}  // namespace norvanta
