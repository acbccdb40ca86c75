/*
 * Turns errors, states and operation names into the localized sentences the owner reads. Failures
 * pass through reason(), which sorts an exception by type and hands local and service errors to
 * their own functions; the wrappers for reading, installing and checking then add what did not
 * work. commandFailure() stands apart, because a refusal by the host is worded differently from an
 * outcome that could not be confirmed. Apart from three texts kept after first use, nothing here
 * holds state.
 */
#include "host-installation/setup_controller/host_setup_words.h"

#include "core-client/addressing/connection_error.h"
#include "core/async/cancellation.h"
#include "core/base/error.h"
#include "core/platform/pelko_copy.h"
#include "host-installation/setup_controller/host_setup_words_texts.h"

namespace pelko {
namespace {

using namespace host_setup_words_texts;
using platform::localized;

// Puts the cause first and the consequence second. A timed-out check, for instance, reads as the
// kDropped sentence, a space, then the kCheckFailed sentence.
std::string joined(const std::exception_ptr& error, const LocalizedText& after) {
    return HostSetupWords::reason(error) + " " + localized(after);
}

} // namespace

std::string HostSetupWords::reason(const std::exception_ptr& error) {
    // Must come before the rethrow below, as rethrowing a null exception pointer is undefined.
    if (!error)
        return localized(kSomethingWrong);
    // A cancelled task's error in either form: ours, or Asio's aborted operation.
    if (async::isCancellation(error))
        return localized(kCanceled);
    // Rethrowing is how the type inside an exception_ptr is recovered. An exception of a type not
    // named here ends in the general words, so nothing escapes to the caller.
    try {
        std::rethrow_exception(error);
    } catch (const LocalCoreError& local) {
        // The class name is needed: the caught variable `local` hides the function of that name,
        // as `service` does in the next handler.
        return HostSetupWords::local(local);
    } catch (const HostServiceError& service) {
        return HostSetupWords::service(service);
    } catch (const CoreConnectionError&) {
        return localized(kCouldNotConnect);
    } catch (...) {
        return localized(kSomethingWrong);
    }
}

// Several cases share a sentence: a host error reads like a refusal, and a timeout like a lost
// connection. The cases that break out are listed by name, so a compiler that checks switches can
// point out a new one.
std::string HostSetupWords::local(const LocalCoreError& error) {
    using Case = LocalCoreError::Case;
    switch (error.errorCase()) {
    case Case::host:
    case Case::refused:
        return localized(kHostSaidNo);
    case Case::unavailable:
        return localized(kNotAnswering);
    case Case::peerIdentity:
        return localized(kOtherUser);
    case Case::disconnected:
    case Case::timedOut:
        return localized(kDropped);
    case Case::confirmationRequired:
    case Case::repositoryFilterRefused:
    case Case::invalidEnvelope:
    case Case::wrongResponse:
    case Case::alreadyReserved:
        break;
    }
    return localized(kNotUnderstood);
}

std::string HostSetupWords::service(const HostServiceError& error) {
    // The one service error with words of its own, because the owner can answer it by giving leave
    // to interrupt running agents. The others share a general sentence.
    if (error.errorCase() == HostServiceErrorCase::interruptionRequired)
        return localized(kAgentsRunning);
    return localized(kSetupAttention);
}

std::string HostSetupWords::read(const std::exception_ptr& error) {
    return joined(error, kReadFailed);
}

std::string HostSetupWords::install(const std::exception_ptr& error) {
    return joined(error, kInstallFailed);
}

std::string HostSetupWords::check(const std::exception_ptr& error) {
    return joined(error, kCheckFailed);
}

std::string HostSetupWords::provider(const std::exception_ptr& error) {
    return joined(error, kProviderFailed);
}

std::string HostSetupWords::receipts(const std::exception_ptr& error) {
    return joined(error, kReceiptsFailed);
}

// Takes no error, so the words tell only which action did not happen, not why.
std::string HostSetupWords::maintained(HostSetupMaintenance action) {
    switch (action) {
    case HostSetupMaintenance::start:
        return localized(kNotStarted);
    case HostSetupMaintenance::stop:
        return localized(kNotStopped);
    case HostSetupMaintenance::update:
        return localized(kNotUpdated);
    case HostSetupMaintenance::completeUpdate:
        return localized(kNotFinished);
    case HostSetupMaintenance::recover:
        return localized(kNotRestored);
    case HostSetupMaintenance::uninstall:
        break;
    }
    return localized(kNotUninstalled);
}

// For a command the host itself turned down; commandFailure() chooses these words in place of a
// cause.
std::string HostSetupWords::refused(Kind kind) {
    switch (kind) {
    case Kind::invite:
        return localized(kRefusedInvite);
    case Kind::approve:
        return localized(kRefusedApprove);
    case Kind::revoke:
        return localized(kRefusedRevoke);
    case Kind::revokeInvitation:
        return localized(kRefusedRevokeInvitation);
    case Kind::enableRelayV2:
        return localized(kRefusedRelayUpgrade);
    case Kind::retireLegacyRelay:
        break;
    }
    return localized(kRefusedRelayRetirement);
}

// Separates a definite no from an unknown outcome. An invite that fails with `refused` returns the
// kRefusedInvite words. One that fails with `timedOut` goes on to reason(), and its kDropped
// sentence is placed inside the copy saying that creating the invitation could not be confirmed.
std::string HostSetupWords::commandFailure(Kind kind, const std::exception_ptr& error) {
    // A null error skips the rethrow and still gets an answer, since reason() has general words
    // for it.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const LocalCoreError& local) {
            // Only these two cases count as the host's refusal. Adding a transport failure here
            // would tell the owner that a command was refused when it may have been carried out.
            if (local.errorCase() == LocalCoreError::Case::host ||
                local.errorCase() == LocalCoreError::Case::refused)
                return refused(kind);
        } catch (...) {
            // Any other error gets the general words below, which reason() builds from it.
        }
    }
    const std::string why = reason(error);
    switch (kind) {
    case Kind::invite:
        return PelkoCopy::pelkoCouldnTConfirmCreatingA_a3170b(why);
    case Kind::approve:
        return PelkoCopy::pelkoCouldnTConfirmApprovingThe_c95dcd(why);
    case Kind::revoke:
        return PelkoCopy::pelkoCouldnTConfirmRemovingThe_7e73ee(why);
    case Kind::revokeInvitation:
        return PelkoCopy::pelkoCouldnTConfirmRevokingThe_3667a9(why);
    case Kind::enableRelayV2:
        return PelkoCopy::pelkoCouldnTConfirmUpgradingThe_fa33d7(why);
    case Kind::retireLegacyRelay:
        break;
    }
    return PelkoCopy::pelkoCouldnTConfirmRetiringThe_12b52d(why);
}

// Looked up at the first call and kept, so the returned reference stays valid between calls; later
// calls do not look the text up again. The next two functions work the same way.
const std::string& HostSetupWords::retirementNotReady() {
    static const std::string text = localized(kRetirementNotReady);
    return text;
}

const std::string& HostSetupWords::upgradeSaved() {
    static const std::string text = localized(kUpgradeSaved);
    return text;
}

const std::string& HostSetupWords::checkFirst() {
    static const std::string text = localized(kCheckFirst);
    return text;
}

std::string HostSetupWords::noLongerPending() {
    return localized(kNoLongerPending);
}

std::string HostSetupWords::title(Kind kind) {
    switch (kind) {
    case Kind::invite:
        return localized(kTitleInvite);
    case Kind::approve:
        return localized(kTitleApprove);
    case Kind::revoke:
        return localized(kTitleRevoke);
    case Kind::revokeInvitation:
        return localized(kTitleRevokeInvitation);
    case Kind::enableRelayV2:
        return localized(kTitleRelayUpgrade);
    case Kind::retireLegacyRelay:
        break;
    }
    return localized(kTitleRelayRetirement);
}

// Maps the operation name stored in a receipt to the title of its kind. Names are compared
// exactly, and an unknown one gets a neutral title instead of failing, so any receipt can be
// listed.
std::string HostSetupWords::title(std::string_view operation) {
    if (operation == "device.invite")
        return title(Kind::invite);
    if (operation == "device.approve")
        return title(Kind::approve);
    if (operation == "device.revoke")
        return title(Kind::revoke);
    // Receipts saved by earlier builds name invitation revocation in two older ways.
    if (operation == "device.invite.revoke" || operation == "device.invite_revoke" ||
        operation == "device.revoke_invitation")
        return title(Kind::revokeInvitation);
    if (operation == "relay.enable_v2")
        return title(Kind::enableRelayV2);
    if (operation == "relay.retire_legacy")
        return title(Kind::retireLegacyRelay);
    return localized(kTitleOther);
}

// `uncertain` is also where a value outside the listed states ends up, so an unknown state is
// never shown as a definite one.
std::string HostSetupWords::lifecycle(CoreCommand::State state) {
    using State = CoreCommand::State;
    switch (state) {
    case State::draft:
        return localized(kDraft);
    case State::pending:
        return localized(kPending);
    case State::dispatched:
        return localized(kDispatched);
    case State::failed:
        return localized(kFailed);
    case State::partial:
        return localized(kPartial);
    case State::uncertain:
        break;
    }
    return localized(kUncertain);
}

// An empty result means there is no failure to show. Every other value gives a sentence, with
// challenge and authentication sharing one, and a value not listed reads as a network failure.
std::optional<std::string> HostSetupWords::relay(CoreRelayFailure failure) {
    switch (failure) {
    case CoreRelayFailure::none:
        return std::nullopt;
    case CoreRelayFailure::challenge:
    case CoreRelayFailure::authentication:
        return localized(kRelayIdentity);
    case CoreRelayFailure::tls:
        return localized(kRelayTLS);
    case CoreRelayFailure::timeout:
        return localized(kRelayTimeout);
    case CoreRelayFailure::protocol:
        return localized(kRelayProtocol);
    case CoreRelayFailure::network:
        break;
    }
    return localized(kRelayNetwork);
}

std::string HostSetupWords::device(CoreDeviceStatus::State state,
                                   std::optional<CoreDevicePermission> permission) {
    using State = CoreDeviceStatus::State;
    switch (state) {
    case State::notFound:
        return localized(kDeviceNotFound);
    case State::pending:
        return localized(kDevicePending);
    case State::approved:
        // An approved device without a recorded permission is shown as view, so the list does not
        // claim control that was not reported. The class name is needed because the parameter
        // hides the function.
        return HostSetupWords::permission(permission.value_or(CoreDevicePermission::view));
    case State::revoked:
        break;
    }
    return localized(kDeviceRevoked);
}

// Anything other than control reads as view.
std::string HostSetupWords::permission(CoreDevicePermission permission) {
    return permission == CoreDevicePermission::control ? localized(kPermissionControl)
                                                       : localized(kPermissionView);
}

// Each phase has its own sentence; `dismissed` leaves the switch for the final return, which would
// also serve a value not listed.
std::string HostSetupWords::replacement(HostReplacementRecord::Phase phase) {
    using Phase = HostReplacementRecord::Phase;
    switch (phase) {
    case Phase::reviewed:
        return localized(kReplacementReviewed);
    case Phase::creating:
        return localized(kReplacementCreating);
    case Phase::installing:
        return localized(kReplacementInstalling);
    case Phase::starting:
        return localized(kReplacementStarting);
    case Phase::ready:
        return localized(kReplacementReady);
    case Phase::dismissed:
        break;
    }
    return localized(kReplacementDismissed);
}

} // namespace pelko
