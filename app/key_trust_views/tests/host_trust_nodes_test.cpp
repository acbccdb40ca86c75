// The host-key panel: the state text and next steps of a record by status, recovery and phase,
// the pairing button of a verified key, the reason picker's warning, a dismissed record, the
// retirement confirmation with and without its counts and grants; then on Qt offscreen against
// the controller over a scripted service: each button reaches its operation, "Cancel" only closes
// the confirmation, the reason picker's popup marks the current reason on a light and a dark
// palette, three pages of seventeen, everything disabled while busy, and screenshots.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/testing/light_and_dark_palettes.h"
#include "app/foundation/testing/node_box_test.h"
#include "app/key_trust_views/host_trust_binding.h"
#include "app/key_trust_views/key_trust_views_texts.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"
#include "host-installation/key_trust/testing/scripted_trust_service.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>

namespace pelko::app {
namespace {

using namespace test_support;
namespace texts = key_trust_views_texts;
using Fixture = pelko::test_support::HostTrustFixture;
using StepKind = HostTrustStep::Kind;

using testing::hasNode;
using testing::nodeAt;
// Prefix of the node ids of a record. Adding ".state" or ".step.publish" names one part of it.
std::string recordId(const HostTrustIntent& record) {
    return "trust.record." + record.id.string();
}

// Actions that do nothing, for tests that only look at the node and press no button.
HostTrustActions noActions() {
    auto none = [] {};
    auto noneFor = [](const HostTrustIntent&) {};
    // The fields are filled by position, so this list must keep the order of HostTrustActions: a
    // field inserted there needs its place here as well.
    return {[](HostTrustReason) {},
            none,
            none,
            noneFor,
            noneFor,
            noneFor,
            [](const HostTrustIntent&, HostTrustAction) {},
            [](const CoreTrustContext&) {},
            none,
            none,
            none,
            none};
}

// A saved review with a status read from the daemon: `phase` "claimed" carries the context.
// Each has its own id, so that several can be listed together.
HostTrustIntent withStatus(std::optional<std::string> recovery, bool active = true,
                           const std::string& phase = "claimed") {
    // A fixture of its own keeps each record independent: changing one status leaves the others as
    // they were.
    Fixture f;
    HostTrustIntent r = f.review();
    r.id = Uuid::random();
    r.status = f.status(phase);
    // Without a recovery value the phase alone decides the state, as the pending and abandoned
    // cases below need.
    r.status->recovery = std::move(recovery);
    r.status->active = active;
    return r;
}

// Walks one table of records and checks it twice: first the functions that choose the text and the
// steps, then the nodes of the panel built from them. A rule changed in only one of the two places
// fails here.
TEST(HostTrustView, StateTextAndStepsFollowStatusRecoveryAndPhase) {
    const Fixture f;
    auto unsaved = f.review();
    auto attempted = f.review();
    // One saved attempt is enough to take away dismissing and to retitle the first step.
    attempted.attempts.push_back({Uuid::random(), HostTrustAction::prepare, std::nullopt, {}});
    auto noGrants = withStatus("available");
    // A retirement review without grants, compared below with one that has them: only the second
    // lets the key be retired.
    noGrants.retirement = f.retirement(false);
    auto grants = withStatus("available");
    grants.retirement = f.retirement(true);

    using S = std::vector<std::string>;
    // `steps` lists the expected names in the order they are shown, and `manage` says whether the
    // button for the key's devices is expected.
    struct Case {
        const char* name;
        HostTrustIntent record;
        // A reference will do, because the texts are constants that live as long as the program.
        const platform::LocalizedText& state;
        S steps;
        bool manage;
    } cases[] = {
        {"no status", unsaved, texts::kReviewFirst, {"prepare", "dismiss"}, false},
        {"no status, attempted", attempted, texts::kReviewFirst, {"prepare"}, false},
        {"inactive prepared", withStatus("prepared", false), texts::kPrepared, {}, false},
        {"candidate missing",
         withStatus("candidate_missing"),
         texts::kReviewFirst,
         {"prepare"},
         false},
        {"prepared", withStatus("prepared"), texts::kPrepared, {"publish"}, false},
        {"publication unconfirmed",
         withStatus("publication_unconfirmed"),
         texts::kPublicationUnconfirmed,
         {"publish"},
         false},
        {"available", withStatus("available"), texts::kAvailable, {"reviewRetirement"}, true},
        {"available, no grants", noGrants, texts::kAvailable, {"reviewRetirement"}, true},
        {"available, grants", grants, texts::kAvailable, {"reviewRetirement", "retire"}, true},
        {"retirement unconfirmed",
         withStatus("retirement_unconfirmed"),
         texts::kRetirementUnconfirmed,
         {"retire"},
         false},
        {"fence unconfirmed",
         withStatus("retirement_fence_unconfirmed"),
         texts::kRetirementUnconfirmed,
         {"retire"},
         false},
        {"retired, still active", withStatus("retired"), texts::kRetired, {}, true},
        {"key pending",
         withStatus(std::nullopt, true, "key_pending"),
         texts::kReviewFirst,
         {"prepare", "abandon"},
         false},
        {"abandoned", withStatus(std::nullopt, true, "abandoned"), texts::kAbandoned, {}, false},
        {"abandoned, other recovery",
         withStatus("candidate_missing", false, "abandoned"),
         texts::kAbandoned,
         {},
         false},
    };
    // Each record is drawn in a panel of its own, so a node found there cannot belong to another
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trustStateText(c.record).key, c.state.key);
        S names;
        for (const auto& step : trustSteps(c.record))
            names.push_back(step.name);
        // Compares whole lists, so a superfluous step or a changed order fails as well as a
        // missing one.
        EXPECT_EQ(names, c.steps);

        HostTrustContent state;
        state.visibleRecords = {c.record};
        const Node panel = hostTrustNode(state, noActions());
        const auto id = recordId(c.record);
        EXPECT_EQ(nodeAt(panel, id + ".state").textKey, c.state.key);
        // The check button is expected in every case of the table, including those without any
        // step.
        EXPECT_TRUE(hasNode(panel, id + ".check"));
        for (const auto& name : c.steps)
            EXPECT_TRUE(hasNode(panel, id + ".step." + name)) << name;
        // Compares in both directions: the button must be there for an available or retired key
        // and absent in the other cases.
        EXPECT_EQ(hasNode(panel, id + ".newKey.manage"), c.manage);
    }
    // The step buttons' words and what each one asks for.
    const auto creating = trustSteps(unsaved);
    // These keys are written out rather than taken from the constants, so a changed key in the
    // texts is noticed.
    EXPECT_EQ(creating[0].title.key, "g.9241d3dcbc8f6308875b");
    EXPECT_EQ(creating[1].kind, StepKind::dismiss);
    // The same prepare step as above, titled differently because an attempt was already made.
    EXPECT_EQ(trustSteps(attempted)[0].title.key, "g.6d451c87da27884e5cde");
    EXPECT_EQ(trustSteps(grants)[0].kind, StepKind::reviewRetirement);
    // The second step only exists because this record's retirement review lists grants.
    EXPECT_EQ(trustSteps(grants)[1].action, HostTrustAction::retire);
    EXPECT_EQ(trustSteps(withStatus(std::nullopt, true, "key_pending"))[1].action,
              HostTrustAction::abandon);
}

// Checks that the new key is shown in full when the saved context verifies, and that neither the
// key nor its devices button appears when it does not.
TEST(HostTrustView, NewKeyLineOnlyForAVerifiedContext) {
    const Fixture f;
    auto available = withStatus("available");
    HostTrustContent state;
    state.visibleRecords = {available};
    const Node panel = hostTrustNode(state, noActions());
    const std::string line = nodeAt(panel, recordId(available) + ".newKey.line").text;
    // The fixture describes the key by one byte that is repeated 32 times, which makes 64
    // hexadecimal digits.
    const std::string key = coreHexString(Bytes(32, f.rotation.candidateKey));
    EXPECT_EQ(line, PelkoCopy::newKey_ae0e7d(key));
    EXPECT_EQ(key.size(), 64u) << "the new key in full, 64 lower-case digits";
    EXPECT_EQ(nodeAt(panel, recordId(available) + ".previousKey").text,
              PelkoCopy::previousKey_0a38a6(f.publicKey()));

    auto observed = withStatus("prepared");
    // The table above shows that a prepared key has no devices button, so the button found below
    // comes from this flag alone.
    observed.completionObserved = true;
    auto tampered = withStatus("available");
    // A digest of 64 characters, as long as a hexadecimal SHA-256 value, but not the one that
    // belongs to this context.
    tampered.status->contextDigest = std::string(64, 'a');
    state.visibleRecords = {observed, tampered};
    const Node other = hostTrustNode(state, noActions());
    EXPECT_TRUE(hasNode(other, recordId(observed) + ".newKey.manage")) << "completion was observed";
    EXPECT_FALSE(hasNode(other, recordId(tampered) + ".newKey"))
        << "a context that does not verify is left out";
    // The state text follows the recovery value and stays, although the key itself is left out.
    EXPECT_EQ(nodeAt(other, recordId(tampered) + ".state").textKey, "g.621de49909bdab39d188");
}

// Covers what is added or removed around a record: a dismissed one loses its live parts, an
// uncertain one gains a notice, and the reason's warning depends on the picker alone.
TEST(HostTrustView, DismissedUncertainReasonWarningAndEmpty) {
    auto dismissed = withStatus("prepared");
    // The status stays prepared, which would normally offer publishing, so the missing step below
    // is due to the dismissal.
    dismissed.dismissed = true;
    auto uncertain = withStatus("prepared");
    uncertain.outcomeUncertain = true;
    HostTrustContent state;
    state.visibleRecords = {dismissed, uncertain};
    const Node panel = hostTrustNode(state, noActions());
    EXPECT_EQ(nodeAt(panel, recordId(dismissed) + ".dismissed").textKey, "g.0530f33a8263fb5fad60");
    // The publish step is in this list because the record's status alone would call for it.
    for (const char* absent : {".check", ".state", ".uncertain", ".step.publish"})
        EXPECT_FALSE(hasNode(panel, recordId(dismissed) + absent)) << absent;
    EXPECT_EQ(nodeAt(panel, recordId(uncertain) + ".uncertain").textKey, "g.0f2246332ebaf2e825f9");
    EXPECT_FALSE(hasNode(panel, "trust.reason.warning")) << "routine at first";

    // Starts over with an empty content, so the records checked before cannot affect what follows.
    state = {};
    state.reason = HostTrustReason::suspectedCompromise;
    const Node suspected = hostTrustNode(state, noActions());
    EXPECT_EQ(nodeAt(suspected, "trust.reason.warning").textKey, "g.fc8d1769c2108f73e97c");
    const Node& shown = nodeAt(suspected, "trust.reason.suspectedCompromise");
    EXPECT_EQ(shown.textKey, "g.df9de772b638bfe64e7c");
    // `on` marks the current choice; the next check makes sure that the other reason is not marked
    // as well.
    EXPECT_TRUE(shown.on) << "the picker shows it";
    EXPECT_FALSE(nodeAt(suspected, "trust.reason.proactive").on);
    EXPECT_TRUE(nodeAt(panel, "trust.reason.proactive").on) << "routine at first";
    // With no records the list is still there but empty, and neither paging button has anywhere to
    // go.
    EXPECT_TRUE(nodeAt(suspected, "trust.records").children.empty());
    EXPECT_FALSE(nodeAt(suspected, "trust.newer").enabled);
    EXPECT_FALSE(nodeAt(suspected, "trust.older").enabled);
}

// Once another host runs here (the old one's data deleted), a record made on the old one is
// history: it offers no step, no check and no pairing sheet, and says why. So is a record of a
// host whose data a completed deletion removed, before any host is read (after a relaunch with
// the host stopped). A record of the host read offers its steps, whatever the letter case of its
// id.
TEST(HostTrustView, ARecordOfAHostThatIsGoneOffersNoStep) {
    const Fixture f;
    auto available = withStatus("available");
    auto prepared = withStatus("prepared");
    HostTrustContent state;
    state.visibleRecords = {available, prepared};
    // The same host id in upper case, used both as the host read and as an erased one, to show
    // that neither comparison depends on letter case.
    const std::string upper = QString::fromStdString(f.host()).toUpper().toStdString();
    struct Case {
        std::string host;
        std::vector<std::string> erased;
        bool gone;
    };
    // The five cases in order: no host read and none erased, the same host in other letters, a
    // different host, no host read but this one erased, and no host read with a different one
    // erased. Only the third and fourth make the record history.
    for (const auto& [host, erased, gone] :
         std::vector<Case>{{std::string(), {}, false},
                           {upper, {}, false},
                           {std::string(32, 'e'), {}, true},
                           {std::string(), {upper}, true},
                           {std::string(), {std::string(32, 'e')}, false}}) {
        SCOPED_TRACE(host + " erased " + (erased.empty() ? "none" : erased.front()));
        // An empty string in the table stands for no host having been read, which is not the same
        // as a host with an empty id.
        state.host = host.empty() ? std::nullopt : std::optional(host);
        state.erasedHosts = erased;
        const Node panel = hostTrustNode(state, noActions());
        for (const auto& record : state.visibleRecords) {
            const std::string id = recordId(record);
            // The notice and the live parts exclude each other: a record has either the reason it
            // is history or its state and check button.
            EXPECT_EQ(hasNode(panel, id + ".otherHost"), gone);
            for (const char* live : {".check", ".state"})
                EXPECT_EQ(hasNode(panel, id + live), !gone) << live;
            EXPECT_TRUE(hasNode(panel, id + ".host")) << "still named";
        }
        // The two records are chosen for what they would offer: the prepared one a publish step,
        // the available one the devices button. Each has to lose it when the host is gone.
        EXPECT_EQ(hasNode(panel, recordId(prepared) + ".step.publish"), !gone);
        EXPECT_EQ(hasNode(panel, recordId(available) + ".newKey.manage"), !gone);
        if (gone) {
            EXPECT_EQ(nodeAt(panel, recordId(prepared) + ".otherHost").textKey,
                      texts::kOtherHost.key);
        }
    }
}

// While the host runs, preparing a key change can only be refused: the button is disabled and
// the service's sentence stands next to it; every button is the design system's capsule.
TEST(HostTrustView, PrepareIsDisabledWithItsReasonWhileItCanOnlyBeRefused) {
    // An empty content means no refusal, so this first panel shows the button in its enabled form.
    HostTrustContent state;
    const Node open = hostTrustNode(state, noActions());
    EXPECT_TRUE(nodeAt(open, "trust.prepare").enabled);
    EXPECT_FALSE(hasNode(open, "trust.prepare.reason"));
    const std::string why = "Stop the reviewed host and finish its update before changing keys.";
    // Any text here disables the button; the panel repeats the sentence and does not word it anew.
    state.prepareRefusal = why;
    const Node refused = hostTrustNode(state, noActions());
    EXPECT_FALSE(nodeAt(refused, "trust.prepare").enabled);
    EXPECT_TRUE(nodeAt(refused, "trust.read").enabled) << "reading refuses nothing";
    EXPECT_EQ(nodeAt(refused, "trust.prepare.reason").text, why);
    const Node& row = nodeAt(refused, "trust.actions");
    // Being the last child places the sentence after the buttons in the same row.
    EXPECT_EQ(row.children.back().id, "trust.prepare.reason") << "beside the buttons";
    for (const Node* node : allNodes(refused)) {
        // The choices of the reason picker also have the button role but are drawn by the picker,
        // so ids that contain ".reason." are passed over. The node "trust.prepare.reason" lacks
        // the second dot and is not excluded by this.
        if (node->role == NodeRole::Button && node->id.find(".reason.") == std::string::npos) {
            EXPECT_EQ(node->component, "capsuleButton") << node->id;
        }
    }
}

// Goes from a retirement review with the least detail to one with counts and grants, then confirms
// the other actions with that same record.
TEST(HostTrustView, RetirementConfirmationWithAndWithoutCountsAndGrants) {
    const Fixture f;
    auto review = withStatus("available");
    // This review has a count of previous grants but neither a count of approved devices nor a
    // list of grants.
    review.retirement = f.retirement(false);
    HostTrustContent state;
    state.confirmation = HostTrustController::Confirmation{review, HostTrustAction::retire};
    const Node bare = hostTrustNode(state, noActions());
    EXPECT_EQ(nodeAt(bare, "trust.confirmation.effect").textKey, "g.5bbc07ca1f423d8f331b");
    EXPECT_EQ(nodeAt(bare, "trust.confirmation.previousGrants").text,
              PelkoCopy::previousGrants_df1141("2"));
    EXPECT_EQ(nodeAt(bare, "trust.confirmation.approved").text,
              PelkoCopy::approvedForNewKey_fbc2a7("0"))
        << "no count of approved devices reads as 0";
    // The list node exists even without grants, so the check is for no children rather than for no
    // node.
    EXPECT_TRUE(nodeAt(bare, "trust.confirmation.grants").children.empty());
    EXPECT_EQ(nodeAt(bare, "trust.confirmation.host").text,
              PelkoCopy::confirmHost_90e437(f.host()));
    EXPECT_EQ(nodeAt(bare, "trust.confirmation.directory").text, f.stateDirectory);

    // Now the full review; the confirmation is made anew below so that it carries this record and
    // not the earlier one.
    review.retirement = f.retirement(true);
    state.confirmation = HostTrustController::Confirmation{review, HostTrustAction::retire};
    const Node full = hostTrustNode(state, noActions());
    EXPECT_EQ(nodeAt(full, "trust.confirmation.approved").text,
              PelkoCopy::approvedForNewKey_fbc2a7("1"));
    EXPECT_EQ(nodeAt(full, "trust.confirmation.names").textKey, "g.79919830c901f7c1fe14");
    const auto& grants = nodeAt(full, "trust.confirmation.grants").children;
    // Stops here if the number is different, since the entries are read by index below.
    ASSERT_EQ(grants.size(), 3u);
    // Index 2 is a grant of the new key and index 0 one of the previous key. Both carry the same
    // device name, so only the wording tells them apart.
    const auto& candidate = review.retirement->grants->at(2);
    const std::string id = "trust.confirmation.grant." + candidate.id();
    EXPECT_EQ(nodeAt(full, id + ".key").text, PelkoCopy::newKeyGrant_6827a0("Ana's phone"));
    EXPECT_EQ(
        nodeAt(full, "trust.confirmation.grant." + review.retirement->grants->at(0).id() + ".key")
            .text,
        PelkoCopy::previousKeyGrant_c44a16("Ana's phone"));
    // In words, not the daemon's values.
    EXPECT_EQ(nodeAt(full, id + ".limit").text,
              PelkoCopy::grantLimit_15b903("Approved", "View and control", "View and control"));
    // A device reads by its name; its key and enrollment are copied for help, never shown.
    for (const char* absent : {".enrollment", ".device"})
        EXPECT_FALSE(hasNode(full, id + absent)) << absent;
    // Searches the whole panel, not just this grant's nodes, so the enrollment id cannot turn up
    // in another place unnoticed.
    for (const Node* node : allNodes(full))
        EXPECT_EQ(node->text.find("enroll-209"), std::string::npos) << node->id;
    // The copied details hold what the panel leaves out: the device's key on the first line and
    // the enrollment on the second.
    EXPECT_EQ(trustGrantDetails(candidate),
              candidate.device + "\n" + PelkoCopy::grantEnrollment_587b85("enroll-209"));

    // The other actions state their effect and list no grants.
    for (auto [action, effect] : {std::pair{HostTrustAction::prepare, &texts::kEffectPrepare},
                                  {HostTrustAction::publish, &texts::kEffectPublish},
                                  {HostTrustAction::abandon, &texts::kEffectAbandon}}) {
        // The record still carries its retirement grants, so their absence below is due to the
        // action and not to missing data.
        state.confirmation = HostTrustController::Confirmation{review, action};
        const Node other = hostTrustNode(state, noActions());
        EXPECT_EQ(nodeAt(other, "trust.confirmation.effect").textKey, effect->key);
        EXPECT_FALSE(hasNode(other, "trust.confirmation.grants"));
    }
}

// Runs the panel on real widgets against a controller whose service only follows a script. A
// change in the controller redraws through seen_, a change in the panel itself through its
// callback, so a test can click and then look at the result.
class HostTrustPanelTest : public testing::NodeBoxTest {
  protected:
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};
    HostTrustPanelTest() : NodeBoxTest(registerDesignSystem) {
        // Subscribes in the constructor's body, when panel_ already exists and can be drawn.
        seen_ = controller_.observe([this](const auto&) { redraw(); });
    }

    void redraw() { view_->setNode(panel_.node()); }
    QComboBox* picker() { return view_->findChild<QComboBox*>("trust.reason.picker"); }
    // Picks the reason `id` in the picker's popup, as the keyboard does there.
    void choose(const std::string& id) {
        // Looked up on each use, because a redraw may replace the widget.
        QComboBox* shown = picker();
        ASSERT_TRUE(shown);
        // Finds the row by the id stored with it rather than by its words, so the helper does not
        // depend on the language.
        const int row = shown->findData(QString::fromStdString(id));
        ASSERT_GE(row, 0) << id;
        shown->showPopup();
        // Moving the current row chooses nothing yet; the Return key below does.
        shown->view()->setCurrentIndex(shown->model()->index(row, 0));
        QTest::keyClick(shown->view(), Qt::Key_Return);
        settle();
    }
    // Counts entries that match exactly, so "prepare suspected" and "prepare proactive" are
    // counted apart.
    long calls(const std::string& op) const {
        return std::count(service_->calls.begin(), service_->calls.end(), op);
    }
    // The records are put into the service before the panel appears, because appearing is what
    // reads them. settle() lets that read finish before the test goes on.
    void appear(std::vector<HostTrustIntent> saved) {
        service_->saved = std::move(saved);
        redraw();
        panel_.appear();
        settle();
    }
    // Counts the records on the page shown, not all that are saved.
    std::size_t shownRecords() const {
        return nodeAt(view_->node(), "trust.records").children.size();
    }

    std::shared_ptr<ScriptedTrustService> service_ = std::make_shared<ScriptedTrustService>();
    HostTrustController controller_{service_};
    // Counts only changes the panel announces itself, such as another reason. Redraws caused by
    // the controller come through seen_ and are not included.
    int panelChanges_ = 0;
    MemoryPasteboard pasteboard_;
    // No owner is passed further down, since the fixture keeps the controller alive longer than
    // the panel.
    HostTrustBinding panel_{controller_, io_.get_executor(),
                            [this] {
                                ++panelChanges_;
                                redraw();
                            },
                            nullptr, &pasteboard_};
    // Declared last and so destroyed first: no change can redraw a panel that is already gone.
    async::Subscription seen_;
};

// An operation's id is not shown to the person; its "Copy details" copies it with the host and
// keys for asking for help.
TEST_F(HostTrustPanelTest, OperationIdsAreCopiedNotShown) {
    const Fixture f;
    auto prepared = withStatus("prepared");
    appear({prepared});
    const QString shownId = QString::fromStdString(prepared.id.string());
    // Makes sure of the case the id is written in; the searches below ignore case, so an id shown
    // in lower case would be found too.
    ASSERT_EQ(shownId, shownId.toUpper()) << "the id as the journal writes it";
    for (QLabel* label : view_->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(shownId, Qt::CaseInsensitive))
            << label->objectName().toStdString() << ": " << label->text().toStdString();
    // Labels and buttons are searched separately, because a button's words are not in a QLabel.
    for (QAbstractButton* button : view_->findChildren<QAbstractButton*>())
        EXPECT_FALSE(button->text().contains(shownId, Qt::CaseInsensitive))
            << button->objectName().toStdString();
    // The id does appear in object names, which is how the test finds the button; only visible
    // text must not contain it.
    auto* copy = view_->findChild<QPushButton*>(
        QString::fromStdString("trust.record." + prepared.id.string() + ".copyDetails"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text().toStdString(), "Copy details");
    copy->click();
    settle();
    const auto copied = pasteboard_.string().value_or("");
    EXPECT_NE(copied.find(prepared.id.string()), std::string::npos) << copied;
    EXPECT_NE(copied.find(prepared.inspection.host), std::string::npos) << copied;
    EXPECT_NE(copied.find(prepared.inspection.publicKey), std::string::npos) << copied;
}

// A key is one long word: in a narrow panel its line breaks inside the key instead of running
// past the panel's edge (a screenshot fails on a cut text), and the line is still read, and
// copied in its details, whole.
TEST_F(HostTrustPanelTest, ALongKeyLineBreaksInsideTheKeyAndIsCopiedWhole) {
    const Fixture f;
    auto available = withStatus("available");
    appear({available});
    // The height is worked out anew for each width, because a narrower panel breaks the keys into
    // more lines.
    for (const int width : {420, 560, 820}) {
        SCOPED_TRACE(width);
        const QSize size(width, view_->heightForWidth(width));
        EXPECT_FALSE(
            testing::saveScreenshotAt(*view_, "trust-listed-" + std::to_string(width), size)
                .empty());
        auto* panel = view_->findChild<QWidget*>(QStringLiteral("trust"));
        ASSERT_TRUE(panel);
        for (const char* part : {".previousKey", ".newKey.line"}) {
            auto* line =
                view_->findChild<QLabel*>(QString::fromStdString(recordId(available) + part));
            ASSERT_TRUE(line) << part;
            // The label's place is translated into the panel's coordinates, so that its right edge
            // can be compared with the panel's even when it lies in nested boxes.
            const QRect place(line->mapTo(panel, QPoint(0, 0)), line->size());
            EXPECT_LE(place.right(), panel->contentsRect().right()) << part;
        }
    }
    auto* previous =
        view_->findChild<QLabel*>(QString::fromStdString(recordId(available) + ".previousKey"));
    ASSERT_TRUE(previous);
    // The accessible name holds the line in one piece, however the visible text is broken.
    EXPECT_EQ(previous->accessibleName().toStdString(),
              PelkoCopy::previousKey_0a38a6(f.publicKey()));
    click(recordId(available) + ".copyDetails");
    EXPECT_NE(pasteboard_.string().value_or("").find(PelkoCopy::previousKey_0a38a6(f.publicKey())),
              std::string::npos);
}

// One session with three records, each chosen for a step the others lack. Calls are counted as it
// goes along, so the order of the clicks is part of the test.
TEST_F(HostTrustPanelTest, EachButtonCallsItsOperationAndCancelSendsNothing) {
    const Fixture f;
    auto unsaved = reviewAt(30);
    auto prepared = withStatus("prepared");
    prepared.createdAt = json::Date{20};
    // Built from the fixture directly and given grants, so that it offers both the review of the
    // retirement and the retirement itself.
    auto available = f.review();
    available.status = f.status();
    available.status->recovery = "available";
    available.retirement = f.retirement(true);
    available.createdAt = json::Date{10};
    appear({unsaved, prepared, available});
    EXPECT_EQ(calls("records"), 1) << "the panel reads the saved operations when it appears";
    testing::saveScreenshot(*view_, "trust-listed");

    choose("trust.reason.suspectedCompromise");
    // Choosing a reason only changes the panel. It reaches the service with the next prepare, as
    // the call counted below shows.
    EXPECT_EQ(panel_.reason(), HostTrustReason::suspectedCompromise);
    EXPECT_TRUE(view_->findChild<QWidget*>("trust.reason.warning"));
    click("trust.prepare");
    EXPECT_EQ(calls("prepare suspected"), 1) << "prepare sends the chosen reason";
    choose("trust.reason.proactive");
    EXPECT_FALSE(view_->findChild<QWidget*>("trust.reason.warning"));
    click("trust.prepare");
    EXPECT_EQ(calls("prepare proactive"), 1);

    click("trust.read");
    EXPECT_EQ(calls("records"), 4) << "once on appearing, after each prepare, and on reading";
    click(recordId(prepared) + ".check");
    EXPECT_EQ(calls("status"), 1);
    click(recordId(available) + ".step.reviewRetirement");
    EXPECT_EQ(calls("retirement-review"), 1);
    click(recordId(unsaved) + ".step.dismiss");
    EXPECT_EQ(calls("dismiss"), 1);

    // The length of the whole call log is noted, so that any call at all would be noticed, not
    // just an expected one.
    const auto before = service_->calls.size();
    click(recordId(available) + ".step.retire");
    // The click on the step only asks for confirmation; without one open, the cancel button below
    // would not exist.
    ASSERT_TRUE(controller_.state().confirmation);
    testing::saveScreenshot(*view_, "trust-retirement-confirmation");
    click("trust.confirmation.cancel");
    EXPECT_FALSE(controller_.state().confirmation);
    EXPECT_EQ(service_->calls.size(), before) << "requesting and cancelling call no service";

    // Publishing takes two clicks, and only the second lets the service perform it. The record and
    // the action are checked together below.
    click(recordId(prepared) + ".step.publish");
    click("trust.confirmation.confirm");
    // Exactly one action: the retirement cancelled before must not have been sent.
    ASSERT_EQ(service_->performed.size(), 1u);
    EXPECT_EQ(service_->performed[0].first.id, prepared.id);
    EXPECT_EQ(service_->performed[0].second, HostTrustAction::publish);

    click(recordId(available) + ".newKey.manage");
    // The panel notes the context of the chosen record, and the new key in it is the one the sheet
    // is for.
    ASSERT_TRUE(panel_.pairing());
    EXPECT_EQ(panel_.pairing()->candidate.publicKey, Bytes(32, f.rotation.candidateKey));
    const auto afterManage = service_->calls.size();
    panel_.closePairing();
    EXPECT_FALSE(panel_.pairing());
    EXPECT_EQ(service_->calls.size(), afterManage) << "closing the sheet runs nothing";
}

// Which rows of the picker's open popup are drawn in the highlight, read at each row's end, away
// from its words.
std::vector<bool> highlightedRows(QComboBox& picker) {
    QAbstractItemView* list = picker.view();
    // The popup is a window of its own, so it is drawn from there and not from the picker.
    QWidget* popup = list->window();
    const QImage drawn = popup->grab().toImage();
    const QColor highlight = list->palette().color(QPalette::Highlight);
    std::vector<bool> rows;
    for (int row = 0; row < picker.count(); ++row) {
        const QRect place = list->visualRect(list->model()->index(row, 0));
        // Stays inside the visible part and four pixels off the edge. If a row ends at 199 in a
        // view 180 wide, the smaller of 199 and 179 is taken and the pixel read is at 175.
        const int right = std::min(place.right(), list->viewport()->width() - 1) - 4;
        // The picture shows the whole popup with its frame, while the row's place is relative to
        // the list inside it.
        const QPoint end = list->viewport()->mapTo(popup, QPoint(right, place.center().y()));
        // The picture is in device pixels: at a ratio of 2, the point 175, 10 is read at 350, 20.
        rows.push_back(drawn.pixelColor(end * drawn.devicePixelRatio()) == highlight);
    }
    return rows;
}

// The reason is picked as in Qt's own picker, on a light palette and on the dark one Qt's KDE
// theme makes: the picker, labelled "Reason", shows the current reason, and its popup opens with
// that reason marked, drawn in the highlight; the other one, picked there with the keyboard, is
// chosen once, and the keyboard stays on the picker.
TEST_F(HostTrustPanelTest, TheReasonPickersPopupMarksTheCurrentReasonAndPicksTheOther) {
    // The two steps lead to each other's starting reason, so every palette's round ends on the
    // reason it began with and the next can start the same way.
    struct Step {
        const char* name;
        HostTrustReason shown;
        const platform::LocalizedText& words;
        // The key that moves to the other reason in the popup, and that reason.
        Qt::Key toOther;
        HostTrustReason other;
    } const steps[] = {
        {"routine", HostTrustReason::proactive, texts::kProactive, Qt::Key_Down,
         HostTrustReason::suspectedCompromise},
        {"suspected", HostTrustReason::suspectedCompromise, texts::kSuspected, Qt::Key_Up,
         HostTrustReason::proactive},
    };
    for (const auto& [palette, colours] : testing::lightAndDarkPalettes()) {
        if (std::string_view(palette) == "fusion-dark")
            continue;
        // Lasts for one round of the loop, so each palette is tried without the one before it.
        const testing::ScopedPalette scope(colours);
        appear({});
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(palette) + ", " + step.name);
            // Stops if the round did not begin with the expected reason, as the arrow key below
            // would then move the wrong way.
            ASSERT_EQ(panel_.reason(), step.shown);
            QComboBox* shown = picker();
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->currentText().toStdString(), platform::localized(step.words));
            EXPECT_EQ(testing::accessibleLabels(shown), std::vector<std::string>{"Reason"});
            const std::string name = std::string("trust-reason-") + palette + "-" + step.name;
            EXPECT_FALSE(testing::saveScreenshot(*view_, name).empty());

            // The picker gets the focus as if reached with Tab, because the test goes on with the
            // keyboard alone.
            shown->setFocus(Qt::TabFocusReason);
            QTest::keyClick(shown, Qt::Key_Space);
            QAbstractItemView* list = shown->view();
            ASSERT_TRUE(list->isVisible()) << "Space opens the popup";
            // The routine reason is row 0 and the suspected compromise row 1.
            const int row = step.shown == HostTrustReason::proactive ? 0 : 1;
            EXPECT_EQ(list->currentIndex().row(), row);
            EXPECT_TRUE(list->selectionModel()->isRowSelected(row, {}));
            // Checks what is really painted, not just the selection: for row 1 the expected result
            // is false, true.
            EXPECT_EQ(highlightedRows(*shown), (std::vector<bool>{row == 0, row == 1}));
            EXPECT_FALSE(testing::saveScreenshot(*view_, name + "-open").empty());

            // Taken after the popup is open, so that only what the next two keys cause is counted.
            const int changes = panelChanges_;
            QTest::keyClick(list, step.toOther);
            QTest::keyClick(list, Qt::Key_Return);
            settle();
            EXPECT_EQ(panel_.reason(), step.other);
            // The arrow key alone must announce nothing; if moving and confirming both did, the
            // count would be two higher.
            EXPECT_EQ(panelChanges_, changes + 1) << "chosen once";
            // Looked up again because the choice has redrawn the panel.
            ASSERT_TRUE(picker());
            // With two rows, 1 - row is the other one: 0 becomes 1 and 1 becomes 0.
            EXPECT_EQ(picker()->currentIndex(), 1 - row);
            EXPECT_EQ(testing::focusName(view_->focusWidget()), "trust.reason.picker");
        }
    }
}

TEST_F(HostTrustPanelTest, SeventeenOperationsInThreePages) {
    // Eight records fit on a page, so 17 make pages of 8, 8 and 1.
    appear(reviews(17));
    EXPECT_EQ(shownRecords(), 8u);
    // The first page holds the newest records, so there is nothing newer to go to.
    EXPECT_FALSE(button("trust.newer")->isEnabled());
    click("trust.older");
    EXPECT_EQ(shownRecords(), 8u);
    click("trust.older");
    EXPECT_EQ(shownRecords(), 1u);
    EXPECT_FALSE(button("trust.older")->isEnabled()) << "the third page is the last";
    EXPECT_TRUE(button("trust.newer")->isEnabled());
    click("trust.newer");
    // Pages count from 0: the third page is 2, and one step back leads to 1.
    EXPECT_EQ(controller_.state().page, 1u);
}

TEST_F(HostTrustPanelTest, EverythingIsDisabledWhileAnOperationRuns) {
    auto prepared = withStatus("prepared");
    appear({prepared});
    // Opens a confirmation first, so that its buttons are on the panel too and are checked while
    // it is busy.
    click(recordId(prepared) + ".step.publish");
    // The gate holds the next service call until it is resumed, which keeps the controller busy
    // long enough to look at the panel.
    service_->gate = std::make_shared<async::OneShot<bool>>();
    // Set in advance: once the gate opens, the call fails, and the end of the test can check the
    // error.
    service_->actionFailure = kTrustRefused;
    click(recordId(prepared) + ".check");
    ASSERT_TRUE(controller_.state().busy);
    for (auto* control : view_->findChildren<QPushButton*>())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    ASSERT_TRUE(picker());
    // The picker is not a push button, so the loop above does not reach it.
    EXPECT_FALSE(picker()->isEnabled());
    testing::saveScreenshot(*view_, "trust-busy");
    // Lets the held call go on to its failure. The controller must stop being busy after a failure
    // just as after a success.
    service_->gate->resume(true);
    settle();
    ASSERT_FALSE(controller_.state().busy);
    ASSERT_TRUE(findNode(view_->node(), "trust.error"));
    testing::saveScreenshot(*view_, "trust-error");
}

// A key action confirmed in a panel that then goes away is carried to its end by the controller:
// the panel going cancels only its own read, never what a button started.
TEST_F(HostTrustPanelTest, AnActStartedInAPanelThatGoesRunsToItsEnd) {
    // This test uses a controller of its own in place of the fixture's, since it has to give up
    // every owner it holds.
    auto owned = std::make_shared<HostTrustController>(service_);
    // Watches the controller's life without extending it.
    std::weak_ptr<HostTrustController> watched = owned;
    auto prepared = withStatus("prepared");
    service_->saved = {prepared};
    // No callback is passed, so redraws come only from the observation below. The last argument
    // makes the panel hold the controller during each operation it starts.
    auto panel = std::make_unique<HostTrustBinding>(*owned, io_.get_executor(), nullptr, owned);
    // The panel may already be gone when the controller reports a change, hence the check.
    auto shown = owned->observe([&](const auto&) {
        if (panel)
            view_->setNode(panel->node());
    });
    view_->setNode(panel->node());
    panel->appear();
    settle();
    click(recordId(prepared) + ".step.publish");
    ASSERT_TRUE(owned->state().confirmation);

    // Set only after the confirmation is open, so that it holds the confirmed action and not an
    // earlier read.
    service_->gate = std::make_shared<async::OneShot<bool>>();
    click("trust.confirmation.confirm");
    // Shows that the action is under way before the panel is taken away; otherwise the test would
    // prove nothing.
    ASSERT_TRUE(owned->state().busy);
    const long readsBefore = calls("records");
    // Panel, observation and owner are dropped while the action waits at the gate. From here on
    // only the running action can keep the controller alive.
    panel.reset();
    shown = {};
    owned.reset();
    settle();
    ASSERT_FALSE(watched.expired()) << "the key action holds its controller";
    service_->gate->resume(true);
    // Removed so that the read following the action finds no gate in its way.
    service_->gate.reset();
    settle();
    ASSERT_EQ(service_->performed.size(), 1u);
    EXPECT_EQ(service_->performed[0].second, HostTrustAction::publish);
    // The count was taken while the action was waiting, so the one additional read belongs to what
    // happened after the panel had gone.
    EXPECT_EQ(calls("records"), readsBefore + 1) << "the controller read its records after it";
    // The other half of the rule: the action holds the controller only while it runs, and nothing
    // keeps it afterwards.
    EXPECT_TRUE(watched.expired()) << "let go once the key action ended";
}

} // namespace
} // namespace pelko::app
