#include "platform/foundation/ServerSentEventParser.hpp"

#include <algorithm>
#include <cstring>

namespace platform::foundation {

namespace {

// The first `ch` at or after `from` in [from, end), or `end` when there is none. `found` keeps
// the last answer and the search runs again only once `from` has passed it, so whatever the
// line endings (a piece of CR-ended lines holds no LF at all) each byte is looked at once for
// each of the two characters.
const char* nextOf(char ch, const char* from, const char* end, const char*& found) {
    if (found && found >= from) return found;
    const auto* at = static_cast<const char*>(std::memchr(from, ch, static_cast<std::size_t>(end - from)));
    found = at ? at : end;
    return found;
}

// A line's buffer that grew for a long line is let go once the line is read.
constexpr std::size_t kKeptLineCapacity = 64 * 1024;

}  // namespace

bool ServerSentEventParser::feed(std::string_view piece, const Handler& handler) {
    if (tooLarge_) return false;
    const char* at = piece.data();
    const char* end = at + piece.size();
    if (afterCr_ && at < end) {
        if (*at == '\n') ++at;
        afterCr_ = false;
    }
    const char* nextCr = nullptr;
    const char* nextLf = nullptr;
    while (at < end && !tooLarge_) {
        const char* eol = std::min(nextOf('\r', at, end, nextCr), nextOf('\n', at, end, nextLf));
        if (eol == end) {
            partial(at, end);
            break;
        }
        complete(at, eol, handler);
        if (*eol == '\n') {
            at = eol + 1;
        } else if (eol + 1 == end) {
            afterCr_ = true;
            at = end;
        } else {
            at = eol + (eol[1] == '\n' ? 2 : 1);
        }
    }
    return !tooLarge_;
}

void ServerSentEventParser::reset() {
    std::string().swap(line_);
    event_ = ServerSentEvent{};
    inData_ = dataSpace_ = afterCr_ = hasData_ = tooLarge_ = false;
}

void ServerSentEventParser::partial(const char* begin, const char* end) {
    if (inData_) return appendData(begin, end);
    line_.append(begin, static_cast<std::size_t>(end - begin));
    if (longField(line_)) tooLarge_ = true;
    // Once a line shows itself a data line, its value goes straight to the event.
    constexpr std::string_view dataField = "data:";
    if (line_.size() >= dataField.size() && std::string_view(line_).substr(0, dataField.size()) == dataField) {
        startData();
        appendData(line_.data() + dataField.size(), line_.data() + line_.size());
        clearLine();
    }
}

void ServerSentEventParser::complete(const char* begin, const char* end, const Handler& handler) {
    if (inData_) {
        appendData(begin, end);
        inData_ = false;
        return;
    }
    if (line_.empty()) {
        std::string_view text(begin, static_cast<std::size_t>(end - begin));
        // A line is counted whole however it came: the same bytes give the same answer in one
        // piece or in many.
        if (longField(text)) {
            tooLarge_ = true;
            return;
        }
        return line(text, handler);
    }
    line_.append(begin, static_cast<std::size_t>(end - begin));
    if (longField(line_)) {
        tooLarge_ = true;
        return;
    }
    line(line_, handler);
    clearLine();
}

void ServerSentEventParser::line(std::string_view text, const Handler& handler) {
    if (text.empty()) {
        if (hasData_ || !event_.type.empty()) {
            if (event_.type.empty()) event_.type = "message";
            if (handler) handler(std::move(event_));
        }
        event_ = ServerSentEvent{};
        hasData_ = false;
        return;
    }
    if (text.front() == ':') return;  // a comment
    auto colon = text.find(':');
    std::string_view field = text.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (field == "data") {
        startData();
        appendData(value.data(), value.data() + value.size());
        inData_ = false;
        return;
    }
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (field == "event") {
        event_.type = value;
    } else if (field == "id") {
        event_.id = value;
    }
    checkEventSize();
}

bool ServerSentEventParser::longField(std::string_view text) const {
    // A data line's value is counted with its event.
    return text.size() > maxEventBytes_ && text.substr(0, 5) != "data:";
}

void ServerSentEventParser::checkEventSize() {
    if (event_.data.size() + event_.type.size() + event_.id.size() > maxEventBytes_) tooLarge_ = true;
}

void ServerSentEventParser::startData() {
    if (hasData_) event_.data += '\n';
    hasData_ = true;
    inData_ = true;
    dataSpace_ = true;
}

void ServerSentEventParser::appendData(const char* begin, const char* end) {
    if (dataSpace_ && begin < end) {
        if (*begin == ' ') ++begin;
        dataSpace_ = false;
    }
    event_.data.append(begin, static_cast<std::size_t>(end - begin));
    checkEventSize();
}

void ServerSentEventParser::clearLine() {
    line_.clear();
    if (line_.capacity() > kKeptLineCapacity) std::string().swap(line_);
}

}  // namespace platform::foundation
