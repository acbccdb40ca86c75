/*
 * Turns design choices into data: fonts and colours worked out from enums and a palette, and Node
 * trees in which `component` names the kind of control while fields such as `value`, `tone` and
 * `progress` carry its parameters. The larger builders are put together from the small ones, so a
 * change to capsuleButton, styled or muted also reaches steps, confirmations, account rows and the
 * sign-in form. Child ids are made by adding a suffix to the parent's id. Nothing is kept here
 * between calls: a node is a snapshot of its arguments, and the sign-in form's changing state
 * belongs to its caller, whose object the callbacks refer to.
 */
#include "app/design_system/pelko_design_system.h"

#include "app/design_system/design_system_texts.h"
#include "core/base/enum_names.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <utility>

namespace pelko::app {

namespace texts = design_system_texts;

namespace {

// The names work in both directions: styled() stores one in a node's textStyle, and typeFromName
// turns it back into the type. Renaming an entry therefore changes what nodes carry, not just a
// label.
constexpr EnumNames<PelkoType, 10> kTypeNames{{
    {PelkoType::screenTitle, "screenTitle"},
    {PelkoType::title, "title"},
    {PelkoType::callout, "callout"},
    {PelkoType::caption, "caption"},
    {PelkoType::identifier, "identifier"},
    {PelkoType::hostName, "hostName"},
    {PelkoType::rowTitle, "rowTitle"},
    {PelkoType::stepNote, "stepNote"},
    {PelkoType::cardTitle, "cardTitle"},
    {PelkoType::detail, "detail"},
}};
// A new PelkoType case needs a row above and a larger array size. Without a row, typeName would
// give it the name of `detail`, and the text would take that style with no error at run time.
static_assert(namesEveryCase(kTypeNames, PelkoType::detail));

// Digits only, with no percent sign, rounded to the nearest whole number: 0.426 gives "43". The
// clamp comes before the scaling, so 1.3 gives "100" and -0.2 gives "0".
std::string percent(double fraction) {
    return std::to_string(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0)));
}

} // namespace

std::string_view typeName(PelkoType type) {
    const std::string_view name = enumName(type, kTypeNames);
    // An empty result means the value has no row in the table; the fallback keeps textStyle from
    // ever being set to an empty name here.
    return name.empty() ? "detail" : name;
}

// Unlike typeName, this has no fallback: the optional is handed on, so the caller decides what an
// unknown name means.
std::optional<PelkoType> typeFromName(std::string_view name) {
    return enumFromName(name, kTypeNames);
}

// Sizes are factors of the base font, so the whole scale follows the user's font setting: with a
// 10 point base a screen title is 18 points and a caption 9. Whatever a case does not set, such as
// the family or the weight, stays as it is in the base.
QFont pelkoFont(PelkoType type, const QFont& base) {
    QFont font = base;
    // pointSizeF() is -1 for a font whose size was given in pixels. Multiplying that would give a
    // negative size, so 10 points stands in for it.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (type) {
    case PelkoType::screenTitle:
        font.setPointSizeF(size * 1.8);
        font.setWeight(QFont::Bold);
        break;
    case PelkoType::title:
        font.setPointSizeF(size * 1.4);
        font.setWeight(QFont::DemiBold);
        break;
    case PelkoType::callout:
        font.setPointSizeF(size * 1.1);
        break;
    case PelkoType::caption:
    case PelkoType::stepNote:
        font.setPointSizeF(size * 0.9);
        break;
    // Keeps the base size. The style hint tells Qt to look for another fixed-width family when the
    // named one is not installed.
    case PelkoType::identifier:
        font.setFamily(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        break;
    case PelkoType::hostName:
        font.setPointSizeF(size * 1.2);
        font.setWeight(QFont::DemiBold);
        break;
    case PelkoType::rowTitle:
        font.setWeight(QFont::DemiBold);
        break;
    case PelkoType::cardTitle:
        font.setPointSizeF(size * 1.1);
        font.setWeight(QFont::Bold);
        break;
    case PelkoType::detail:
        font.setPointSizeF(size * 0.95);
        break;
    }
    return font;
}

// Fixed colours that do not follow the palette. The switch has no default, so a compiler that
// warns about unhandled cases can point out a new colour; the black at the end is reached only by
// a value outside the cases listed.
QColor pelkoColor(PelkoColor color) {
    switch (color) {
    case PelkoColor::danger:
        return QColor(0xd1, 0x24, 0x2f);
    case PelkoColor::warning:
        return QColor(0xc7, 0x7c, 0x02);
    case PelkoColor::success:
        return QColor(0x1f, 0x88, 0x3d);
    case PelkoColor::poppy:
        // Deep enough that white text on it, and it as text on the window, read at 4.5:1.
        return QColor(0xbf, 0x3f, 0x1a);
    }
    return QColor(Qt::black);
}

namespace {

// How plainly a secondary capsule that is off still shows its edge and its words: enough to be
// seen as a button and read, clearly less than one that is on.
constexpr double kOffEdgeContrast = 1.5;
constexpr double kOffTextContrast = 3.0;

// Primary and destructive capsules, which have a filled face and no edge colour. `form` matters
// only while the capsule is enabled: once off, both look the same, so neither red nor accent
// suggests that it can be pressed.
CapsuleColors colouredCapsule(CapsuleForm form, const QPalette& palette, bool enabled) {
    if (enabled)
        return form == CapsuleForm::destructive
                   ? CapsuleColors{pelkoColor(PelkoColor::danger), QColor(Qt::white), {}}
                   : CapsuleColors{pelkoColor(PelkoColor::poppy), QColor(Qt::white), {}};
    // The light greys below would glare on a dark window, so a dark palette supplies its own
    // disabled colours instead.
    if (isDarkPalette(palette))
        return {palette.color(QPalette::Disabled, QPalette::Button),
                palette.color(QPalette::Disabled, QPalette::ButtonText),
                {}};
    return {QColor(0xd8, 0xd8, 0xdc), QColor(0x6e, 0x6e, 0x73), {}};
}

} // namespace

// For callers without a palette at hand: reads the application's current one at the time of the
// call, so the colours have to be asked for again after a theme change.
CapsuleColors capsuleColors(CapsuleForm form) {
    return capsuleColors(form, QGuiApplication::palette());
}

bool isDarkPalette(const QPalette& palette) {
    // Qt's lightness runs from 0 to 255, so 128 splits it in half. A window of 0x2b2b33 has
    // lightness 47 and counts as dark. The artwork picks its outline colour by this same test.
    return palette.color(QPalette::Window).lightness() < 128;
}

CapsuleColors capsuleColors(CapsuleForm form, const QPalette& palette, std::optional<QColor> under,
                            bool enabled) {
    if (form != CapsuleForm::secondary)
        return colouredCapsule(form, palette, enabled);
    // `under` is the colour the capsule lies on, for example a card; without it the window colour
    // is assumed. The edge is measured against this ground and not against the capsule's face,
    // because the ground is what it has to stand out from.
    const QColor ground = under.value_or(palette.color(QPalette::Window));
    const QColor text = palette.color(QPalette::Active, QPalette::ButtonText);
    const QColor edgeTowards = palette.color(QPalette::Active, QPalette::WindowText);
    if (enabled) {
        const QColor face = palette.color(QPalette::Active, QPalette::Button);
        return {face, readableShade(text, face, kTextContrast),
                towardsContrast(ground, edgeTowards, ground, kMarkContrast)};
    }
    // The face comes from the Disabled group, but the words and the edge still head for the Active
    // colours read above. Only the contrast they aim for is lower, which keeps an off capsule
    // legible whatever disabled text colour the theme has.
    const QColor face = palette.color(QPalette::Disabled, QPalette::Button);
    return {face, towardsContrast(face, text, face, kOffTextContrast),
            towardsContrast(ground, edgeTowards, ground, kOffEdgeContrast)};
}

// Roles are compared exactly, including case. An unknown role is not an error: it gets the neutral
// light grey at the end. The colours are fixed and do not change with a dark palette.
QColor pelkoGround(std::string_view role) {
    if (role == "claude")
        return QColor(0xf4, 0xe3, 0xd7);
    if (role == "codex")
        return QColor(0xdd, 0xe6, 0xf5);
    // Role 3: the quiet grey of a state that is at rest, still plain on a card (3:1 and more).
    if (role == "3")
        return QColor(0x7c, 0x7c, 0x82);
    return QColor(0xe8, 0xe8, 0xec);
}

// Takes the node by value and returns it, as the other small modifiers do, so calls can be nested
// as in muted(styled(literal(...))). The style is replaced, not combined: the outermost styled()
// wins.
Node styled(Node node, PelkoType type) {
    node.textStyle = std::string(typeName(type));
    return node;
}

Node muted(Node node) {
    node.muted = true;
    return node;
}

// Accent is also the tone that capsuleForm reads as primary, so applying this to a secondary
// capsule button turns it into a primary one.
Node poppy(Node node) {
    node.tone = NodeTone::Accent;
    return node;
}

Node capsuleButton(std::string id, const platform::LocalizedText& label,
                   std::function<void()> action, CapsuleForm form) {
    // The localized words and the key they came from travel together, so the node still tells
    // which text it shows after translation.
    return capsuleButton(std::move(id), platform::localized(label), std::string(label.key),
                         std::move(action), form);
}

Node capsuleButton(std::string id, std::string label, std::string key, std::function<void()> action,
                   CapsuleForm form) {
    Node node = literal(std::move(id), NodeRole::Button, std::move(label));
    node.textKey = std::move(key);
    node.action = std::move(action);
    node.component = "capsuleButton";
    // The form is not stored as such; it is encoded in the tone, and capsuleForm reads it back.
    // Both mappings have to change together, and setting the tone of a finished button changes its
    // form.
    node.tone = form == CapsuleForm::primary       ? NodeTone::Accent
                : form == CapsuleForm::destructive ? NodeTone::Destructive
                                                   : NodeTone::Normal;
    return node;
}

Node choiceCapsule(std::string id, const platform::LocalizedText& label, bool chosen,
                   std::function<void()> action) {
    Node node = capsuleButton(std::move(id), label, std::move(action),
                              chosen ? CapsuleForm::primary : CapsuleForm::secondary);
    // Has to follow the capsuleButton call, which sets its own component name. The choice is held
    // twice, as the primary form for its look and in `on` as a plain value.
    node.component = "choiceCapsule";
    node.on = chosen;
    return node;
}

CapsuleForm capsuleForm(const Node& node) {
    if (node.tone == NodeTone::Accent)
        return CapsuleForm::primary;
    if (node.tone == NodeTone::Destructive)
        return CapsuleForm::destructive;
    // Every remaining tone lands here, not just Normal: a button toned Caution or Secondary is
    // drawn as a secondary capsule.
    return CapsuleForm::secondary;
}

Node defaultAction(Node node) {
    // Default and Cancel share this one field, so a node can be only one of them, and the last
    // call wins.
    node.weight = ActionWeight::Default;
    return node;
}

Node cancelAction(Node node) {
    node.weight = ActionWeight::Cancel;
    return node;
}

Node copyButton(std::string id, const platform::LocalizedText& label, std::string text,
                Pasteboard& pasteboard) {
    // The closure owns its copy of the text but holds the pasteboard by reference, so the
    // pasteboard must outlive the node and every copy of its action.
    Node node = capsuleButton(std::move(id), label, [&pasteboard, text = std::move(text)] {
        pasteboard.setString(text);
    });
    node.symbol = "doc.on.doc";
    // Its widget says so for a moment after each press, since nothing else on screen changes.
    node.component = "copyButton";
    node.value = platform::localized(texts::kCopied);
    return node;
}

Node waiting(std::string id, const platform::LocalizedText& label) {
    Node spinner = literal(id + ".progress", NodeRole::Progress, platform::localized(label));
    // `id` is copied here and not moved: the same argument list also builds id + ".label", and C++
    // does not fix the order in which arguments are evaluated.
    Node node = group(id, NodeRole::Row,
                      {std::move(spinner), muted(text(id + ".label", NodeRole::Caption, label))});
    node.textKey = std::string(label.key);
    node.text = platform::localized(label);
    node.component = "waiting";
    return node;
}

Node qrCode(std::string id, std::string text) {
    Node node = literal(std::move(id), NodeRole::Symbol, "");
    node.component = "qrCode";
    // The content to encode goes in `value`, while the node's text stays empty.
    node.value = std::move(text);
    return node;
}

Node pressable(std::string id, Node label, std::function<void()> action, PressableStyle style) {
    Node node = group(std::move(id), NodeRole::Button, {});
    // The text has to be copied before the next line moves the label into the children. It gives
    // the button words of its own even though its content is a nested node.
    node.text = label.text;
    node.children.push_back(std::move(label));
    node.action = std::move(action);
    node.component = "pressable";
    // Scale first, then radius, with a slash between them. std::to_string writes floating-point
    // numbers with six decimals, so a scale of 0.97 becomes "0.970000".
    node.value = std::to_string(style.pressedScale) + "/" + std::to_string(style.cornerRadius);
    return node;
}

Node toast(std::string id, std::string message, std::uint8_t option) {
    Node node = literal(std::move(id), NodeRole::Text, std::move(message));
    node.component = "toast";
    // std::to_string widens the 8-bit number to an int, so option 3 becomes the text "3" and not
    // the character with code 3.
    node.value = std::to_string(option);
    return node;
}

Node notice(std::string id, std::string message, std::optional<std::string> reason, NoticeTone tone,
            NoticePlacement placement, std::optional<Node> action) {
    // The reason and the action are added only when given, so a plain notice has the message as
    // its single child. The action keeps the id it came with.
    std::vector<Node> children;
    children.push_back(literal(id + ".message", NodeRole::Text, message));
    if (reason)
        children.push_back(muted(
            styled(literal(id + ".reason", NodeRole::Caption, *reason), PelkoType::stepNote)));
    if (action)
        children.push_back(std::move(*action));
    // `id` and `message` are moved only from here on, once the child ids and the message child
    // have been built from them.
    Node node = group(std::move(id), NodeRole::Stack, std::move(children));
    node.text = std::move(message);
    node.component = "notice";
    node.tone = tone == NoticeTone::critical  ? NodeTone::Destructive
                : tone == NoticeTone::caution ? NodeTone::Caution
                                              : NodeTone::Accent;
    node.value = placement == NoticePlacement::banner ? "banner" : "inline";
    return node;
}

std::string expiryText(json::Date expiresAt, json::Date now) {
    const double left = expiresAt.secondsSinceReference - now.secondsSinceReference;
    if (left <= 0)
        return platform::localized(texts::kExpired);
    // Rounding up keeps the countdown from showing 0:00 while time is left: 0.3 seconds reads
    // 0:01, and 59.2 seconds reads 1:00. Minutes are not split into hours, so 3700 seconds reads
    // 61:40.
    const auto seconds = static_cast<long long>(std::ceil(left));
    std::string minutes = std::to_string(seconds / 60);
    std::string rest = std::to_string(seconds % 60);
    // Pads the seconds to two digits: 125 seconds gives 2 and 5, shown as 2:05 and not 2:5.
    if (rest.size() < 2)
        rest.insert(0, "0");
    return platform::localizedFormat(texts::kExpiresIn, {minutes + ":" + rest});
}

// `now` is passed in and the text is fixed once built, so a running countdown needs a new node for
// each tick. The key and the tone repeat the expired test of expiryText; change one and the others
// must follow, or the words and their colour disagree.
Node expiry(std::string id, json::Date expiresAt, json::Date now) {
    Node node = literal(std::move(id), NodeRole::Caption, expiryText(expiresAt, now));
    node.textKey = std::string(expiresAt > now ? texts::kExpiresIn.key : texts::kExpired.key);
    node.textStyle = std::string(typeName(PelkoType::stepNote));
    node.tone = expiresAt > now ? NodeTone::Secondary : NodeTone::Caution;
    return node;
}

Node words(std::string id, const std::vector<std::string>& list) {
    std::vector<Node> children;
    // Numbers and ids both count from 1, so the first word of `id` is "<id>.1" and reads "1.
    // word". The entries of a confirmation count from 0 instead.
    for (std::size_t i = 0; i < list.size(); ++i)
        children.push_back(styled(literal(id + "." + std::to_string(i + 1), NodeRole::Text,
                                          std::to_string(i + 1) + ". " + list[i]),
                                  PelkoType::identifier));
    return group(std::move(id), NodeRole::Row, std::move(children));
}

Node wordsCard(std::string id, const std::vector<std::string>& list) {
    Node node = group(id, NodeRole::Stack, {words(id + ".words", list)});
    node.component = "card";
    return node;
}

Node stepTrack(std::string id, int position, int count) {
    Node node = literal(std::move(id), NodeRole::Progress, "");
    node.component = "stepTrack";
    // A count of zero or less gives no progress and avoids the division. Step 2 of 5 gives 0.4;
    // step 7 of 5 is held at 1.0, though `value` below still says "7/5".
    node.progress = count > 0 ? std::clamp(static_cast<double>(position) / count, 0.0, 1.0) : 0.0;
    node.value = std::to_string(position) + "/" + std::to_string(count);
    return node;
}

Node groupBox(std::string id, std::string title, std::vector<Node> children) {
    Node node = group(std::move(id), NodeRole::Stack, std::move(children));
    // The title is held as the group's own text and not as a child, so the children are exactly
    // the ones passed in.
    node.text = std::move(title);
    node.component = "groupBox";
    return node;
}

Node stepCard(std::string id, std::vector<Node> rows) {
    Node node = group(std::move(id), NodeRole::Stack, std::move(rows));
    node.component = "card";
    return node;
}

Node stepRow(std::string id, Node label, Node value) {
    // Built before the return statement, which moves `id` away.
    Node spacer = literal(id + ".spacer", NodeRole::Spacer, "");
    return group(std::move(id), NodeRole::Row,
                 {std::move(label), std::move(spacer), std::move(value)});
}

// The order in which children are added is the order from top to bottom: track, artwork, title,
// message, content, actions. `values` is taken by value because the artwork, the content and the
// actions are moved out of it.
Node step(std::string id, StepValues values) {
    std::vector<Node> children;
    if (values.progress)
        children.push_back(
            stepTrack(id + ".track", values.progress->position, values.progress->count));
    if (values.artwork) {
        // The art sits in the middle of the step, above the title.
        values.artwork->centred = true;
        // One artwork from step to step, so a container can move it between them.
        values.artwork->matchedGeometry = std::string(kStepArtworkGeometry);
        children.push_back(std::move(*values.artwork));
    }
    children.push_back(
        styled(literal(id + ".title", NodeRole::Heading, values.title), PelkoType::screenTitle));
    if (values.message)
        children.push_back(
            styled(literal(id + ".message", NodeRole::Text, *values.message), PelkoType::callout));
    // Content and the action row are present in every step, even with no actions, in which case
    // the row holds just its spacer.
    children.push_back(std::move(values.content));
    std::vector<Node> actions;
    actions.push_back(literal(id + ".actions.spacer", NodeRole::Spacer, ""));
    for (Node& action : values.actions)
        actions.push_back(std::move(action));
    children.push_back(group(id + ".actions", NodeRole::Row, std::move(actions)));
    Node node = group(std::move(id), NodeRole::Stack, std::move(children));
    node.text = values.title;
    node.component = "step";
    return node;
}

Node confirmation(std::string id, const ConfirmationValues& values, std::function<void()> confirm,
                  std::function<void()> cancel) {
    std::vector<Node> children;
    children.push_back(
        styled(literal(id + ".title", NodeRole::Heading, values.title), PelkoType::cardTitle));
    children.push_back(literal(id + ".message", NodeRole::Text, values.message));
    for (std::size_t i = 0; i < values.entries.size(); ++i)
        children.push_back(literal(id + ".entry." + std::to_string(i), NodeRole::Caption,
                                   "• " + values.entries[i]));
    // `cancel` is the callback, while values.cancel is the label; `confirm` below follows the same
    // pattern. Both callbacks are moved, so each belongs to its button alone.
    Node cancelButton = cancelAction(
        capsuleButton(id + ".cancel", values.cancel, std::move(cancel), CapsuleForm::secondary));
    // Confirm is the default action even when it is destructive; only its form and the tone of the
    // card change.
    Node confirmButton = defaultAction(
        capsuleButton(id + ".confirm", values.confirm, std::move(confirm),
                      values.destructive ? CapsuleForm::destructive : CapsuleForm::primary));
    children.push_back(group(id + ".actions", NodeRole::Row,
                             {literal(id + ".actions.spacer", NodeRole::Spacer, ""),
                              std::move(cancelButton), std::move(confirmButton)}));
    Node node = group(std::move(id), NodeRole::Stack, std::move(children));
    node.text = values.title;
    node.component = "card";
    node.tone = values.destructive ? NodeTone::Destructive : NodeTone::Normal;
    return node;
}

namespace {

std::string_view agentName(Agent agent) {
    switch (agent) {
    case Agent::claude:
        return "claude";
    case Agent::codex:
        return "codex";
    case Agent::opencode:
        return "opencode";
    case Agent::acp:
        return "acp";
    case Agent::terminal:
        return "terminal";
    }
    return "terminal";
}

} // namespace

Node agentMark(std::string id, Agent agent, std::string sessionID,
               std::optional<double> fractionLeft, int subagents, int size) {
    Node node = literal(std::move(id), NodeRole::Symbol, std::string(agentName(agent)));
    node.component = "agentMark";
    node.symbol = std::string(agentName(agent));
    node.progress = fractionLeft;
    // Size, subagent count and session id, in that order and separated by single spaces: "28 0
    // abc". With the id last, a space inside it cannot shift the two numbers.
    node.value = std::to_string(size) + " " + std::to_string(subagents) + " " + sessionID;
    node.accessibleLabel = std::string(agentName(agent));
    return node;
}

// The words show a rounded percentage while `progress` keeps the exact fraction: 0.426 reads 43
// but fills 0.426. `exhausted` sets the tone by itself and is not derived from the fraction.
Node usageGauge(std::string id, double fractionLeft, bool exhausted) {
    Node node = literal(std::move(id), NodeRole::Progress,
                        platform::localizedFormat(texts::kLeft, {percent(fractionLeft)}));
    node.textKey = std::string(texts::kLeft.key);
    node.progress = std::clamp(fractionLeft, 0.0, 1.0);
    node.tone = exhausted ? NodeTone::Destructive : NodeTone::Positive;
    node.component = "gauge";
    return node;
}

Node accountRow(std::string id, const AccountRowValues& values, std::vector<Node> trailing) {
    // Every provider other than codex gets the claude mark, so a new provider needs its own case
    // here.
    Agent agent = values.provider == ProviderKind::codex ? Agent::codex : Agent::claude;
    std::vector<Node> lines;
    lines.push_back(
        styled(literal(id + ".title", NodeRole::Text, values.title), PelkoType::rowTitle));
    Node detail = muted(
        styled(literal(id + ".detail", NodeRole::Caption, values.detail), PelkoType::stepNote));
    // `detail` is moved in exactly one of the two branches. A paused account shows the paused word
    // in front of it on the same line, so the row keeps two lines either way.
    if (values.paused) {
        lines.push_back(group(
            id + ".detailLine", NodeRole::Row,
            {muted(text(id + ".paused", NodeRole::Caption, texts::kPaused)), std::move(detail)}));
    } else {
        lines.push_back(std::move(detail));
    }
    std::vector<Node> children;
    children.push_back(
        agentMark(id + ".mark", agent, values.accountID, values.fractionLeft, 0, 28));
    children.push_back(group(id + ".lines", NodeRole::Stack, std::move(lines)));
    children.push_back(literal(id + ".spacer", NodeRole::Spacer, ""));
    children.push_back(spaced(group(id + ".trailing", NodeRole::Row, std::move(trailing)), 8));
    Node node = group(std::move(id), NodeRole::Row, std::move(children));
    node.text = values.title;
    node.component = "accountRow";
    node.progress = values.fractionLeft;
    // For an account row `on` means that a sign-in is under way, not that the row is selected.
    node.on = values.signingIn;
    node.tone = values.paused ? NodeTone::Secondary : NodeTone::Normal;
    return node;
}

Node accountQuota(std::string id, const AccountQuotaValues& values) {
    std::string use;
    std::string key;
    NodeTone tone = NodeTone::Normal;
    // The order of the tests decides: exhausted wins over everything, then unknown or a missing
    // figure, and only then the percentage. An exhausted account therefore says so even when its
    // figure is unknown.
    if (values.exhausted) {
        use = platform::localized(texts::kExhausted);
        key = texts::kExhausted.key;
        tone = NodeTone::Destructive;
    } else if (values.unknown || !values.usedBasisPoints) {
        use = platform::localized(texts::kUnknown);
        key = texts::kUnknown.key;
        tone = NodeTone::Secondary;
    } else {
        // 10000 basis points make a whole: 4260 is 0.426 and reads 43.
        use = platform::localizedFormat(
            texts::kUsed, {percent(static_cast<double>(*values.usedBasisPoints) / 10000.0)});
        key = texts::kUsed.key;
    }
    Node useNode = literal(id + ".use", NodeRole::Caption, use);
    useNode.textKey = key;
    useNode.tone = tone;
    std::vector<Node> lines;
    lines.push_back(group(id + ".head", NodeRole::Row,
                          {literal(id + ".label", NodeRole::Text, values.label),
                           literal(id + ".spacer", NodeRole::Spacer, ""), std::move(useNode)}));
    // Tested apart from the wording above: an exhausted quota with a known figure still gets its
    // bar, while a figure marked unknown gets none.
    if (values.usedBasisPoints && !values.unknown) {
        Node bar = literal(id + ".bar", NodeRole::Progress, "");
        bar.progress = std::clamp(static_cast<double>(*values.usedBasisPoints) / 10000.0, 0.0, 1.0);
        lines.push_back(std::move(bar));
    }
    if (values.reset)
        lines.push_back(muted(
            styled(literal(id + ".reset", NodeRole::Caption, *values.reset), PelkoType::stepNote)));
    lines.push_back(muted(
        styled(literal(id + ".checked", NodeRole::Caption, values.checked), PelkoType::stepNote)));
    Node node = group(std::move(id), NodeRole::Stack, std::move(lines));
    node.text = values.label;
    return node;
}

Node pageNotOpened(std::string id) {
    Node note =
        styled(text(std::move(id), NodeRole::Caption, texts::kPageNotOpened), PelkoType::stepNote);
    note.tone = NodeTone::Caution;
    return note;
}

// The form is built anew from `state` each time its owner redraws. The callbacks hold `state`,
// `opener` and `pasteboard` by reference, so all three must outlive the returned node; `redraw`,
// the page and the submit function are copied, because `values` may be gone by the time of a
// press.
Node accountSignInForm(std::string id, const SignInFormValues& values, SignInFormState& state,
                       std::function<void()> redraw, URLOpener& opener, Pasteboard& pasteboard,
                       json::Date now) {
    std::vector<Node> children;
    if (isOpenableWebURL(values.page)) {
        Node link = text(id + ".page", NodeRole::Link, texts::kOpenPage);
        link.symbol = "link";
        link.action = [&opener, &state, redraw, page = values.page] {
            // Stored before the redraw, so that the rebuilt form shows the note about the unopened
            // page. A later press that succeeds clears it again.
            state.pageUnopened = !opener.open(page);
            // Calling an empty std::function throws, so a caller that passes no redraw is allowed
            // for here and in onEdit.
            if (redraw)
                redraw();
        };
        children.push_back(std::move(link));
        if (state.pageUnopened)
            children.push_back(pageNotOpened(id + ".page.unopened"));
    } else {
        // Not a web address: never handed to the desktop, only shown.
        Node shown = literal(id + ".page", NodeRole::Text,
                             platform::localizedFormat(texts::kPageNotOpenable, {values.page}));
        shown.textKey = std::string(texts::kPageNotOpenable.key);
        shown.tone = NodeTone::Caution;
        children.push_back(std::move(shown));
    }
    if (values.deviceCode) {
        children.push_back(
            group(id + ".device", NodeRole::Row,
                  {muted(text(id + ".device.label", NodeRole::Caption, texts::kDeviceCode)),
                   styled(literal(id + ".device.code", NodeRole::Text, *values.deviceCode),
                          PelkoType::identifier),
                   copyButton(id + ".device.copy", texts::kCopy, *values.deviceCode, pasteboard)}));
    }
    if (values.expiresAt)
        children.push_back(expiry(id + ".expiry", *values.expiresAt, now));
    if (values.inputLabel) {
        Node field = literal(id + ".input", NodeRole::TextField, "");
        field.placeholder = *values.inputLabel;
        field.accessibleLabel = *values.inputLabel;
        // Refilled from the state, so the typed text survives the rebuild that each edit sets off.
        field.value = state.typed;
        field.secret = values.secretInput;
        field.enabled = !values.submitted;
        field.onEdit = [&state, redraw](const std::string& typed) {
            state.typed = typed;
            if (redraw)
                redraw();
        };
        // Shared by the Enter action of the field and the button. It reads state.typed when
        // called, not when built, and checks again that there is something to send.
        auto submit = [&state, send = values.submit] {
            if (send && !state.typed.empty())
                send(state.typed);
        };
        // The same condition as the button's `enabled` below. Both are decided while the form is
        // built, so it takes the redraw after an edit to switch them on at the first character and
        // off when the field is emptied.
        if (!values.submitted && !state.typed.empty())
            field.action = submit;
        Node send = defaultAction(
            capsuleButton(id + ".submit", texts::kSubmit, submit, CapsuleForm::primary));
        send.enabled = !values.submitted && !state.typed.empty();
        children.push_back(
            group(id + ".inputLine", NodeRole::Row,
                  {literal(id + ".inputLabel", NodeRole::Caption, *values.inputLabel),
                   std::move(field), std::move(send)}));
        // After submitting, the field and the button stay in place but disabled, with this note
        // under them.
        if (values.submitted)
            children.push_back(
                muted(text(id + ".submitted", NodeRole::Caption, texts::kSubmitted)));
    }
    Node node = group(std::move(id), NodeRole::Stack, std::move(children));
    node.component = "card";
    return asksForKeyboard(std::move(node));
}

} // namespace pelko::app
