// The event-stream parser: each stream gives the same events whole, cut in two at every place,
// cut in three at every pair of places, and a byte at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/ServerSentEventParser.hpp"

using platform::foundation::ServerSentEvent;
using platform::foundation::ServerSentEventParser;

namespace {

struct Case {
    const char* name;
    std::string stream;
    std::vector<ServerSentEvent> events;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"LF", "event: put\ndata: {\"a\":1}\n\n", {{"put", "{\"a\":1}", ""}}},
        {"CRLF", "event: put\r\ndata: x\r\n\r\nevent: patch\r\ndata: y\r\n\r\n", {{"put", "x", ""}, {"patch", "y", ""}}},
        {"CR", "event: put\rdata: x\r\rdata: y\r\r", {{"put", "x", ""}, {"message", "y", ""}}},
        {"data lines joined", "data: a\ndata: b\r\ndata\ndata:\n\n", {{"message", "a\nb\n\n", ""}}},
        {"one space dropped", "data:x\ndata:  y\nevent:t\n\n", {{"t", "x\n y", ""}}},
        {"comments, id, unknown fields", ": hello\nid: 7\nretry: 10\nfoo\nevent: keep-alive\ndata: null\n\n",
         {{"keep-alive", "null", "7"}}},
        {"type without data", "event: ping\n\n", {{"ping", "", ""}}},
        {"empty lines alone", "\n\r\n\r\n", {}},
        {"unfinished event", "data: a\n\ndata: b\n", {{"message", "a", ""}}},
        {"field names are exact", "datax: a\ndat: b\ndata: c\n\n", {{"message", "c", ""}}},
    };
    return all;
}

std::vector<ServerSentEvent> read(const std::vector<std::string>& pieces, std::size_t maxEventBytes = 1 << 20,
                                  bool* refused = nullptr) {
    std::vector<ServerSentEvent> events;
    ServerSentEventParser parser(maxEventBytes);
    bool ok = true;
    for (const auto& piece : pieces) ok = parser.feed(piece, [&](ServerSentEvent e) { events.push_back(std::move(e)); }) && ok;
    if (refused) *refused = !ok;
    return events;
}

void expectEvents(const std::vector<ServerSentEvent>& got, const std::vector<ServerSentEvent>& want, const std::string& how) {
    ASSERT_EQ(got.size(), want.size()) << how;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << how << ", event " << i;
        EXPECT_EQ(got[i].data, want[i].data) << how << ", event " << i;
        EXPECT_EQ(got[i].id, want[i].id) << how << ", event " << i;
    }
}

TEST(ServerSentEventParser, EveryCutGivesTheSameEvents) {
    for (const auto& c : cases()) {
        const std::string& s = c.stream;
        expectEvents(read({s}), c.events, std::string(c.name) + " whole");
        for (std::size_t i = 0; i <= s.size(); ++i) {
            expectEvents(read({s.substr(0, i), s.substr(i)}), c.events, std::string(c.name) + " cut at " + std::to_string(i));
            for (std::size_t j = i; j <= s.size(); ++j)
                expectEvents(read({s.substr(0, i), s.substr(i, j - i), s.substr(j)}), c.events,
                             std::string(c.name) + " cut at " + std::to_string(i) + " and " + std::to_string(j));
        }
        std::vector<std::string> bytes;
        for (char ch : s) bytes.emplace_back(1, ch);
        expectEvents(read(bytes), c.events, std::string(c.name) + " byte by byte");
    }
}

// Many events, their lines ended by LF, CR, CRLF or all three in turn, read in pieces of every
// size from a byte up: the same events each time. A piece may end between a CR and its LF,
// which make one line ending; a CR-ended line followed by an empty line is two.
TEST(ServerSentEventParser, EveryLineEndingInPiecesOfAnySizeGivesTheSameEvents) {
    std::vector<ServerSentEvent> want;
    for (int i = 0; i < 40; ++i)
        want.push_back({i % 3 ? "put" : "message", "line " + std::to_string(i) + (i % 4 ? "" : "\n\nafter an empty one"),
                        i % 5 ? "" : std::to_string(i)});
    struct Endings {
        const char* name;
        std::vector<std::string> inTurn;  // a bare CR is always followed by a CRLF: never read as one
    };
    const std::vector<Endings> endings{{"LF", {"\n"}}, {"CR", {"\r"}}, {"CRLF", {"\r\n"}}, {"mixed", {"\r\n", "\n", "\r"}}};
    for (const auto& ending : endings) {
        std::string stream;
        std::size_t turn = 0;
        auto line = [&](const std::string& text) { stream += text + ending.inTurn[turn++ % ending.inTurn.size()]; };
        for (const auto& event : want) {
            if (event.type != "message") line("event: " + event.type);
            std::size_t from = 0;
            for (std::size_t lf; (lf = event.data.find('\n', from)) != std::string::npos; from = lf + 1)
                line("data: " + event.data.substr(from, lf - from));
            line("data: " + event.data.substr(from));
            line(": a comment");
            if (!event.id.empty()) line("id: " + event.id);
            line("");
        }
        for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}, stream.size()}) {
            std::vector<std::string> pieces;
            for (std::size_t at = 0; at < stream.size(); at += size) pieces.push_back(stream.substr(at, size));
            expectEvents(read(pieces), want, std::string(ending.name) + " in pieces of " + std::to_string(size));
        }
    }
}

// The limit is the event's and the line's, whatever pieces carry them: each stream is judged
// the same whole, cut in two anywhere, and a byte at a time.
TEST(ServerSentEventParser, TheSizeLimitCountsEachEventNotEachPiece) {
    struct Limit {
        const char* name;
        std::string stream;
        bool refused;
        std::size_t events;  // handed over before the reading stopped
    };
    const std::vector<Limit> limits{
        {"data and id at the limit", "data: 12345\nid: 123\n\n", false, 1},
        {"type and data at the limit", "event: p\ndata: 1234567\n\n", false, 1},
        {"one byte over with its id", "data: 123456\nid: 123\n\n", true, 0},
        {"a comment of the limit's length", ": 345678\ndata: 12345678\n\n", false, 1},
        {"a comment too long", ": 3456789\ndata: x\n\n", true, 0},
        {"a line of another field too long", "event: 123456789\n\n", true, 0},
        {"many events each within it", "data: 12345678\n\ndata: 12345678\n\nid: 1\ndata: 1234567\n\n", false, 3},
        {"an event over it after one within", "data: 1234\n\nid: 12\ndata: 123456789\n\n", true, 1},
    };
    for (const auto& limit : limits) {
        const std::string& s = limit.stream;
        std::vector<std::vector<std::string>> feeds{{s}};
        for (std::size_t i = 1; i < s.size(); ++i) feeds.push_back({s.substr(0, i), s.substr(i)});
        std::vector<std::string> bytes;
        for (char ch : s) bytes.emplace_back(1, ch);
        feeds.push_back(bytes);
        for (const auto& pieces : feeds) {
            bool refused = false;
            auto events = read(pieces, 8, &refused);
            EXPECT_EQ(refused, limit.refused) << limit.name << " in " << pieces.size() << " pieces, first " << pieces.front();
            EXPECT_EQ(events.size(), limit.events) << limit.name << " in " << pieces.size() << " pieces, first " << pieces.front();
        }
    }
}

TEST(ServerSentEventParser, AnEventTooLargeStopsTheReadingUntilReset) {
    struct Limit {
        std::vector<std::string> pieces;
        bool refused;
    };
    const std::vector<Limit> limits{
        {{"data: 12345678\n\n"}, false},        // exactly the limit
        {{"data: 123456789\n\n"}, true},        // one byte over, in one line
        {{"data: 1234\ndata: 5678\n\n"}, true},  // over once joined
        {{"data: 1234", "56789"}, true},        // over before the line ends
        {{"event: 123456789"}, true},           // a long line of another field
    };
    for (const auto& limit : limits) {
        bool refused = false;
        auto events = read(limit.pieces, 8, &refused);
        EXPECT_EQ(refused, limit.refused) << limit.pieces.front();
        EXPECT_EQ(events.size(), limit.refused ? 0u : 1u) << limit.pieces.front();
    }

    ServerSentEventParser parser(8);
    std::vector<ServerSentEvent> events;
    auto keep = [&](ServerSentEvent e) { events.push_back(std::move(e)); };
    EXPECT_FALSE(parser.feed("data: 123456789\n\n", keep));
    EXPECT_FALSE(parser.feed("data: ok\n\n", keep));
    parser.reset();
    EXPECT_TRUE(parser.feed("data: ok\n\n", keep));
    expectEvents(events, {{"message", "ok", ""}}, "after reset");
}

}  // namespace
