/*
 * Pins the user-facing sentences of HostSetupWords, mostly through tables that pair an input with
 * its exact text. Failures are wrapped as exception pointers and go through reason(), whose
 * sentence then opens the longer texts for reading, installing and checking. Command failures
 * split in two: a refusal by the host gives a definite outcome, while other failures say that the
 * outcome is unconfirmed. The remaining tests cover titles, state labels and the lookup of
 * translations at call time. The expected texts are the English ones, so they hold while no
 * strings table overrides their keys.
 */
#include "core-client/addressing/connection_error.h"
#include "core/base/error.h"
#include "core/platform/strings_table.h"
#include "host-installation/setup_controller/host_setup_words.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <stdexcept>

namespace pelko {
namespace {

using Kind = HostAdministrationIntent::Kind;

// Builds the pointer without a throw and catch at the call site. Being a template, it also takes
// values that are not exceptions, such as the 42 used below.
template <class E> std::exception_ptr failure(E error) {
    return std::make_exception_ptr(std::move(error));
}

// Many errors share one sentence, because the words follow the kind of failure and not its
// details. Both host("LocalAdminRequired") and refused("OwnerProofRequired") read "Pelko Host said
// no.", and the text inside an error, such as "disk full at /secret/path", must not show up.
// Equality is checked on the whole sentence, so leaked detail fails the test.
TEST(HostSetupWordsTest, ReasonsNameWhyAnOperationStopped) {
    const struct {
        // Boost's operation_aborted counts as a cancellation, just like Cancelled, while
        // connection_refused from the same category falls through to the general sentence. A value
        // of type int and a null pointer must end there too, so reason() has to cope with a null
        // pointer, which cannot be rethrown.
        std::exception_ptr error;
        std::string words;
    } cases[] = {
        {failure(LocalCoreError::host("LocalAdminRequired")), "Pelko Host said no."},
        {failure(LocalCoreError::refused("OwnerProofRequired")), "Pelko Host said no."},
        {failure(LocalCoreError::unavailable()), "Pelko Host isn’t answering."},
        {failure(LocalCoreError::peerIdentity()), "That host belongs to another user on this Mac."},
        {failure(LocalCoreError::disconnected()), "The connection to Pelko Host dropped."},
        {failure(LocalCoreError::timedOut()), "The connection to Pelko Host dropped."},
        {failure(LocalCoreError::confirmationRequired({}, "git push")),
         "Pelko Host sent an answer Pelko didn’t understand."},
        {failure(LocalCoreError::repositoryFilterRefused("lfs")),
         "Pelko Host sent an answer Pelko didn’t understand."},
        {failure(LocalCoreError::invalidEnvelope()),
         "Pelko Host sent an answer Pelko didn’t understand."},
        {failure(LocalCoreError::wrongResponse()),
         "Pelko Host sent an answer Pelko didn’t understand."},
        {failure(LocalCoreError::alreadyReserved()),
         "Pelko Host sent an answer Pelko didn’t understand."},
        {failure(HostServiceError::invalid("The record is foreign.")),
         "This Mac’s Pelko Host setup needs attention."},
        {failure(HostServiceError::unavailable("systemctl failed")),
         "This Mac’s Pelko Host setup needs attention."},
        {failure(HostServiceError::interruptionRequired()), "Agents are running on this Mac."},
        {failure(CoreConnectionError(CoreConnectionErrorCase::hostIdentityChanged)),
         "Pelko couldn’t connect to the host on this Mac."},
        {failure(CoreConnectionError(CoreConnectionErrorCase::networkUnavailable)),
         "Pelko couldn’t connect to the host on this Mac."},
        {failure(Cancelled{}), "It was canceled."},
        {failure(boost::system::system_error(boost::asio::error::operation_aborted)),
         "It was canceled."},
        {failure(boost::system::system_error(boost::asio::error::connection_refused)),
         "Something went wrong on this Mac."},
        {failure(std::runtime_error("disk full at /secret/path")),
         "Something went wrong on this Mac."},
        {failure(42), "Something went wrong on this Mac."},
        {nullptr, "Something went wrong on this Mac."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostSetupWords::reason(c.error), c.words);
}

// Each text is the reason, a space, then the part that belongs to the operation. For a cancelled
// read that is "It was canceled." followed by "Pelko couldn’t read this Mac’s host. Nothing was
// changed."
TEST(HostSetupWordsTest, FailuresAreTheReasonThenWhatDidNotHappen) {
    const auto unanswered = failure(LocalCoreError::unavailable());
    const auto cancelled = failure(Cancelled{});
    EXPECT_EQ(HostSetupWords::read(unanswered), "Pelko Host isn’t answering. Pelko couldn’t read "
                                                "this Mac’s host. Nothing was changed.");
    EXPECT_EQ(HostSetupWords::read(cancelled),
              "It was canceled. Pelko couldn’t read this Mac’s host. Nothing was changed.");
    // Install ends by pointing to the details and does not claim that nothing was changed.
    EXPECT_EQ(HostSetupWords::install(failure(HostServiceError::unavailable("x"))),
              "This Mac’s Pelko Host setup needs attention. Pelko Host wasn’t installed. Copy the "
              "details if you need help.");
    // Checking a receipt concerns a command that may go to the host, so its ending is "Nothing was
    // sent." and not "Nothing was changed."
    EXPECT_EQ(HostSetupWords::check(unanswered),
              "Pelko Host isn’t answering. Pelko couldn’t read the saved receipt. Nothing was "
              "sent.");
    EXPECT_EQ(HostSetupWords::provider(cancelled),
              "It was canceled. Pelko couldn’t check this agent. Nothing was changed.");
    // The "raw" text of the exception must stay out of the sentence.
    EXPECT_EQ(HostSetupWords::receipts(failure(std::logic_error("raw"))),
              "Something went wrong on this Mac. Pelko couldn’t read the saved commands. Nothing "
              "was changed.");
}

// The bytes E2 80 99 are the UTF-8 form of U+2019, the curly apostrophe. Spelling them out keeps
// this test independent of how an editor or compiler treats the source file, and a straight
// apostrophe would fail it.
TEST(HostSetupWordsTest, ApostrophesAreTypographicByteForByte) {
    // A hex escape runs on for as long as hex digits follow. The letters t and s are not hex
    // digits, so \x99 ends where it should; before a letter from a to f the literal would have to
    // be split.
    EXPECT_EQ(HostSetupWords::reason(failure(LocalCoreError::unavailable())),
              "Pelko Host isn\xE2\x80\x99t answering.");
    EXPECT_EQ(HostSetupWords::checkFirst(), "Check the saved command\xE2\x80\x99s outcome before "
                                            "starting another. Nothing was sent.");
    EXPECT_EQ(HostSetupWords::lifecycle(CoreCommand::State::failed), "Didn\xE2\x80\x99t happen");
}

TEST(HostSetupWordsTest, MaintenanceWordsSayWhatDidNotHappen) {
    using Action = HostSetupMaintenance;
    // Most endings also say what remains true: after a failed stop the agents keep running, and
    // after a failed update the old version stays.
    const std::pair<Action, std::string> cases[] = {
        {Action::start, "Pelko Host didn’t start."},
        {Action::stop, "Pelko Host didn’t stop; its agents keep running."},
        {Action::update, "Pelko Host wasn’t updated; this Mac keeps the version it has."},
        {Action::completeUpdate, "The update isn’t finished yet; nothing was replaced."},
        {Action::recover, "The previous version wasn’t restored."},
        {Action::uninstall, "Pelko Host wasn’t uninstalled."},
    };
    for (const auto& [action, words] : cases)
        EXPECT_EQ(HostSetupWords::maintained(action), words);
}

// A refusal is an answer, so the text can state that the action did not happen. After a timeout
// the host may or may not have acted, so the text must say that Pelko could not confirm it.
TEST(HostSetupWordsTest, RefusalsSayWhatDidNotHappen) {
    const struct {
        Kind kind;
        // The complete sentence, compared for equality; it already contains "Pelko Host said no",
        // so a reason in front would say it twice.
        std::string refused;
        std::string unconfirmed; // around the reason "The connection to Pelko Host dropped."
    } cases[] = {
        {Kind::invite, "Pelko Host said no, so no code was created.",
         "Pelko couldn’t confirm creating a code."},
        {Kind::approve, "Pelko Host said no, so the device wasn’t approved.",
         "Pelko couldn’t confirm approving the device."},
        {Kind::revoke, "Pelko Host said no, so the device wasn’t removed.",
         "Pelko couldn’t confirm removing the device."},
        {Kind::revokeInvitation, "Pelko Host said no, so the code wasn’t revoked.",
         "Pelko couldn’t confirm revoking the code."},
        {Kind::enableRelayV2, "Pelko Host said no, so the Relay connection wasn’t upgraded.",
         "Pelko couldn’t confirm upgrading the Relay connection."},
        {Kind::retireLegacyRelay, "Pelko Host said no, so the old Relay route wasn’t retired.",
         "Pelko couldn’t confirm retiring the old Relay route."},
    };
    for (const auto& c : cases) {
        // Both host() and refused() errors must give this same text, whatever code they carry;
        // "NO" does not appear in it.
        EXPECT_EQ(HostSetupWords::refused(c.kind), c.refused);
        // A refusal by the host reads only the refusal, with no reason in front.
        EXPECT_EQ(HostSetupWords::commandFailure(c.kind, failure(LocalCoreError::host("NO"))),
                  c.refused);
        EXPECT_EQ(HostSetupWords::commandFailure(c.kind, failure(LocalCoreError::refused("NO"))),
                  c.refused);
        // Any other failure keeps the reason whole inside the copy sentence.
        const std::string timedOut =
            HostSetupWords::commandFailure(c.kind, failure(LocalCoreError::timedOut()));
        // The search is for fragments because the surrounding wording is not fixed here. For an
        // invite that timed out, both "Pelko couldn’t confirm creating a code." and the
        // dropped-connection reason must occur.
        EXPECT_NE(timedOut.find(c.unconfirmed), std::string::npos) << timedOut;
        EXPECT_NE(timedOut.find("The connection to Pelko Host dropped."), std::string::npos)
            << timedOut;
        // An unknown exception takes the unconfirmed route as well, since it does not show that
        // the host refused.
        const std::string other =
            HostSetupWords::commandFailure(c.kind, failure(std::runtime_error("x")));
        EXPECT_NE(other.find("Something went wrong on this Mac."), std::string::npos) << other;
    }
}

TEST(HostSetupWordsTest, FixedSentences) {
    EXPECT_EQ(HostSetupWords::retirementNotReady(),
              "The old Relay route can’t be retired until every device has the replacement. "
              "Nothing was changed.");
    EXPECT_EQ(HostSetupWords::upgradeSaved(), "A Relay upgrade is already saved. Check its "
                                              "outcome first; it can’t be replaced. Nothing was "
                                              "sent.");
    // Equal addresses show that the function returns a reference to one lasting string, not a new
    // one per call.
    EXPECT_EQ(&HostSetupWords::checkFirst(), &HostSetupWords::checkFirst());
}

// There are two overloads, one by intent kind and one by operation name, and both must agree on
// the title. A name with other capitals, a trailing space or no characters gets the neutral "A
// host command".
TEST(HostSetupWordsTest, TitlesByKindAndByOperationName) {
    const struct {
        Kind kind;
        // Revoking a code is known under three spellings, and dropping one would turn its title
        // into the neutral one.
        std::vector<std::string> operations;
        std::string title;
    } cases[] = {
        {Kind::invite, {"device.invite"}, "Make a code"},
        {Kind::approve, {"device.approve"}, "Approve a device"},
        {Kind::revoke, {"device.revoke"}, "Remove a device"},
        {Kind::revokeInvitation,
         {"device.invite.revoke", "device.invite_revoke", "device.revoke_invitation"},
         "Revoke a code"},
        {Kind::enableRelayV2, {"relay.enable_v2"}, "Upgrade the Relay connection"},
        {Kind::retireLegacyRelay, {"relay.retire_legacy"}, "Retire the old Relay route"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostSetupWords::title(c.kind), c.title);
        for (const auto& operation : c.operations)
            EXPECT_EQ(HostSetupWords::title(std::string_view(operation)), c.title) << operation;
    }
    // Names are compared exactly.
    for (std::string_view other :
         {"session.start", "Device.Invite", "device.invite ", "", "device.enroll"})
        EXPECT_EQ(HostSetupWords::title(other), "A host command") << other;
}

TEST(HostSetupWordsTest, LifecycleWords) {
    using State = CoreCommand::State;
    // The labels keep failed and uncertain apart: "Didn’t happen" is a known outcome, while "Not
    // confirmed" leaves open whether the host acted.
    const std::pair<State, std::string> cases[] = {
        {State::draft, "Not sent"},           {State::pending, "Waiting to send"},
        {State::dispatched, "Sent"},          {State::failed, "Didn’t happen"},
        {State::partial, "Partly confirmed"}, {State::uncertain, "Not confirmed"},
    };
    for (const auto& [state, words] : cases)
        EXPECT_EQ(HostSetupWords::lifecycle(state), words);
}

TEST(HostSetupWordsTest, ReplacementWords) {
    using Phase = HostReplacementRecord::Phase;
    // A record that was only reviewed must say that nothing has started, so it is not mistaken for
    // a replacement under way.
    const std::pair<Phase, std::string> cases[] = {
        {Phase::reviewed, "Reviewed, not started"},
        {Phase::creating, "Creating the new host"},
        {Phase::installing, "Installing the new host"},
        {Phase::starting, "Starting the new host"},
        {Phase::ready, "Ready"},
        {Phase::dismissed, "Dismissed"},
    };
    for (const auto& [phase, words] : cases)
        EXPECT_EQ(HostSetupWords::replacement(phase), words);
}

TEST(HostSetupWordsTest, RelayWordsWithNoTextForNone) {
    // No failure gives nullopt and not an empty string, so a caller can tell that there is nothing
    // to show. Challenge and authentication share one sentence, since both concern the host's
    // identity.
    const std::pair<CoreRelayFailure, std::optional<std::string>> cases[] = {
        {CoreRelayFailure::none, std::nullopt},
        {CoreRelayFailure::challenge, "The Relay didn’t accept this host’s identity."},
        {CoreRelayFailure::authentication, "The Relay didn’t accept this host’s identity."},
        {CoreRelayFailure::tls, "The Relay’s secure connection failed."},
        {CoreRelayFailure::timeout, "The Relay didn’t answer in time."},
        {CoreRelayFailure::protocol, "The Relay speaks a different version."},
        {CoreRelayFailure::network, "This Mac can’t reach the Relay."},
    };
    // Inside this loop the name failure is the table's value and hides the helper function of the
    // same name.
    for (const auto& [failure, words] : cases)
        EXPECT_EQ(HostSetupWords::relay(failure), words);
}

TEST(HostSetupWordsTest, DeviceAndPermissionWords) {
    using State = CoreDeviceStatus::State;
    using P = CoreDevicePermission;
    // The state decides first, and the permission counts for approved devices alone: a revoked
    // device with control still reads "Access removed". An approved device without a permission
    // reads "View only", so the label does not promise control that was not recorded.
    const struct {
        State state;
        std::optional<P> permission;
        std::string words;
    } cases[] = {
        {State::notFound, std::nullopt, "Not on this host"},
        {State::notFound, P::control, "Not on this host"},
        {State::pending, P::view, "Waiting for your approval"},
        {State::pending, std::nullopt, "Waiting for your approval"},
        {State::approved, P::control, "View and control"},
        {State::approved, P::view, "View only"},
        {State::approved, std::nullopt, "View only"},
        {State::revoked, P::control, "Access removed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostSetupWords::device(c.state, c.permission), c.words);
    EXPECT_EQ(HostSetupWords::permission(P::control), "View and control");
    EXPECT_EQ(HostSetupWords::permission(P::view), "View only");
}

TEST(HostSetupWordsTest, TextsAreLookedUpByKeyAtEveryCall) {
    // The keys must match those HostSetupWords uses for these texts; with another key the English
    // text would appear and the expectations would fail.
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.5765d6518a45a44c5e24", "Nur ansehen");
    table->set("g.a99b02ca7fca51c4c9bd", "Nicht gelesen.");
    platform::ScopedStringsTable scoped(table);
    EXPECT_EQ(HostSetupWords::permission(CoreDevicePermission::view), "Nur ansehen");
    // The two parts are looked up separately. The table has no entry for the reason, so that part
    // stays English next to the translated ending.
    EXPECT_EQ(HostSetupWords::read(failure(Cancelled{})), "It was canceled. Nicht gelesen.");
    // This entry is added after the table went into use and must still take effect, which rules
    // out keeping a text from an earlier lookup.
    table->set("g.b02866a1a60235270d28", "Geprüft, nicht begonnen");
    EXPECT_EQ(HostSetupWords::replacement(HostReplacementRecord::Phase::reviewed),
              "Geprüft, nicht begonnen");
}

} // namespace
} // namespace pelko
