#pragma once
// Splits a server-sent-event stream into events, reading it in pieces as they arrive. Rules:
// - Lines end in LF, CR or CRLF, also when a piece ends between the CR and the LF.
// - "event", "data" and "id" fields are read ("data" lines joined by "\n", one space after the
//   colon dropped); comments (":") and other fields are skipped; an empty line completes the
//   event, which is handed over when it had data or a type.
// - Each piece is looked at once: the time to read a stream grows with its length only, however
//   long or short its lines, whichever their endings and however small its pieces. A data line that spans pieces goes straight
//   into its event, so a large event is held once.
// - An event whose data, type and id together are longer than `maxEventBytes`, or a line of
//   another field longer than that, stops the reading: `feed` answers false from then on, until
//   `reset`. Both are counted per event and per line, never per piece: the same bytes give the
//   same answer whether they come in one piece or a byte at a time.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform::foundation {

struct ServerSentEvent {
    std::string type;  // "message" when the event named none
    std::string data;  // the data lines joined by "\n"
    std::string id;
};

class ServerSentEventParser {
public:
    using Handler = std::function<void(ServerSentEvent)>;
    explicit ServerSentEventParser(std::size_t maxEventBytes = 64u << 20) : maxEventBytes_(maxEventBytes) {}

    // Reads the next piece, handing each completed event to `handler` in order. False once an
    // event was too large.
    bool feed(std::string_view piece, const Handler& handler);
    // Forgets everything read (a new connection) and lets go of its memory.
    void reset();

private:
    void partial(const char* begin, const char* end);
    void complete(const char* begin, const char* end, const Handler& handler);
    void line(std::string_view text, const Handler& handler);
    void startData();
    void appendData(const char* begin, const char* end);
    void checkEventSize();
    bool longField(std::string_view text) const;
    void clearLine();

    std::size_t maxEventBytes_;
    std::string line_;        // the start of a line not complete yet, unless it is a data line
    bool inData_ = false;     // the line being read is a data line: its value goes to the event
    bool dataSpace_ = false;  // that value has not started yet: a leading space is dropped
    bool afterCr_ = false;    // the last line ended in CR: an LF first in the next piece is its
    ServerSentEvent event_;
    bool hasData_ = false;
    bool tooLarge_ = false;
};

}  // namespace platform::foundation
