#pragma once

// The node tree a view produces. Every view is a pure function from its controller's state to a
// tree of nodes; tests read the tree directly, and one renderer turns it into Qt widgets whose
// objectName is the node's id. Ids are stable across state changes so that tests, screenshots
// and focus keep finding the same control.
//
//   Node row = group("accounts.row.personal", NodeRole::Row,
//                    {text("accounts.row.personal.name", NodeRole::Text, "Personal"),
//                     button("accounts.row.personal.signIn", kSignIn, [&] { signIn(); })});
//   Node list = spaced(group("accounts.list", NodeRole::Stack, sections), 16);

#include "core/platform/strings_table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::app {

enum class NodeRole {
    Stack,      // children laid out top to bottom
    Row,        // children laid out left to right
    Heading,    // a title
    Text,       // body text
    Caption,    // small secondary text
    Button,     // a control that runs `action`
    Link,       // text that runs `action` (usually opening a URL)
    TextField,  // a one-line input reporting edits through `onEdit`
    Progress,   // waiting; `progress` in [0, 1] when known, otherwise indeterminate
    Symbol,     // an icon named by `symbol`
    Spacer,     // flexible room between siblings
    Separator,  // a thin line between groups
    Toggle,     // a switch showing `on`, reporting flips through `onToggle`
    Menu,       // a button (text or `symbol`) that pops up its children: Buttons and Separators
    Disclosure, // a titled group showing its children only while `on`; `onToggle` opens/closes
    Picker,     // one choice of its children (Buttons): shows the one `on`, runs another's `action`
};

// How a node is coloured; the design system decides the actual colours.
enum class NodeTone {
    Normal,
    Secondary,
    Accent,
    Positive,
    Caution,
    Destructive,
};

// The keyboard weight of an action: Return presses the default one, Escape the cancel one.
enum class ActionWeight {
    Plain,
    Default,
    Cancel,
};

struct Node {
    std::string id;
    NodeRole role = NodeRole::Text;
    // The strings-table key the text came from (empty for values such as names or versions),
    // and the text as resolved for people.
    std::string textKey;
    std::string text;
    bool enabled = true;
    NodeTone tone = NodeTone::Normal;
    std::function<void()> action;
    ActionWeight weight = ActionWeight::Plain;
    // Text fields: the current value, the hint shown while empty, whether the value is echoed
    // as a password, and the callback for each edit.
    std::string value;
    std::string placeholder;
    bool secret = false;
    std::function<void(const std::string&)> onEdit;
    // Progress: the fraction done, or nothing while unknown.
    std::optional<double> progress;
    // Symbol name (see the theme icon table), shown alone or beside the text.
    std::string symbol;
    // A design-system component that renders this node instead of the role's plain widget.
    std::string component;
    std::vector<Node> children;
    // Stacks, rows and an open disclosure's body: the room between the children, in points.
    // Without one a stack keeps 6 and a row 8 apart (a design-system frame takes its own).
    std::optional<int> spacing;
    // Toggles and disclosures: the state shown, and the callback for the user's flip (the node
    // keeps showing `on` until the view is given a new tree). A picker's choices: the one shown,
    // which it keeps showing the same way.
    bool on = false;
    std::function<void(bool)> onToggle;
    // What assistive technology reads when the text alone does not say it (icon-only controls).
    std::string accessibleLabel;
    // A text beside a control (a picker): the id of the control it names, which assistive
    // technology reads as labelled by it.
    std::string labelFor;
    // What assistive technology reads as the result of pressing the control ("Dismisses this
    // message").
    std::string accessibleHint;
    // The help tag shown when the pointer rests on the control.
    std::string help;
    // A design-system type style ("stepNote", "cardTitle", ...) for the node's text, and the
    // muted look; the renderer's text styler applies them.
    std::string textStyle;
    bool muted = false;
    // Inside a stack: the node keeps its own width and sits centred across the stack, instead of
    // filling its width.
    bool centred = false;
    // Inside a row: the node takes the row's spare width, so a sentence beside a mark or a button
    // reads on the row's full width instead of wrapping into a narrow column.
    bool fill = false;
    // A group or control that asks for the owner's next step as it appears (a sign-in's form, a
    // prepared review's step): the keyboard, when it is in the same box, goes to it (a group's
    // first field, else its first control), and a window may bring one an act brought far from
    // the press into view.
    bool asksForKeyboard = false;
    // An identity the node shares with a node of the tree that replaces it: a container swapping
    // the trees may move this one's widget from its old place to the new one's instead of fading
    // it (the widget carries it as the property "pelkoMatchedGeometry").
    std::string matchedGeometry;
};

// A node whose text comes from the strings table.
Node text(std::string id, NodeRole role, const platform::LocalizedText& text);
// A node whose text is a value, not a translatable sentence.
Node literal(std::string id, NodeRole role, std::string text);
Node button(std::string id, const platform::LocalizedText& text, std::function<void()> action,
            NodeTone tone = NodeTone::Normal);
Node group(std::string id, NodeRole role, std::vector<Node> children);
// A row of nodes side by side.
Node hbox(std::string id, std::vector<Node> children);
// The stack, row or disclosure with `points` between its children.
Node spaced(Node node, int points);
// A box's error line: the text in the caution tone, behind the warning triangle.
Node cautionLine(std::string id, std::string text);
// The node, marked as asking for the owner's next step when it appears.
Node asksForKeyboard(Node node);
// Disables the node and everything below it, as a box is while its controller works.
void disableAll(Node& node);

// Depth-first search by id; nullptr when absent.
const Node* findNode(const Node& root, std::string_view id);
Node* findNode(Node& root, std::string_view id);
// Every node of the tree, depth first, the root included.
std::vector<const Node*> allNodes(const Node& root);

std::string_view roleName(NodeRole role);
std::string_view toneName(NodeTone tone);

} // namespace pelko::app
