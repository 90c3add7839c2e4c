#pragma once
// Text commands around the local reminders (the executable's command table adds them):
//   reminder-set ID|BODY|yyyy-MM-dd HH:mm:ss|MMM-dd, yyyy|REPEAT   sets one up as the
//                               reminder service does (REPEAT "Every day", ..., or "None")
//   reminders                   the pending reminders with their next time, and those shown
//   reminders-remove-past       the reminder service's clearing of past reminders
// The executable prints a reminder the device shows as "notification: TITLE: BODY".
namespace platform::ui {
class CommandInterpreter;
}

namespace norvanta {

void addReminderCommands(platform::ui::CommandInterpreter& interpreter);

}  // namespace norvanta
