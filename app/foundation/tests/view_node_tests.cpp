/*
 * Checks that view nodes work as plain data: labels are resolved while a node is built, actions
 * can be called directly, and a tree can be searched, changed and listed by id.
 */
#include "app/foundation/view_node.h"
#include "core/platform/strings_table.h"

#include <gtest/gtest.h>
#include <memory>

namespace pelko::app {
namespace {

constexpr platform::LocalizedText kAdd{"g.00000000000000000a01", "Add Account",
                                       "test: a button label"};

TEST(ViewNode, TextNodesKeepTheirKeyAndResolveThroughTheStringsTable) {
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.00000000000000000a01", "Konto hinzufügen");
    // The table has to be in place before button is called, since the node stores the text found
    // at that moment. The translation differs from the "Add Account" in kAdd, so a match proves
    // the lookup.
    platform::ScopedStringsTable scoped(table);

    int pressed = 0;
    Node node = button(
        "accounts.add", kAdd, [&] { ++pressed; }, NodeTone::Accent);
    EXPECT_EQ(node.role, NodeRole::Button);
    EXPECT_EQ(node.textKey, "g.00000000000000000a01");
    EXPECT_EQ(node.text, "Konto hinzufügen");
    EXPECT_EQ(node.tone, NodeTone::Accent);
    node.action();
    EXPECT_EQ(pressed, 1);

    Node value = literal("accounts.row.name", NodeRole::Text, "Personal");
    EXPECT_TRUE(value.textKey.empty());
    EXPECT_EQ(value.text, "Personal");
}

TEST(ViewNode, FindsNodesByIdAtAnyDepth) {
    Node root = group(
        "root", NodeRole::Stack,
        {literal("title", NodeRole::Heading, "Accounts"),
         group("row", NodeRole::Row,
               {literal("row.name", NodeRole::Text, "A"), button("row.signIn", kAdd, nullptr)})});
    // The null action given to this button is harmless here because it is never called; calling an
    // empty std::function throws.
    ASSERT_NE(findNode(root, "row.signIn"), nullptr);
    EXPECT_EQ(findNode(root, "row.signIn")->role, NodeRole::Button);
    EXPECT_EQ(findNode(root, "root"), &root);
    EXPECT_EQ(findNode(root, "missing"), nullptr);

    // Writing through the mutable overload and reading through the const one shows that both reach
    // the node inside the tree, not a copy.
    findNode(root, "row.name")->enabled = false;
    EXPECT_FALSE(findNode(std::as_const(root), "row.name")->enabled);

    std::vector<std::string> ids;
    for (const Node* node : allNodes(root))
        ids.push_back(node->id);
    // Parents come before their children and siblings keep their order, so "row" precedes
    // "row.name".
    EXPECT_EQ(ids, (std::vector<std::string>{"root", "title", "row", "row.name", "row.signIn"}));
}

} // namespace
} // namespace pelko::app
