// The outbox of one event stream: what a slow reader may leave waiting is bounded, by the
// stream's own bound and by the server's budget for all its clients; a value's text shared by
// several streams is counted once and keeps its place in each stream; the end of a stream is
// told once.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "service/StreamOutbox.hpp"
#include "service/ValueTexts.hpp"

using namespace service;
using platform::database::detail::TreeNode;

namespace {

// A value too large for one leaf: its text is made apart (ValueText).
NodeRef objectValue(int children) {
    nlohmann::json value = nlohmann::json::object();
    for (int i = 0; i < children; ++i) value["k" + std::to_string(i)] = std::string(100, 'x');
    return TreeNode::fromJson(value);
}

std::string joined(const std::deque<StreamChunk>& chunks) {
    std::string text;
    for (const auto& chunk : chunks) text += chunk.head + (chunk.value ? chunk.value->text() : "") + chunk.tail;
    return text;
}

}  // namespace

TEST(StreamOutboxTest, AReaderTooFarBehindIsCutOffAndItsEndIsToldOnce) {
    StreamOutbox outbox(100);
    int ended = 0;
    outbox.onEnd([&] { ++ended; });
    std::deque<StreamChunk> taken;
    EXPECT_TRUE(outbox.push(std::string(150, 'a'))) << "one event larger than the bound goes when nothing waits";
    EXPECT_TRUE(outbox.take(taken));
    EXPECT_EQ(taken.size(), 1u);

    EXPECT_TRUE(outbox.push(std::string(60, 'b')));
    EXPECT_FALSE(outbox.push(std::string(60, 'c'))) << "120 bytes would wait: the reader is cut off";
    EXPECT_FALSE(outbox.open());
    EXPECT_FALSE(outbox.take(taken));
    EXPECT_TRUE(taken.empty()) << "what waited is dropped; the client starts afresh when it reconnects";
    EXPECT_FALSE(outbox.push("d"));

    EXPECT_EQ(ended, 0);
    outbox.finish();
    outbox.finish();
    EXPECT_EQ(ended, 1);
}

TEST(StreamOutboxTest, AValueSentByManyStreamsIsCountedOnceAndAReaderBehindIsCutWhenTheServerHoldsTooMuch) {
    SendBudget budget(30000);
    ValueTexts texts(budget);
    const NodeRef value = objectValue(100);  // about 10 KB of text
    StreamOutbox caughtUp(1u << 20, budget), behind(1u << 20, budget);
    behind.push("event: first\n\n");  // never taken: this reader is behind

    auto text = texts.get(value, false);
    EXPECT_EQ(texts.get(value, true), text) << "the same node, the same text";
    for (auto* outbox : {&caughtUp, &behind}) EXPECT_TRUE(outbox->push(StreamChunk{"<", text, ">", {}}));
    text->make();
    EXPECT_LT(budget.used(), value->bytes() + 100) << "counted once";
    std::deque<StreamChunk> taken;
    caughtUp.take(taken);
    ASSERT_EQ(taken.size(), 1u);

    // Another value takes the server past its budget: who is behind is cut off, who is not still gets it.
    auto large = texts.get(objectValue(250), false);
    large->make();
    ASSERT_TRUE(budget.over());
    EXPECT_FALSE(texts.get(objectValue(10), true)) << "a new reply would be refused now";
    EXPECT_TRUE(caughtUp.push(StreamChunk{"", large, "", {}})) << "nothing waits for this reader";
    EXPECT_FALSE(behind.push(StreamChunk{"", large, "", {}}));
    EXPECT_FALSE(behind.open());
    EXPECT_TRUE(caughtUp.open());
    caughtUp.take(taken);  // sent
    taken.clear();
    large.reset();
    EXPECT_LT(budget.used(), value->bytes() + 100) << "what the cut reader held is given back";
}

TEST(StreamOutboxTest, AChunkWaitsForItsValuesTextAndTheChunksAfterItWaitBehindIt) {
    SendBudget budget(1u << 20);
    ValueTexts texts(budget);
    auto outbox = std::make_shared<StreamOutbox>(1u << 20, budget);
    int wakes = 0;
    outbox->attach([&] { ++wakes; });
    std::deque<StreamChunk> taken;
    outbox->take(taken);

    const NodeRef value = objectValue(20);
    auto text = texts.get(value, false);
    ASSERT_FALSE(text->ready());
    outbox->push("a;");
    outbox->push(StreamChunk{"b=", text, ";", {}});
    outbox->push("c;");
    EXPECT_TRUE(outbox->take(taken));
    EXPECT_EQ(joined(taken), "a;") << "the rest waits for the value's text";

    const int before = wakes;
    text->make();
    EXPECT_GT(wakes, before) << "the server's thread is woken when the text is there";
    EXPECT_TRUE(outbox->take(taken));
    EXPECT_EQ(joined(taken), "b=" + value->jsonText() + ";c;");
}
