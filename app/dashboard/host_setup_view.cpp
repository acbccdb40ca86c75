#include "app/dashboard/host_setup_view.h"

#include "app/accounts_views/host_accounts_text.h"
#include "app/dashboard/dashboard_texts.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/keyboard_room.h"
#include "app/foundation/screen_room.h"
#include "core/async/clock.h"
#include "core/bytes/byte_helpers.h"
#include "host-installation/erasure/host_data_erasure_service_texts.h"
#include "host-installation/key_trust/host_trust_service_texts.h"

#include <QApplication>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <iterator>

namespace pelko::app {

using namespace dashboard_texts;

namespace {

// The room between the column's sections, whichever view draws them.
constexpr int kSectionSpacing = 20;

// The id of the host the controller read, in lower-case hexadecimal; none before a readout.
std::optional<std::string> readHost(const HostSetupController& controller) {
    if (const auto& readout = controller.readout()) {
        const auto& id = readout->identity.hostID.bytes;
        return coreHexString(id.data(), id.size());
    }
    return std::nullopt;
}

Node toned(Node node, NodeTone tone) {
    node.tone = tone;
    return node;
}

Node symbolRow(std::string id, std::string symbol, Node label) {
    Node icon = group(id + ".symbol", NodeRole::Symbol, {});
    icon.symbol = std::move(symbol);
    icon.tone = label.tone;
    label.fill = true;
    return group(std::move(id), NodeRole::Row, {std::move(icon), std::move(label)});
}

Node field(std::string id, const platform::LocalizedText& label, const std::string& value,
           std::function<void(const std::string&)> onEdit) {
    Node input = text(id, NodeRole::TextField, label);
    input.value = value;
    input.placeholder = input.text;
    input.onEdit = std::move(onEdit);
    return group(id + ".field", NodeRole::Stack,
                 {text(id + ".label", NodeRole::Caption, label), std::move(input)});
}

Node installationNode(const HostSetupDashboardContent::Installation& installation,
                      const std::string& relay, const std::string& pushURL,
                      const HostSetupDashboardActions& actions) {
    using Case = HostSetupDashboardContent::Installation::Case;
    switch (installation.kind) {
    case Case::checking:
        return text("dashboard.checking", NodeRole::Text, kCheckingInstallation);
    case Case::absent: {
        const auto& form = *installation.form;
        return spaced(
            boxNode("dashboard.install", kSetUpTitle,
                    {field("dashboard.install.relay", kRelayField, relay, actions.editRelay),
                     field("dashboard.install.push", kPushField, pushURL, actions.editPush),
                     toned(text("dashboard.install.caption", NodeRole::Caption, kPushCaption),
                           NodeTone::Secondary),
                     asksForKeyboard(fixedButton("dashboard.install.submit", kInstall, form.install,
                                                 actions.install, NodeTone::Accent))}),
            12);
    }
    case Case::attention:
        return symbolRow("dashboard.attention", "exclamationmark.triangle",
                         toned(literal("dashboard.attention.text", NodeRole::Text,
                                       installation.text.value_or("")),
                               NodeTone::Caution));
    case Case::installed:
        break;
    }
    const auto& installed = *installation.installed;
    std::vector<Node> lines = {
        symbolRow("dashboard.installed.state", installed.symbol,
                  toned(text("dashboard.installed.state.text", NodeRole::Text,
                             installed.active ? kRunning : kStopped),
                        installed.active ? NodeTone::Positive : NodeTone::Secondary)),
        literal("dashboard.installed.relay", NodeRole::Text, installed.relay),
        literal("dashboard.installed.push", NodeRole::Text, installed.push),
        literal("dashboard.installed.stateDirectory", NodeRole::Text, installed.stateDirectory)};
    if (installed.updatePending)
        lines.push_back(
            toned(text("dashboard.installed.updatePending", NodeRole::Text, kUpdatePending),
                  NodeTone::Caution));
    return spaced(group("dashboard.installed", NodeRole::Stack, std::move(lines)), 6);
}

Node identityNode(const HostSetupDashboardContent::Identity& identity) {
    // Each long hexadecimal line under the name that says what it is.
    std::vector<Node> lines = {
        text("dashboard.identity.hostID.label", NodeRole::Caption, kHostIDLabel),
        styled(literal("dashboard.identity.hostID", NodeRole::Text, identity.hostID),
               PelkoType::identifier),
        text("dashboard.identity.publicKey.label", NodeRole::Caption, kPublicKeyLabel),
        styled(literal("dashboard.identity.publicKey", NodeRole::Text, identity.publicKey),
               PelkoType::identifier),
        symbolRow("dashboard.identity.relay", identity.relaySymbol,
                  toned(text("dashboard.identity.relay.text", NodeRole::Text,
                             identity.relayReady ? kRelayConnected : kRelayNotReady),
                        identity.relayReady ? NodeTone::Positive : NodeTone::Caution))};
    if (identity.relayReason)
        lines.push_back(
            literal("dashboard.identity.relayReason", NodeRole::Text, *identity.relayReason));
    return spaced(boxNode("dashboard.identity", kIdentityTitle, std::move(lines)), 8);
}

Node statusNode(const HostSetupDashboardContent::Status& status,
                const HostSetupDashboardActions& actions) {
    std::vector<Node> row = {
        fixedButton("dashboard.status.refresh", kRefreshStatus, status.refresh, actions.refresh)};
    if (status.checkForUpdates)
        row.push_back(fixedButton("dashboard.status.checkForUpdates", kCheckForUpdates,
                                  *status.checkForUpdates, actions.checkForUpdates));
    if (status.result)
        row.push_back(toned(literal("dashboard.status.result", NodeRole::Text, *status.result),
                            status.resultFailed ? NodeTone::Destructive : NodeTone::Secondary));
    if (status.progress)
        row.push_back(group("dashboard.status.progress", NodeRole::Progress, {}));
    row.push_back(group("dashboard.status.spacer", NodeRole::Spacer, {}));
    row.push_back(toned(literal("dashboard.status.version", NodeRole::Text, status.version),
                        NodeTone::Secondary));
    return group("dashboard.status", NodeRole::Row, std::move(row));
}

// The failure's detail line goes when another line of the column says the same (the
// installation's attention row names the missing program in the words the failure gives): one
// sentence read twice reads as two faults.
void dropRepeatedDetail(std::vector<Node>& column) {
    const auto said = std::find_if(column.begin(), column.end(), [](const Node& node) {
        return node.id == "dashboard.error.said";
    });
    if (said == column.end())
        return;
    for (const Node& section : column) {
        if (&section == &*said)
            continue;
        for (const Node* line : allNodes(section))
            if (line->text == said->text) {
                column.erase(said);
                return;
            }
    }
}

// Puts a box into the column's empty place of that name.
void fillPlace(Node& column, std::string_view place, Node box) {
    for (auto& child : column.children)
        if (child.id == place) {
            child.children.push_back(std::move(box));
            return;
        }
}

} // namespace

Node dashboardNode(const HostSetupDashboardContent& content, const std::string& relay,
                   const std::string& pushURL, HostSetupDashboardNodes boxes,
                   const HostSetupDashboardActions& actions) {
    std::vector<Node> column;
    column.push_back(styled(literal("dashboard.title", NodeRole::Heading, content.title),
                            PelkoType::screenTitle));
    column.push_back(styled(literal("dashboard.computerName", NodeRole::Text, content.computerName),
                            PelkoType::title));
    column.push_back(text("dashboard.tagline", NodeRole::Text, kTagline));
    if (const auto& offer = content.offer) {
        std::vector<Node> lines = {
            styled(literal("dashboard.offer.headline", NodeRole::Heading, offer->headline),
                   PelkoType::callout)};
        if (offer->notes)
            lines.push_back(toned(literal("dashboard.offer.notes", NodeRole::Text, *offer->notes),
                                  NodeTone::Secondary));
        lines.push_back(spaced(
            group("dashboard.offer.buttons", NodeRole::Row,
                  {fixedButton("dashboard.offer.open", kOpen, offer->open, actions.openOffer),
                   fixedButton("dashboard.offer.later", kLater, offer->later, actions.later)}),
            8));
        if (offer->unopened)
            lines.push_back(pageNotOpened("dashboard.offer.unopened"));
        column.push_back(spaced(boxNode("dashboard.offer", kUpdateAvailable, std::move(lines)), 8));
    }
    column.push_back(installationNode(content.installation, relay, pushURL, actions));
    if (const auto& error = content.error; error && error->reason) {
        // A new host answering here is what a deletion of the host's data, or setting it up
        // again, leads to: no failure, but the one step left, beside why it is offered.
        Node reason = literal("dashboard.error.reason", NodeRole::Text, *error->reason);
        reason.fill = true;
        std::vector<Node> next = {std::move(reason)};
        if (error->adoptHost)
            next.push_back(asksForKeyboard(fixedButton("dashboard.error.adopt", kUseNewHost,
                                                       *error->adoptHost, actions.adoptHost)));
        column.push_back(group("dashboard.error.next", NodeRole::Row, std::move(next)));
    } else if (error) {
        // The sentence takes the row's width, beside its mark, so it reads on one or two lines
        // rather than in a narrow column left of the spacer.
        Node mark = group("dashboard.error.label.symbol", NodeRole::Symbol, {});
        mark.symbol = "exclamationmark.triangle";
        mark.tone = NodeTone::Destructive;
        Node sentence = toned(literal("dashboard.error.text", NodeRole::Text, error->text),
                              NodeTone::Destructive);
        sentence.fill = true;
        Node label =
            group("dashboard.error.label", NodeRole::Row, {std::move(mark), std::move(sentence)});
        label.fill = true;
        std::vector<Node> row = {std::move(label)};
        if (error->copyDetails)
            row.push_back(fixedButton("dashboard.error.copyDetails", kCopyDetails,
                                      *error->copyDetails, actions.copyDetails));
        column.push_back(group("dashboard.error", NodeRole::Row, std::move(row)));
        if (error->said)
            column.push_back(literal("dashboard.error.said", NodeRole::Text, *error->said));
    }
    if (content.message)
        column.push_back(toned(literal("dashboard.message", NodeRole::Text, *content.message),
                               NodeTone::Secondary));
    if (content.identity) {
        column.push_back(identityNode(*content.identity));
        for (auto* box : {&boxes.devices, &boxes.review})
            if (*box)
                column.push_back(std::move(**box));
        column.push_back(group("dashboard.accounts", NodeRole::Stack, {}));
        if (boxes.providers)
            column.push_back(std::move(*boxes.providers));
    }
    if (boxes.administration)
        column.push_back(std::move(*boxes.administration));
    column.push_back(std::move(boxes.maintenance));
    // The host key, erasure and replacement boxes keep their places.
    for (const char* place : {"dashboard.trust", "dashboard.erasure", "dashboard.replacement"})
        column.push_back(group(place, NodeRole::Stack, {}));
    column.push_back(statusNode(content.status, actions));
    std::vector<Node> note;
    for (std::size_t i = 0; i < content.note.size(); ++i)
        note.push_back(toned(
            literal("dashboard.note." + std::to_string(i), NodeRole::Caption, content.note[i]),
            NodeTone::Secondary));
    column.push_back(group("dashboard.note", NodeRole::Stack, std::move(note)));
    dropRepeatedDetail(column);
    return spaced(group("dashboard", NodeRole::Stack, std::move(column)), kSectionSpacing);
}

HostSetupView::HostSetupView(const NodeRenderer& renderer, Inputs inputs, QWidget* parent)
    : QScrollArea(parent), inputs_(std::move(inputs)),
      dashboard_(inputs_.payload, inputs_.controller, inputs_.updater, inputs_.computerName),
      administration_(
          inputs_.controller, inputs_.main, inputs_.payload.version, inputs_.payload.binarySHA256,
          inputs_.stateWords
              ? inputs_.stateWords
              : [](const CoreProviderInstallation&
                       installation) { return host_accounts_text::installationState(installation); },
          [this] { redraw(); }, inputs_.controllerOwner),
      upper_(new NodeView(renderer)), lower_(new NodeView(renderer)), tail_(new NodeView(renderer)),
      tasks_(inputs_.main, [&controller = inputs_.controller](const std::exception_ptr& failure) {
          controller.report(failure);
      }) {
    setObjectName(QStringLiteral("dashboard.scroll"));
    setWidgetResizable(true);
    setMinimumSize(withinScreen(*this, {kMinimumWidth, kMinimumHeight}));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The column's controls take the keyboard; the scroll area around them shows no mark of it.
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("dashboard.column"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(kSectionSpacing);
    layout->addWidget(upper_);
    if (inputs_.accounts) {
        inputs_.accounts->setParent(column);
        layout->addWidget(inputs_.accounts);
    }
    layout->addWidget(lower_);
    if (inputs_.replacement) {
        inputs_.replacement->setParent(column);
        layout->addWidget(inputs_.replacement);
    }
    layout->addWidget(tail_);
    layout->addStretch(1);
    setWidget(column);
    host_ = readHost(inputs_.controller);
    actEnded_ = std::make_shared<const std::function<void()>>([this] { actEnded(); });
    administration_.watchActs({[this] { actBegan(); }, [this] { actEnded(); }});
    controllerSeen_ = inputs_.controller.observe(
        [this](const HostSetupController::Field& field) { setupChanged(field); });
    if (inputs_.updater)
        updaterSeen_ =
            inputs_.updater->observe([this](const HostUpdateController::Field&) { redraw(); });
    placeTrustAndErasure();
    redraw();
}

HostSetupView::~HostSetupView() = default;

void HostSetupView::placeTrustAndErasure() {
    // Their tasks keep the controllers alive, so one still running when the window goes ends on a
    // live controller.
    if (const auto& erasure = inputs_.erasure) {
        erasureBinding_.emplace(*erasure, inputs_.main, erasure, &inputs_.pasteboard);
        erasureBinding_->watchActs({[this] { actBegan(); }, [this] { actEnded(); }});
        erasureSeen_ = erasure->observe([this](const auto&) { erasureChanged(); });
        erasureChanged();
    }
    if (const auto& trust = inputs_.trust) {
        trustBinding_.emplace(
            *trust, inputs_.main,
            [this] {
                redraw();
                if (inputs_.managePairing && trustBinding_->pairing())
                    inputs_.managePairing(*trustBinding_->pairing());
            },
            trust, &inputs_.pasteboard);
        trustSeen_ = trust->observe([this](const auto&) { redraw(); });
        trustBinding_->watchActs({[this] { actBegan(); }, [this] { actEnded(); }});
    }
}

void HostSetupView::redraw() {
    const double now = inputs_.now ? inputs_.now()
                                   : std::chrono::duration<double>(
                                         async::SystemClock::shared().wallNow().time_since_epoch())
                                         .count();
    HostSetupDashboardNodes boxes{
        administration_.devices(inputs_.addDevice, {.now = now, .locale = inputs_.locale}),
        administration_.review(), administration_.providers(), administration_.administration(),
        administration_.maintenance()};
    HostSetupDashboardActions actions{
        [this](const std::string& relay) { dashboard_.setRelay(relay); },
        [this](const std::string& push) { dashboard_.setPushURL(push); },
        [this] { tasks_.start(told(dashboard_.install())); },
        [this] {
            if (const auto& details = inputs_.controller.errorDetails())
                inputs_.pasteboard.setString(*details);
        },
        [this] {
            if (inputs_.updater)
                if (auto offer = inputs_.updater->visibleOffer()) {
                    const bool opened = inputs_.opener.open(offer->download.url);
                    if (std::exchange(offerUnopened_, !opened) != !opened)
                        redraw();
                }
        },
        [this] { dashboard_.dismissOffer(); },
        [this] { tasks_.start(told(dashboard_.refresh())); },
        [this] {
            check_ = Check::asked;
            tasks_.start(dashboard_.checkForUpdates());
        },
        [this] {
            adopting_ = true;
            tasks_.start(told(inputs_.controller.adoptReplacedHost()));
        }};
    HostSetupDashboardContent content = dashboard_.content();
    if (content.offer)
        content.offer->unopened = offerUnopened_;
    if (outdatedMessage_ && content.message == outdatedMessage_)
        content.message.reset();
    Node column =
        dashboardNode(content, dashboard_.relay(), dashboard_.pushURL(), std::move(boxes), actions);
    const auto& installed = content.installation.installed;
    const bool hostBusy = installed && (installed->active || installed->updatePending);
    if (trustBinding_) {
        // The key service refuses to prepare while the host runs or an update waits, so the
        // button says why instead of being pressed only to refuse.
        std::optional<std::string> refusal;
        if (hostBusy)
            refusal = platform::localized(host_trust_service_texts::kStopFirst);
        // A key operation of a host whose data a deletion removed has nothing left to do, even
        // after a relaunch that has not read this computer's host (a stopped one is not read).
        std::vector<std::string> erased;
        if (const auto& erasure = inputs_.erasure)
            for (const auto& intent : erasure->state().intents)
                if (intent.record && intent.record->phase == HostDataErasureRecord::Phase::complete)
                    erased.push_back(intent.record->review.host);
        fillPlace(column, "dashboard.trust",
                  trustBinding_->node(std::move(refusal), host_, std::move(erased)));
    }
    if (erasureBinding_) {
        // So does the erasure service for inspecting and preparing, in its own words.
        std::optional<std::string> refusal;
        if (hostBusy)
            refusal = platform::localized(host_data_erasure_service_texts::kStopFirst);
        fillPlace(column, "dashboard.erasure", erasureBinding_->node(std::move(refusal)));
    }
    // Split the column at the accounts section's place.
    Node lower = spaced(group("dashboard.lower", NodeRole::Stack, {}), kSectionSpacing);
    auto& children = column.children;
    const auto place = std::find_if(children.begin(), children.end(), [](const Node& node) {
        return node.id == "dashboard.accounts";
    });
    const bool accountsShown = place != children.end();
    const auto split = accountsShown
                           ? place
                           : std::find_if(children.begin(), children.end(), [](const Node& node) {
                                 return node.id == "administration" || node.id == "maintenance";
                             });
    lower.children.assign(std::make_move_iterator(split + (accountsShown ? 1 : 0)),
                          std::make_move_iterator(children.end()));
    children.erase(split, children.end());
    if (inputs_.accounts)
        inputs_.accounts->setVisible(accountsShown);
    Node tail = splitAtReplacement(lower);
    upper_->setNode(std::move(column));
    lower_->setNode(std::move(lower));
    tail_->setNode(std::move(tail));
    if (check_ != Check::none)
        showCheckResult();
}

// The offer a check found opens at the head of the column, far from the button at its foot: it
// comes into view, with the keyboard on its "Open" when the keyboard was on the button. The
// other results ("Up to date", a failure) show beside the button.
void HostSetupView::showCheckResult() {
    if (inputs_.updater == nullptr)
        return;
    if (inputs_.updater->state().isChecking()) {
        check_ = Check::running;
        return;
    }
    if (check_ != Check::running)
        return;
    check_ = Check::none;
    auto* offer = widget()->findChild<QWidget*>(QStringLiteral("dashboard.offer"));
    if (offer == nullptr)
        return;
    QWidget* focused = QApplication::focusWidget();
    if (focused && widget()->isAncestorOf(focused))
        if (auto* open = offer->findChild<QWidget*>(QStringLiteral("dashboard.offer.open")))
            open->setFocus(Qt::OtherFocusReason);
    keepInSightAfterRedraw(*offer);
}

// A deletion that completes while the window shows it makes what the message says of the host's
// identity and history untrue: the message goes until the controller writes another.
void HostSetupView::erasureChanged() {
    std::set<std::string> complete;
    for (const auto& intent : inputs_.erasure->state().intents)
        if (intent.record && intent.record->phase == HostDataErasureRecord::Phase::complete)
            complete.insert(intent.id.string());
    const bool newlyComplete =
        erasuresSeen_ && !std::includes(erasuresComplete_.begin(), erasuresComplete_.end(),
                                        complete.begin(), complete.end());
    erasuresSeen_ = true;
    erasuresComplete_ = std::move(complete);
    if (newlyComplete && inputs_.controller.message())
        outdatedMessage_ = inputs_.controller.message();
    redraw();
}

void HostSetupView::setupChanged(HostSetupController::Field field) {
    if (field == HostSetupController::Field::error)
        ++errorChanges_;
    if (field == HostSetupController::Field::busy && keyboardWanted_ && !inputs_.controller.busy())
        QTimer::singleShot(0, this, [this] { takeKeyboard(); });
    if (field == HostSetupController::Field::message)
        outdatedMessage_.reset();
    if (field == HostSetupController::Field::readout)
        if (auto read = readHost(inputs_.controller)) {
            const bool changed = host_ && *host_ != *read;
            host_ = std::move(read);
            if (changed)
                hostChanged();
        }
    redraw();
}

void HostSetupView::hostChanged() {
    // What the boxes held of the old host would act on a host that is gone: it goes, and their
    // saved operations are read again. A command under review was for the old host too.
    inputs_.controller.cancelReview();
    if (inputs_.erasure) {
        inputs_.erasure->forgetHost();
        erasureBinding_->appear();
    }
    if (inputs_.trust) {
        inputs_.trust->forgetHost();
        trustBinding_->appear();
    }
    if (inputs_.hostReplaced)
        inputs_.hostReplaced();
}

void HostSetupView::showAdoptedHost() {
    const auto& controller = inputs_.controller;
    // Refused, the offer is back and its button keeps the keyboard. Taken, the offer's row went
    // from above the new host, and the keyboard with it: the new host's id, or what the read of
    // it found, is what the press brought, and the keyboard goes to the first control in view
    // after it (a line of text would show no mark of it).
    if (controller.busy() || controller.replacedHost() || keyboardElsewhere())
        return;
    const char* result = controller.readout() ? "dashboard.identity.hostID"
                         : controller.error() ? "dashboard.error.text"
                                              : "dashboard.installed.state.text";
    auto* shown = widget()->findChild<QWidget*>(QString::fromLatin1(result));
    if (shown == nullptr)
        return;
    keepInSightAfterRedraw(*shown);
    if (QWidget* keyboard = firstControlInView(*this, shown->mapTo(viewport(), QPoint(0, 0)).y()))
        keyboard->setFocus(Qt::OtherFocusReason);
}

async::Awaitable<void> HostSetupView::told(async::Awaitable<void> act) {
    actBegan();
    return thenTell(std::move(act), actEnded_);
}

void HostSetupView::actBegan() {
    errorsAtPress_ = errorChanges_;
    shownAtPress_.clear();
    for (const NodeView* view : {upper_, lower_, tail_})
        for (const Node* node : allNodes(view->node()))
            shownAtPress_.insert(node->id);
}

void HostSetupView::actEnded() {
    const auto began = std::exchange(errorsAtPress_, std::nullopt);
    const std::set<std::string> shown = std::exchange(shownAtPress_, {});
    const bool adopted = std::exchange(adopting_, false);
    if (!began)
        return;
    // A failure that is the owner's next step (a new host answering) shows as that step.
    if (*began != errorChanges_ && inputs_.controller.error() && showFailure())
        return;
    if (!showNextStep(shown) && adopted)
        showAdoptedHost();
}

bool HostSetupView::keyboardElsewhere() const {
    QWidget* focused = QApplication::focusWidget();
    return focused && focused->window() != window();
}

namespace {

// The controls that ask for the owner's next step, as their boxes mark them: taking the new host
// that answers after its data was deleted, installing again after an uninstall, a key change's
// review steps and the review of a deletion that was prepared. A success's other news (a started
// host's sections, a button's new name) asks for none.
bool asksNextStep(const Node& node) {
    return node.asksForKeyboard && isControl(node.role) && node.enabled;
}

// The outermost group of `tree` around the node `id` that `shown` lacks: all that came with it.
const Node* broughtWith(const Node& tree, const std::string& id,
                        const std::set<std::string>& shown) {
    if (tree.id == id)
        return &tree;
    for (const Node& child : tree.children) {
        const Node* found = broughtWith(child, id, shown);
        if (found != nullptr)
            return shown.contains(child.id) ? found : &child;
    }
    return nullptr;
}

} // namespace

// An act pressed far down the column (an uninstall or a start at the maintenance box) may bring
// what asks for the owner's next step far above, at the column's head, where the owner does not
// look; one pressed in a box may bring it below the window's edge (a key change's review). The
// first such control the column draws that the act brought comes into view with all that came
// with it, and takes the keyboard. The column keeps its order.
bool HostSetupView::showNextStep(const std::set<std::string>& shown) {
    if (keyboardElsewhere())
        return false;
    for (NodeView* view : {upper_, lower_, tail_})
        for (const Node* node : allNodes(view->node())) {
            if (shown.contains(node->id) || !asksNextStep(*node))
                continue;
            auto* control = view->findChild<QWidget*>(QString::fromStdString(node->id));
            if (control == nullptr || !control->isEnabled() || !control->isVisibleTo(widget()))
                continue;
            const Node* brought = broughtWith(view->node(), node->id, shown);
            if (auto* answer = view->findChild<QWidget*>(QString::fromStdString(brought->id)))
                keepInSightAfterRedraw(*answer);
            keepInSightAfterRedraw(*control);
            control->setFocus(Qt::OtherFocusReason);
            return true;
        }
    return false;
}

// The error row stands at the column's head, where an act pressed far below it (a start, down
// at the maintenance box) would fail out of sight, its own box perhaps left with no control to
// hold the keyboard: the row comes into view, with the keyboard on its "Copy Details", or, when
// the failure has none, on the first control in view after it.
bool HostSetupView::showFailure() {
    // Unless the person has gone on to another window meanwhile.
    if (keyboardElsewhere())
        return false;
    auto* row = widget()->findChild<QWidget*>(QStringLiteral("dashboard.error"));
    if (row == nullptr || !row->isVisibleTo(widget()))
        return false;
    keepInSightAfterRedraw(*row);
    QWidget* keyboard = row->findChild<QWidget*>(QStringLiteral("dashboard.error.copyDetails"));
    if (keyboard == nullptr || !keyboard->isEnabled())
        keyboard = firstControlInView(*this, row->mapTo(viewport(), QPoint(0, row->height())).y());
    if (keyboard == nullptr)
        keyboard = row->findChild<QWidget*>(QStringLiteral("dashboard.error.text"));
    if (keyboard != nullptr)
        keyboard->setFocus(Qt::OtherFocusReason);
    return true;
}

// With a replacement box, what follows its place moves below the box and the place itself goes.
Node HostSetupView::splitAtReplacement(Node& lower) const {
    Node tail = spaced(group("dashboard.tail", NodeRole::Stack, {}), kSectionSpacing);
    if (!inputs_.replacement)
        return tail;
    auto& children = lower.children;
    const auto place = std::find_if(children.begin(), children.end(), [](const Node& node) {
        return node.id == "dashboard.replacement";
    });
    if (place == children.end())
        return tail;
    tail.children.assign(std::make_move_iterator(place + 1),
                         std::make_move_iterator(children.end()));
    children.erase(place, children.end());
    return tail;
}

// A dashboard that opens where no control holds the window's keyboard (after the onboarding's
// Done, which went with the onboarding) gives it to its first control in view, so the first Tab
// goes on from there rather than from nowhere. Only once the host has been read: the sections a
// first read brings come above the boxes.
void HostSetupView::takeKeyboard() {
    if (!keyboardWanted_ || !inputs_.controller.inspection() || inputs_.controller.busy())
        return;
    keyboardWanted_ = false;
    giveFirstControlInView(*this);
}

void HostSetupView::appear() {
    // Once the column is laid out, and unless something took the keyboard meanwhile. Till then
    // the view holds it, so that the window, once activated, gives it to no control of its own
    // choosing (one far down the column, whose box would then keep its place as the sections of
    // the first read come in above it).
    keyboardWanted_ = true;
    if (!controlHoldsKeyboard(*this))
        setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [this] { takeKeyboard(); });
    dashboard_.reloadForm();
    redraw();
    tasks_.start(dashboard_.appear());
    if (trustBinding_)
        trustBinding_->appear();
    if (erasureBinding_)
        erasureBinding_->appear();
}

void HostSetupView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (!event->spontaneous())
        appear();
}

} // namespace pelko::app
