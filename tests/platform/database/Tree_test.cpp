// The tree's nodes against a plain JSON tree written the same way: after every write of a
// random run (small and large values, removals, writes below leaves and values that are not
// objects, objects split into many chunks) both read the same, their texts are the same byte
// for byte, and a snapshot taken along the way still reads as it did when it was taken.
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/database/Tree.hpp"
#include "platform/database/TreeView.hpp"

using nlohmann::json;
using namespace platform::database::detail;

namespace {

// Compact text with non-ASCII left as it is; the replace handler puts a substitute for invalid
// UTF-8 where the default would throw.
std::string text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// How the server wrote its JSON tree before it kept nodes (values as the tree keeps them: no
// nulls or empty objects inside); parents left empty go.
json modelSet(json& tree, const Path& path, json value) {
    // Stays null on the early returns below, which callers read as nothing having been there.
    json old;
    if (path.empty()) {
        old = std::move(tree);
        tree = std::move(value);
        return old;
    }
    if (value.is_null()) {
        // chain[i] is the value reached after i keys, so its key in its parent is path[i - 1]. The
        // climb below relies on that offset.
        std::vector<json*> chain{&tree};
        json* at = &tree;
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            // contains() is asked first because operator[] on a missing key would insert a null
            // member, and a removal that finds nothing must leave the model as it was.
            if (!at->is_object() || !at->contains(path[i])) return old;
            at = &(*at)[path[i]];
            chain.push_back(at);
        }
        if (!at->is_object() || !at->contains(path.back())) return old;
        old = std::move((*at)[path.back()]);
        at->erase(path.back());
        // Climbs from the deepest parent to the root and stops at the first object that still has
        // a child. Removing a/b/c from {"a":{"b":{"c":1}}} erases c, then the empty b by path[1],
        // then the empty a by path[0], and the empty root becomes null.
        for (std::size_t i = chain.size(); i-- > 0;) {
            if (!chain[i]->is_object() || !chain[i]->empty()) break;
            if (i == 0)
                tree = nullptr;
            else
                chain[i - 1]->erase(path[i - 1]);
        }
        return old;
    }
    json* at = &tree;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        // A leaf on the way gives place to an object: writing a/b over {"a":5} drops the 5, and
        // old stays null because a/b held nothing. A missing key arrives here as the null that
        // operator[] has just inserted.
        if (!at->is_object()) *at = json::object();
        at = &(*at)[path[i]];
    }
    if (!at->is_object()) *at = json::object();
    json& slot = (*at)[path.back()];
    // A slot that operator[] has just made is null, so a new child reports null as its old value.
    old = std::move(slot);
    slot = std::move(value);
    return old;
}

// Draws keys, paths and values from one seeded generator. Each call moves that generator on, so
// adding or reordering calls changes the rest of the run for a seed.
class RandomValues {
public:
    explicit RandomValues(unsigned seed) : random_(seed) {}
    // Gives 0 to n - 1, both included; n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::string key() {
        // The same k0 to k999 names that value() gives the children of its large objects, so later
        // paths can land inside one. The short list below makes other paths meet often.
        if (below(3) == 0) return "k" + std::to_string(below(1000));  // among many children
        static const std::vector<std::string> keys = {"a", "b", "c", "1", "2", "10", "-3", "m k", "\xc3\xa9t\xc3\xa9", "q\"uote"};
        return keys[static_cast<std::size_t>(below(static_cast<int>(keys.size())))];
    }
    Path path() {
        Path path;
        // Zero to three keys; with none the write replaces the whole tree.
        for (int depth = below(4); depth > 0; --depth) path.push_back(key());
        return path;
    }
    json value(int depth = 0) {
        // The top level draws 0 to 6, where 6 joins 5 in the default case. Depths 1 and 2 draw 0
        // to 5, and depth 3 only 0 to 3, which are leaves or null, so the recursion ends there.
        int choice = below(depth == 0 ? 7 : depth > 2 ? 4 : 6);
        if (depth > 0 && choice == 4) choice = 5;  // many children at the top only
        switch (choice) {
        case 0:
            return below(1000);
        case 1:
            return std::string(static_cast<std::size_t>(below(3) == 0 ? 900 : 5), static_cast<char>('a' + below(26)));
        case 2:
            // The JSON library holds 1.0 and 1 equal but writes them differently, so only the
            // comparison of texts can tell them apart.
            return below(2) ? json(1.0) : json(1);
        case 3:
            // Null at the top asks for a removal; the loops below leave null children out.
            return json();
        case 4: {
            // Many children: past a leaf and past a chunk.
            json many = json::object();
            // Up to 399 draws. Repeated keys overwrite each other and nulls are skipped, so the
            // object may end up with fewer children.
            for (int i = below(400); i > 0; --i) {
                json child = value(depth + 1);
                if (!child.is_null()) many["k" + std::to_string(below(1000))] = std::move(child);
            }
            // An object left without children becomes a leaf, because the model relies on values
            // having no empty objects inside.
            return many.empty() ? json(true) : many;
        }
        default: {
            json object = json::object();
            for (int i = 1 + below(3); i > 0; --i) {
                json child = value(depth + 1);
                if (!child.is_null()) object[key()] = std::move(child);
            }
            return object.empty() ? json(false) : object;
        }
        }
    }

private:
    std::mt19937 random_;
};

// A fatal assertion leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop as well.
void expectSame(const Tree& tree, const json& model, const std::string& when) {
    const NodeRef& root = tree.root();
    // An empty tree has a null root, and the model must be null in exactly the same case.
    ASSERT_EQ(root == nullptr, model.is_null()) << when;
    if (!root) return;
    EXPECT_EQ(root->jsonText(), text(model)) << when;
    EXPECT_EQ(root->bytes(), text(model).size()) << when;
    EXPECT_EQ(*TreeView(root).toJson(), model) << when;
}

TEST(TreeTest, RandomWritesReadAsAPlainJsonTreeAndSnapshotsNeverChange) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        RandomValues random(seed);
        Tree tree;
        json model;
        std::vector<std::pair<NodeRef, std::string>> snapshots;
        for (int step = 0; step < 150; ++step) {
            const Path path = random.path();
            const json value = random.value();
            const std::string when = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " at /" + joinPath(path);
            std::vector<bool> existed;
            // Taken before the write and compared with the returned old value after it, so it also
            // shows that the write left the earlier nodes readable.
            const TreeView before = TreeView(tree.root()).at(path);
            NodeRef old = tree.set(path, value.is_null() ? nullptr : TreeNode::fromJson(value), existed);
            json modelOld = modelSet(model, path, value);
            ASSERT_EQ(old == nullptr, modelOld.is_null()) << when;
            if (old) {
                EXPECT_EQ(*TreeView(old).toJson(), modelOld) << when;
            }
            EXPECT_TRUE(before == TreeView(old)) << when;
            // One flag for the root and one for each key: a path of three keys gives four.
            ASSERT_EQ(existed.size(), path.size() + 1);
            ASSERT_NO_FATAL_FAILURE(expectSame(tree, model, when));
            // About one step in ten. The text is kept as a separate string, which later writes to
            // the model cannot touch; "" stands for an empty tree.
            if (random.below(10) == 0) snapshots.emplace_back(tree.snapshot(), model.is_null() ? "" : text(model));
        }
        for (const auto& [snapshot, was] : snapshots) EXPECT_EQ(snapshot ? snapshot->jsonText() : "", was) << "seed " << seed;
    }
}

TEST(TreeTest, ChildrenWrittenOneByOneWhileSnapshotsAreHeld) {
    Tree tree;
    json model;
    std::vector<bool> existed;
    std::vector<std::pair<NodeRef, json>> snapshots;
    for (int i = 0; i < 600; ++i) {
        // Keys that land in the middle of the chunks as well as at their ends.
        const std::string key = std::to_string((i * 7919) % 1000);
        // 7919 shares no factor with 1000, so the 600 keys all differ: 0, 919, 838 and so on.
        // Every fifth value is null and goes through the removal code of both trees.
        const json value = i % 5 == 4 ? json() : json{{"n", i}, {"text", std::string(30, 'x')}};
        tree.set({"Chat", "Messages", key}, value.is_null() ? nullptr : TreeNode::fromJson(value), existed);
        modelSet(model, {"Chat", "Messages", key}, value);
        // Copies the whole model at steps 0, 50 and so on up to 550. Step 0 writes a value, so no
        // snapshot here has a null root.
        if (i % 50 == 0) snapshots.emplace_back(tree.snapshot(), model);
    }
    ASSERT_NO_FATAL_FAILURE(expectSame(tree, model, "after the writes"));
    for (const auto& [snapshot, was] : snapshots) EXPECT_EQ(snapshot->jsonText(), text(was));
}

TEST(TreeTest, ALeafReadsAsTheJsonLibraryReadsItsText) {
    const std::vector<std::string> texts = {
        R"("plain")", R"("quote \" backslash \\ slash \/ controls \b\f\n\r\t \u0001\u001f")", R"("\u00e9 \ud83d\ude00")",
        "\"\xc3\xa9t\xc3\xa9\"", "0", "-12", "18446744073709551615", "-9223372036854775808", "1.5", "-0.0", "1e+20",
        "2.5E-3", "true", "false", R"({"a":{"b":1,"c":"x"},"d":-1.25})", R"({"k":[1,2]})", "18446744073709551616",
    };
    for (const auto& leafText : texts) {
        const json expected = json::parse(leafText);
        const json read = TreeNode::leaf(leafText)->toJson();
        EXPECT_EQ(read, expected) << leafText;
        // Equality alone would let an integer pass for a float of the same value, so the types are
        // compared too. 18446744073709551616 is one past the unsigned 64-bit range and has to read
        // as a float.
        EXPECT_EQ(read.type(), expected.type()) << leafText;
    }
}

TEST(TreeTest, ValuesCompareAsJsonAndChildrenComeInKeyOrder) {
    Tree tree;
    std::vector<bool> existed;
    json many = json::object();
    // The time falls as the key rises, so ordering by time reverses the order by key: key 499 has
    // the lowest, 501, and key 7 has 993.
    for (int i = 0; i < 500; ++i) many[std::to_string(i)] = json{{"time", 1000 - i}, {"text", std::string(40, 'x')}};
    tree.set({"chat"}, TreeNode::fromJson(many), existed);
    const TreeView chat = TreeView(tree.root()).at({"chat"});
    ASSERT_FALSE(chat.node()->isLeaf());
    auto byKey = chat.orderedKeys({});
    ASSERT_EQ(byKey.size(), 500u);
    EXPECT_EQ(byKey[0], "0");
    // Compared as text, "10" would stand here, straight after "1".
    EXPECT_EQ(byKey[2], "2") << "integer-like keys by number";
    EXPECT_EQ(chat.orderedKeys({"time"}).front(), "499");
    EXPECT_EQ(*chat.at({"7", "time"}).toJson(), 993);

    // Both sides are built afresh, so equality has to come from the contents and not from a shared
    // node.
    auto same = [](const json& a, const json& b) { return TreeView(TreeNode::fromJson(a)) == TreeView(TreeNode::fromJson(b)); };
    EXPECT_TRUE(same(json{{"n", 1.0}, {"t", "x"}}, json{{"n", 1}, {"t", "x"}}));
    EXPECT_TRUE(same(json{{"t", 10.0}}, json{{"t", 10}}));
    EXPECT_FALSE(same(json{{"n", 2}}, json{{"n", 1}}));
    EXPECT_FALSE(same(json{{"n", 1.5}, {"t", "x"}}, json{{"n", 1.25}, {"t", "x"}}));
    EXPECT_FALSE(same(json{{"n", 1.0}, {"t", "x"}}, json{{"n", 1}, {"t", "y"}}));
    // The ".0" is part of a string here, so the rule that makes 1.0 equal 1 must not apply.
    EXPECT_FALSE(same(json("a1.0b"), json("a1b")));
    EXPECT_TRUE(TreeView(TreeNode::fromJson(many)) == chat) << "the same value, made twice";
    EXPECT_FALSE(TreeView() == chat);
}

}  // namespace
