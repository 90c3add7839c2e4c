#pragma once
// Commands on the text screen, one a line, acting on elements by their identifier:
//   tap ID · type ID TEXT · return ID · switch ID on|off · segment ID N · select ID N (or S.N)
//   scroll ID N · alert BUTTON · back · pick FILE|cancel (the photo picker) · share ACTIVITY|cancel
//   (the share sheet) · show [json]
// Every command returns a result with a message: what happened, or why nothing did (unknown
// command, no such element on the screen, covered, disabled, …). The executable adds its own
// commands (wait, platform events) with addCommand().
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Window;

class CommandInterpreter {
public:
    struct Result {
        bool ok = false;
        std::string message;
    };
    // The words after the command name, and the text after the first word (for TEXT).
    struct Arguments {
        std::vector<std::string> words;
        std::string rest;
        std::string afterFirst;
    };
    using Handler = std::function<Result(const Arguments&)>;
    // True when a command's text after its first word is a secret (a password, a token).
    using SecretTest = std::function<bool(const Arguments&)>;
    using WindowProvider = std::function<std::shared_ptr<Window>()>;

    // Acts on the key window unless told otherwise.
    explicit CommandInterpreter(WindowProvider window = {});

    Result execute(const std::string& line);
    // The line as it may be echoed or logged anywhere: a secret text after the command's first
    // word replaced by the mask. The text of a "type" is shown only when it goes into a plain
    // text input found on screen; into a secure field, or one not found (typed ahead, a
    // misspelt identifier), it may be a password. Ask before executing it, while the field is
    // on screen.
    std::string redacted(const std::string& line) const;
    void addCommand(const std::string& name, std::string usage, Handler handler, SecretTest secret = {});
    // Every command with its arguments, one a line, in the order of their names.
    std::string usage() const;

private:
    struct Command {
        std::string usage;
        Handler handler;
        SecretTest secret;
    };
    Result withWindow(const std::function<Result(Window&)>& action) const;
    void addBuiltins();
    WindowProvider window_;
    std::map<std::string, Command> commands_;
};

}  // namespace platform::ui
