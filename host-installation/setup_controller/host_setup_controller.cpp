#include "host-installation/setup_controller/host_setup_controller.h"

#include "core-client/local_client/local_core_client.h"
#include "core/async/cancellation.h"
#include "core/async/failure_of.h"
#include "core/async/one_shot.h"
#include "core/base/failure_description.h"
#include "core/bytes/byte_helpers.h"
#include "host-installation/setup_controller/host_setup_controller_texts.h"
#include "host-installation/setup_controller/host_setup_words.h"

#include <chrono>

namespace pelko {
namespace {

using namespace host_setup_controller_texts;
using platform::localized;
using platform::localizedFormat;

// Whole seconds since 1970, cut toward the past.
std::int64_t wholeSeconds(std::chrono::system_clock::time_point moment) {
    return std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch()).count();
}

bool installedAndActive(const std::optional<HostServiceInspection>& inspection) {
    if (!inspection)
        return false;
    const auto* installed = std::get_if<HostServiceInspection::Installed>(&inspection->value);
    return installed && installed->snapshot.active;
}

bool absent(const std::optional<HostServiceInspection>& inspection) {
    return inspection && std::holds_alternative<HostServiceInspection::Absent>(inspection->value);
}

} // namespace

HostSetupController::HostSetupController(std::shared_ptr<HostSetupServing> service,
                                         async::Clock& clock)
    : service_(std::move(service)), clock_(clock) {}

async::Awaitable<void> HostSetupController::install(std::string relay,
                                                    std::optional<std::string> pushURL) {
    co_await afterRefresh();
    if (busy_ || !absent(inspection_))
        co_return;
    setBusy(true);
    setError(std::nullopt);
    setErrorDetails(std::nullopt);
    try {
        std::exception_ptr failure = co_await async::failureOf(
            [&]() -> async::Awaitable<void> { co_await service_->install(relay, pushURL); },
            async::CancellationIs::returned);
        if (failure)
            fail(HostSetupWords::install(failure), failure);
        else
            setMessage(localized(kInstalled));
        co_await reload(true);
    } catch (...) {
        setBusy(false);
        throw;
    }
    setBusy(false);
}

async::Awaitable<void> HostSetupController::maintain(HostSetupMaintenance action, bool confirmed) {
    co_await afterRefresh();
    if (busy_)
        co_return;
    setBusy(true);
    setMaintaining(action);
    setError(std::nullopt);
    setErrorDetails(std::nullopt);
    setInvitation(std::nullopt);
    setReview(std::nullopt);
    try {
        std::exception_ptr failure = co_await async::failureOf(
            [&]() -> async::Awaitable<void> { co_await service_->maintain(action, confirmed); },
            async::CancellationIs::returned);
        if (failure)
            fail(HostSetupWords::reason(failure) + " " + HostSetupWords::maintained(action),
                 failure);
        else
            setMessage(localized(kMaintained));
        co_await reload(true);
    } catch (...) {
        finishMaintenance();
        throw;
    }
    finishMaintenance();
}

void HostSetupController::finishMaintenance() {
    setBusy(false);
    setMaintaining(std::nullopt);
}

async::Awaitable<void> HostSetupController::refresh() {
    return reread(false);
}

async::Awaitable<void> HostSetupController::poll() {
    return reread(true);
}

async::Awaitable<void> HostSetupController::reread(bool keepingWordsOfPresses) {
    if (busy_)
        co_return;
    refreshing_ = true;
    setBusy(true);
    const auto ended = [this] {
        refreshing_ = false;
        setBusy(false);
    };
    try {
        // A poll keeps the words standing while it reads. Those of a press stay for the owner;
        // those of a failed read give way to this read's outcome, worded anew if it fails too, so
        // that a notice (a new host's offer) does not go for the length of each poll.
        const bool overFailedRead = keepingWordsOfPresses && errorOfRead_;
        const std::uint64_t failedBefore = readsFailed_;
        co_await reload(keepingWordsOfPresses);
        if (overFailedRead && errorOfRead_ && readsFailed_ == failedBefore)
            clearError();
    } catch (...) {
        ended();
        throw;
    }
    ended();
}

async::Awaitable<void> HostSetupController::afterRefresh() {
    while (refreshing()) {
        async::OneShot<bool> ended;
        auto seen = observe([this, &ended](const Field&) {
            if (!refreshing())
                ended.resume(true);
        });
        co_await ended.wait();
    }
}

async::Awaitable<void> HostSetupController::adoptReplacedHost() {
    co_await afterRefresh();
    if (busy_ || !replacedHost_)
        co_return;
    const CoreIdentity identity = *replacedHost_;
    setBusy(true);
    try {
        // The offer stays, its button off while busy, until the new host is read: the window then
        // shows the new host where the offer was, rather than nothing in between.
        std::exception_ptr failure = co_await async::failureOf(
            [&]() -> async::Awaitable<void> { co_await service_->adoptReplacedHost(identity); },
            async::CancellationIs::returned);
        if (failure)
            fail(HostSetupWords::read(failure), failure);
        co_await reload(true);
        // A stopped host is not read, yet it was taken all the same.
        if (!failure && replacedHost_ == identity && !installedAndActive(inspection_)) {
            setReplacedHost(std::nullopt);
            clearError();
        }
    } catch (...) {
        setBusy(false);
        throw;
    }
    setBusy(false);
}

void HostSetupController::clearError() {
    setError(std::nullopt);
    setErrorDetails(std::nullopt);
}

void HostSetupController::report(const std::exception_ptr& failure) {
    fail(HostSetupWords::reason(failure), failure);
}

void HostSetupController::reportRefusal(std::string words) {
    setError(std::move(words));
    setErrorDetails(std::nullopt);
}

async::Awaitable<void> HostSetupController::reload(bool keepingError) {
    if (!keepingError)
        clearError();
    const Uuid started = generation_;

    std::optional<HostServiceInspection> inspection;
    // The inspection words every problem as a case; a throw still reads as a failed read, and a
    // cancelled call is worded like any other failure.
    std::exception_ptr failure = co_await async::failureOf(
        [&]() -> async::Awaitable<void> { inspection = co_await service_->inspect(); },
        async::CancellationIs::returned);
    if (failure) {
        readFailed(failure);
        co_return;
    }
    if (!current(started))
        co_return;
    setInspection(inspection);

    std::optional<HostSetupAdministration> administration;
    failure = co_await async::failureOf(
        [&]() -> async::Awaitable<void> {
            administration = co_await service_->administration(std::nullopt, std::nullopt);
        },
        async::CancellationIs::returned);
    if (failure) {
        readFailed(failure);
        co_return;
    }
    if (!current(started))
        co_return;
    applyAdministration(std::move(*administration));

    if (!installedAndActive(inspection_)) {
        setInvitation(std::nullopt);
        setConnected(false);
        setReadout(std::nullopt);
        co_return;
    }

    std::optional<HostSetupReadout> readout;
    failure = co_await async::failureOf(
        [&]() -> async::Awaitable<void> { readout = co_await service_->readout(); },
        async::CancellationIs::returned);
    if (failure) {
        readFailed(failure);
        co_return;
    }
    if (!current(started))
        co_return;
    HostSetupAdministration fromReadout = readout->administration;
    setReadout(std::move(readout));
    applyAdministration(std::move(fromReadout));
    setConnected(true);
    // Read, the host is the one bound here: an offer of a new identity, and the failure that
    // came with it, no longer hold.
    if (replacedHost_) {
        setReplacedHost(std::nullopt);
        clearError();
    }

    if (invitation_) {
        const std::string id = invitation_->invitationIDHex();
        const std::int64_t now = wholeSeconds(clock_.wallNow());
        bool listed = false;
        for (const auto& entry : readout_->inventory.invitations) {
            if (entry.id == id && !entry.consumed && !entry.revoked && entry.expiresAt > now) {
                listed = true;
                break;
            }
        }
        if (!listed)
            setInvitation(std::nullopt);
    }
    dropExpiredInvitation();
}

void HostSetupController::readFailed(const std::exception_ptr& error) {
    setInvitation(std::nullopt);
    setConnected(false);
    setReadout(std::nullopt);
    std::optional<CoreIdentity> replaced;
    try {
        std::rethrow_exception(error);
    } catch (const CoreLocalHostReplaced& changed) {
        replaced = changed.identity();
    } catch (...) {
        replaced.reset(); // any other failure offers no new identity
    }
    setReplacedHost(replaced);
    // A message that said the host's identity is kept no longer holds for a new host.
    if (replaced)
        setMessage(std::nullopt);
    // A failed read leaves what the last operation achieved standing: it may be that operation's
    // own reload, and a read changes nothing.
    word(HostSetupWords::read(error), error);
    errorOfRead_ = true;
    ++readsFailed_;
}

void HostSetupController::applyAdministration(HostSetupAdministration administration) {
    std::vector<HostAdministrationIntent> intents = administration.intents;
    std::vector<CorePendingCommand> commands = administration.receipts();
    setAdministration(std::move(administration));
    setIntents(std::move(intents));
    setCommands(std::move(commands));
}

async::Awaitable<void> HostSetupController::enterBackground() {
    foreground_ = false;
    generation_ = Uuid::random();
    setInvitation(std::nullopt);
    setReview(std::nullopt);
    setConnected(false);
    try {
        co_await service_->disconnect();
    } catch (...) {
        // The connection is dropped either way, so a failed close leaves nothing to tell; a
        // cancelled caller is still told so.
        if (async::isCancellation(std::current_exception()))
            throw Cancelled();
    }
}

void HostSetupController::dropExpiredInvitation() {
    if (invitation_ && invitation_->expiresAt() <= clock_.wallNow())
        setInvitation(std::nullopt);
}

bool HostSetupController::canInvite() const {
    if (!connected_ || !readout_)
        return false;
    return readout_->relayPairing().ready();
}

void HostSetupController::fail(std::string words, const std::exception_ptr& error) {
    // The outcome of an earlier operation shown beside this one's failure would read as this
    // one's ("Service action completed." under "Pelko Host didn't start."). The phrase of a
    // confirmation the host still waits for is no outcome and stays.
    if (message_ != ownerPhraseMessage_)
        setMessage(std::nullopt);
    word(std::move(words), error);
}

void HostSetupController::word(std::string words, const std::exception_ptr& error) {
    setError(std::move(words));
    setErrorDetails(describeFailure(error));
}

json::Date HostSetupController::nowDate() const {
    return json::Date::fromTimePoint(clock_.wallNow());
}

void HostSetupController::setInspection(std::optional<HostServiceInspection> value) {
    inspection_ = std::move(value);
    changed(Field::inspection);
}

void HostSetupController::setReadout(std::optional<HostSetupReadout> value) {
    readout_ = std::move(value);
    changed(Field::readout);
}

void HostSetupController::setIntents(std::vector<HostAdministrationIntent> value) {
    observers_.assignIfChanged(intents_, std::move(value), Field::intents);
}

void HostSetupController::setAdministration(std::optional<HostSetupAdministration> value) {
    administration_ = std::move(value);
    changed(Field::administration);
}

void HostSetupController::setCommands(std::vector<CorePendingCommand> value) {
    observers_.assignIfChanged(commands_, std::move(value), Field::commands);
}

void HostSetupController::setInvitation(std::optional<CoreEnrollmentInvitation> value) {
    invitation_ = std::move(value);
    changed(Field::invitation);
}

void HostSetupController::setReview(std::optional<HostAdministrationIntent> value) {
    observers_.assignIfChanged(review_, std::move(value), Field::review);
}

void HostSetupController::setProvider(std::optional<CoreProviderInstallation> value) {
    provider_ = std::move(value);
    changed(Field::provider);
}

void HostSetupController::setBusy(bool value) {
    observers_.assignIfChanged(busy_, value, Field::busy);
}

void HostSetupController::setMaintaining(std::optional<HostSetupMaintenance> value) {
    observers_.assignIfChanged(maintaining_, value, Field::maintaining);
}

void HostSetupController::setError(std::optional<std::string> value) {
    errorOfRead_ = false;
    observers_.assignIfChanged(error_, std::move(value), Field::error);
}

void HostSetupController::setErrorDetails(std::optional<std::string> value) {
    observers_.assignIfChanged(errorDetails_, std::move(value), Field::errorDetails);
}

void HostSetupController::ownerConfirmationAsked(const std::optional<std::string>& phrase) {
    if (phrase) {
        ownerPhraseMessage_ = localizedFormat(kOwnerConfirmationWaiting, {*phrase});
        setMessage(ownerPhraseMessage_);
        return;
    }
    // Only the phrase goes: a message that replaced it meanwhile stays.
    if (ownerPhraseMessage_ && message_ == ownerPhraseMessage_)
        setMessage(std::nullopt);
    ownerPhraseMessage_.reset();
}

void HostSetupController::setMessage(std::optional<std::string> value) {
    observers_.assignIfChanged(message_, std::move(value), Field::message);
}

void HostSetupController::setConnected(bool value) {
    observers_.assignIfChanged(connected_, value, Field::connected);
}

void HostSetupController::setReplacedHost(std::optional<CoreIdentity> value) {
    observers_.assignIfChanged(replacedHost_, std::move(value), Field::replacedHost);
}

} // namespace pelko
