#pragma once

// The design system the setup application's views draw with: type styles, colours and the
// components as node builders taking exactly the values the views pass, plus the Qt widgets
// that draw those components (registerDesignSystem). Builders return ordinary nodes, so view
// tests read a component's values from the tree without any widget.
//
//   NodeRenderer renderer;
//   registerDesignSystem(renderer);
//   Node save = defaultAction(capsuleButton("rename.save", kSave, onSave, CapsuleForm::primary));

#include "app/design_system/pelko_motion.h"
#include "app/foundation/platform_services.h"
#include "app/foundation/secondary_ink.h"
#include "app/foundation/view_node.h"
#include "core/json/json_values.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::app {

class NodeRenderer;

// ---- Type and colour ------------------------------------------------------------------------

enum class PelkoType {
    screenTitle,
    title,
    callout,
    caption,
    identifier,
    hostName,
    rowTitle,
    stepNote,
    cardTitle,
    detail,
};
std::string_view typeName(PelkoType type);
std::optional<PelkoType> typeFromName(std::string_view name);
QFont pelkoFont(PelkoType type, const QFont& base);

enum class PelkoColor { danger, warning, success, poppy };
QColor pelkoColor(PelkoColor color);
// The ground behind a role's mark (an agent's, a device's).
QColor pelkoGround(std::string_view role);

Node styled(Node node, PelkoType type);
Node muted(Node node);
// Text tones draw in the theme's colours: destructive in danger, caution in warning, positive in
// success, accent in poppy.
Node poppy(Node node);

// ---- Motion (see pelko_motion.h) ------------------------------------------------------------

// Plays `haptic` when the watched value changes (not for the first value seen); `when` decides
// for each change whether it counts.
template <class T> class HapticOnChange {
  public:
    using Predicate = std::function<bool(const T& before, const T& after)>;
    HapticOnChange(Haptic haptic, Predicate when = nullptr)
        : haptic_(haptic), when_(std::move(when)) {}

    void update(const T& value, Haptics& haptics) {
        if (seen_ && !(*seen_ == value) && (!when_ || when_(*seen_, value)))
            haptics.play(haptic_);
        seen_ = value;
    }

  private:
    Haptic haptic_;
    Predicate when_;
    std::optional<T> seen_;
};

// ---- Buttons and actions --------------------------------------------------------------------

enum class CapsuleForm { primary, secondary, destructive };

Node capsuleButton(std::string id, const platform::LocalizedText& label,
                   std::function<void()> action, CapsuleForm form = CapsuleForm::secondary);
// The same with a sentence already made (a PelkoCopy phrase); `key` names its strings key.
Node capsuleButton(std::string id, std::string label, std::string key, std::function<void()> action,
                   CapsuleForm form = CapsuleForm::secondary);
CapsuleForm capsuleForm(const Node& node);
// One of a few choices set side by side (the access a new device gets): a capsule, primary while
// it is the one `chosen`, which assistive technology reads as checked or not. Pressing it runs
// `action`; it goes on showing `chosen` until a new tree shows another choice, as a switch does.
Node choiceCapsule(std::string id, const platform::LocalizedText& label, bool chosen,
                   std::function<void()> action);
// A capsule's ground, the ink of its text and the edge drawn around it, if any. The ground and
// ink of a capsule that is on read at 4.5:1 or more; those of one that is off, quieter, at 3:1.
struct CapsuleColors {
    QColor ground;
    QColor ink;
    std::optional<QColor> edge;
};
// On the application's palette and window.
CapsuleColors capsuleColors(CapsuleForm form);
// On `palette`, for a capsule drawn over `under` (the window, a group box or a card; the
// palette's window when none is given). The primary and destructive forms keep the theme's
// colours; the secondary form takes the palette's button colours, which may be the ground's own,
// and an edge that stands out from `under` as a mark must (kMarkContrast). One that is off has a
// quieter edge and ink.
CapsuleColors capsuleColors(CapsuleForm form, const QPalette& palette,
                            std::optional<QColor> under = std::nullopt, bool enabled = true);
// Whether a palette is dark (its window darker than mid grey).
bool isDarkPalette(const QPalette& palette);
// The widest a capsule's label makes it: capsules keep their natural width, however wide the
// window, and their labels are short.
inline constexpr int kCapsuleMaxWidth = 400;
// A control whose whole face is `label` (a toast, say): pressing it runs `action`. The style's two
// values: how much the face shrinks while pressed, and the corner radius of its focus ring.
struct PressableStyle {
    double pressedScale = 0.97;
    int cornerRadius = 12;
};
Node pressable(std::string id, Node label, std::function<void()> action, PressableStyle style = {});
// Return presses the default action, Escape the cancel action.
Node defaultAction(Node node);
Node cancelAction(Node node);
// A button that puts `text` on the pasteboard as plain text (the pasteboard emptied first).
Node copyButton(std::string id, const platform::LocalizedText& label, std::string text,
                Pasteboard& pasteboard);

// ---- Status pieces --------------------------------------------------------------------------

// An indeterminate progress with its label beside it.
Node waiting(std::string id, const platform::LocalizedText& label);
// A short message that appears over the content; `option` picks its look: 0 plain, 1 a failure
// (on the danger colour).
Node toast(std::string id, std::string text, std::uint8_t option = 0);
enum class NoticeTone { info, caution, critical };
enum class NoticePlacement { inline_, banner };
Node notice(std::string id, std::string text, std::optional<std::string> reason, NoticeTone tone,
            NoticePlacement placement, std::optional<Node> action);
// "Expires in 4:59", "Expired"; the time left is read from `now`.
Node expiry(std::string id, json::Date expiresAt, json::Date now);
std::string expiryText(json::Date expiresAt, json::Date now);
// Pairing words, numbered, in a card.
Node words(std::string id, const std::vector<std::string>& words);
Node wordsCard(std::string id, const std::vector<std::string>& words);
// The text as a QR code with its quiet zone (the widget says so instead when it can't be encoded).
Node qrCode(std::string id, std::string text);
// Steps done out of a count, as dots.
Node stepTrack(std::string id, int position, int count);

// ---- Frames ---------------------------------------------------------------------------------

Node groupBox(std::string id, std::string title, std::vector<Node> children);
Node stepCard(std::string id, std::vector<Node> rows);
Node stepRow(std::string id, Node label, Node value);

struct StepProgress {
    int position = 1;
    int count = 4;
};

struct StepValues {
    std::string title;
    std::optional<std::string> message;
    std::optional<StepProgress> progress;
    std::optional<Node> artwork;
    Node content;
    std::vector<Node> actions;
};
// The step's artwork is centred above the title and carries kStepArtworkGeometry as its matched
// geometry, so a container showing one step after another can move it between them.
Node step(std::string id, StepValues values);
inline constexpr std::string_view kStepArtworkGeometry = "art";

struct ConfirmationValues {
    std::string title;
    std::string message;
    std::vector<std::string> entries;
    platform::LocalizedText confirm;
    platform::LocalizedText cancel;
    bool destructive = true;
};
// An inline confirmation panel: title, message, entries, then cancel and confirm buttons; the
// confirm button is red when destructive.
Node confirmation(std::string id, const ConfirmationValues& values, std::function<void()> confirm,
                  std::function<void()> cancel);

// ---- Accounts and agents --------------------------------------------------------------------

enum class ProviderKind { claude, codex };
enum class Agent { claude, codex, opencode, acp, terminal };

// A round mark with the agent's initial on the role's ground; a ring shows the fraction left.
Node agentMark(std::string id, Agent agent, std::string sessionID,
               std::optional<double> fractionLeft, int subagents, int size);

struct AccountRowValues {
    ProviderKind provider = ProviderKind::claude;
    std::string accountID;
    std::string title;
    std::string detail;
    bool signingIn = false;
    bool paused = false;
    std::optional<double> fractionLeft;
};
// The account line: mark, title, detail (and a paused badge), then the trailing controls.
Node accountRow(std::string id, const AccountRowValues& values, std::vector<Node> trailing);
// "75% left", a bar of the fraction; red when exhausted.
Node usageGauge(std::string id, double fractionLeft, bool exhausted);

struct AccountQuotaValues {
    std::string label;
    std::optional<std::int64_t> usedBasisPoints;
    bool exhausted = false;
    bool unknown = false;
    std::string checked;
    std::optional<std::string> reset;
};
Node accountQuota(std::string id, const AccountQuotaValues& values);

struct SignInFormValues {
    std::string page;
    std::optional<std::string> deviceCode;
    std::optional<json::Date> expiresAt;
    std::optional<std::string> inputLabel;
    // The input is a secret (an API key): echoed as a password, never logged or copied.
    bool secretInput = false;
    bool submitted = false;
    std::function<void(std::string)> submit;
};
// The form's own state; the caller keeps it per form identity and drops it for a new one.
struct SignInFormState {
    std::string typed;
    // The last press of the page link found no browser to open the page.
    bool pageUnopened = false;
};
// A web page opens only when it is an http or https URL; any other page is shown as text.
// `redraw` is called after the typed text changed, or whether the page opened.
Node accountSignInForm(std::string id, const SignInFormValues& values, SignInFormState& state,
                       std::function<void()> redraw, URLOpener& opener, Pasteboard& pasteboard,
                       json::Date now);

// "The page couldn’t be opened." in the caution colour: put right after a link whose page the
// desktop could not open (URLOpener::open said no), until a later press opens it.
Node pageNotOpened(std::string id);

// ---- Rendering ------------------------------------------------------------------------------

// Registers the components' widgets and the type styles with the renderer.
void registerDesignSystem(NodeRenderer& renderer);

} // namespace pelko::app
