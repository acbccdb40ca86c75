/*
 * Builds and walks trees of Node values that describe an interface without drawing it. The
 * builders return nodes by value, and the more specific ones fill in fields on top of text,
 * literal or group. Modifiers such as spaced take a node and hand it back changed, so calls can be
 * nested. A parent holds its children in a vector, so pointers from findNode and allNodes last
 * only while the tree keeps its shape.
 */
#include "app/foundation/view_node.h"

#include <utility>

namespace pelko::app {

// Resolves the text once, now: a strings table installed later does not change this node. The key
// is kept beside the result, so the node can still be traced to its entry.
Node text(std::string id, NodeRole role, const platform::LocalizedText& text) {
    Node node;
    node.id = std::move(id);
    node.role = role;
    node.textKey = std::string(text.key);
    node.text = platform::localized(text);
    return node;
}

// Leaves textKey unset, which marks the text as not coming from the strings table, as with an
// account name.
Node literal(std::string id, NodeRole role, std::string text) {
    Node node;
    node.id = std::move(id);
    node.role = role;
    node.text = std::move(text);
    return node;
}

Node button(std::string id, const platform::LocalizedText& label, std::function<void()> action,
            NodeTone tone) {
    // Calls the text builder above; a parameter named text would hide it here.
    Node node = text(std::move(id), NodeRole::Button, label);
    node.action = std::move(action);
    node.tone = tone;
    return node;
}

Node group(std::string id, NodeRole role, std::vector<Node> children) {
    Node node;
    node.id = std::move(id);
    node.role = role;
    node.children = std::move(children);
    return node;
}

Node hbox(std::string id, std::vector<Node> children) {
    return group(std::move(id), NodeRole::Row, std::move(children));
}

Node spaced(Node node, int points) {
    node.spacing = points;
    return node;
}

Node cautionLine(std::string id, std::string text) {
    Node node = literal(std::move(id), NodeRole::Text, std::move(text));
    node.symbol = "exclamationmark.triangle";
    node.tone = NodeTone::Caution;
    return node;
}

Node asksForKeyboard(Node node) {
    node.asksForKeyboard = true;
    return node;
}

// Overwrites enabled through the whole subtree without saving the old values, so it cannot be
// undone from the tree. Children added afterwards are not affected.
void disableAll(Node& node) {
    node.enabled = false;
    for (auto& child : node.children)
        disableAll(child);
}

// Searches depth first and returns the first match, or null if there is none. With duplicate ids,
// a match deep inside the first child wins over the second child itself.
const Node* findNode(const Node& root, std::string_view id) {
    if (root.id == id)
        return &root;
    for (const Node& child : root.children)
        if (const Node* found = findNode(child, id))
            return found;
    return nullptr;
}

Node* findNode(Node& root, std::string_view id) {
    // as_const picks the const overload; without it this function would call itself forever.
    // Casting const away is sound because root was passed in as mutable.
    return const_cast<Node*>(findNode(std::as_const(root), id));
}

namespace {

void collect(const Node& node, std::vector<const Node*>& out) {
    // Adding the node before its children gives reading order, with the root first.
    out.push_back(&node);
    for (const Node& child : node.children)
        collect(child, out);
}

} // namespace

// The result is never empty, as it holds at least the root. The pointers refer into root's tree,
// so root must outlive them.
std::vector<const Node*> allNodes(const Node& root) {
    std::vector<const Node*> out;
    collect(root, out);
    return out;
}

std::string_view roleName(NodeRole role) {
    // With no default label, a compiler that checks enum switches can warn when a role is missing.
    // The return after the switch covers a value that matches no case.
    switch (role) {
    case NodeRole::Stack:
        return "stack";
    case NodeRole::Row:
        return "row";
    case NodeRole::Heading:
        return "heading";
    case NodeRole::Text:
        return "text";
    case NodeRole::Caption:
        return "caption";
    case NodeRole::Button:
        return "button";
    case NodeRole::Link:
        return "link";
    case NodeRole::TextField:
        return "textField";
    case NodeRole::Progress:
        return "progress";
    case NodeRole::Symbol:
        return "symbol";
    case NodeRole::Spacer:
        return "spacer";
    case NodeRole::Separator:
        return "separator";
    case NodeRole::Toggle:
        return "toggle";
    case NodeRole::Menu:
        return "menu";
    case NodeRole::Disclosure:
        return "disclosure";
    case NodeRole::Picker:
        return "picker";
    }
    return "text";
}

// Built like roleName, with "normal" for a value outside the cases. The views point at string
// literals, so they stay valid for the whole run.
std::string_view toneName(NodeTone tone) {
    switch (tone) {
    case NodeTone::Normal:
        return "normal";
    case NodeTone::Secondary:
        return "secondary";
    case NodeTone::Accent:
        return "accent";
    case NodeTone::Positive:
        return "positive";
    case NodeTone::Caution:
        return "caution";
    case NodeTone::Destructive:
        return "destructive";
    }
    return "normal";
}

} // namespace pelko::app
