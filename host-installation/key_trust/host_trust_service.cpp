/*
 * Runs host-key operations: it inspects the host, calls the daemon's trust-generation command and
 * keeps each review's progress in the journal. The entry points hop to the service's strand and
 * start a step; journal calls, the lock and path resolution go to the blocking executor. Steps
 * that call trust-generation first pass admit, which checks the review against the journal and the
 * installed host, then use execute and save the decoded answer. Every save raises the revision by
 * one and names the review it started from, so a caller has to continue with the returned review,
 * not the one it passed in.
 */
#include "host-installation/key_trust/host_trust_service.h"

#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"
#include "host-installation/erasure/host_data_erasure_service.h"
#include "host-installation/erasure/host_data_erasure_service_texts.h"
#include "host-installation/key_trust/host_trust_service_texts.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_lock.h"

#include <limits>
#include <optional>
#include <utility>

namespace pelko {

using async::Awaitable;

namespace {

using host_service::refuse;

// Checked before adding, because an unsigned revision at its maximum would wrap to 0. The journal
// accepts no step other than plus one.
std::uint64_t nextRevision(const HostTrustIntent& review) {
    requireTrustRule(review.revision < std::numeric_limits<std::uint64_t>::max());
    return review.revision + 1;
}

} // namespace

std::shared_ptr<HostTrustService>
HostTrustService::make(HostServiceConfiguration configuration,
                       std::shared_ptr<HostServiceCommandRunning> runner,
                       const boost::asio::any_io_executor& executor,
                       boost::asio::any_io_executor blocking, async::Clock& clock) {
    return std::shared_ptr<HostTrustService>(new HostTrustService(
        std::move(configuration), std::move(runner), executor, std::move(blocking), clock));
}

// Members are initialised in the order the class declares them, not in the order written here.
// manager_ and journal_ read configuration_, so it must be declared before them, and blocking_
// must come after manager_, because it moves from the parameter that manager_ is built with.
HostTrustService::HostTrustService(HostServiceConfiguration configuration,
                                   std::shared_ptr<HostServiceCommandRunning> runner,
                                   const boost::asio::any_io_executor& executor,
                                   boost::asio::any_io_executor blocking, async::Clock& clock)
    : Actor(executor), configuration_(std::move(configuration)), runner_(std::move(runner)),
      manager_(HostServiceManager::make(configuration_, runner_, executor, blocking)),
      journal_(configuration_.installDirectory() / HostTrustJournal::kFolderName),
      executor_(executor), blocking_(std::move(blocking)), clock_(clock) {}

// Entry points: each runs its step on the service's strand.

Awaitable<std::vector<HostTrustIntent>> HostTrustService::records() {
    auto body = [this]() -> Awaitable<std::vector<HostTrustIntent>> {
        auto read = [this] { return journal_.records(); };
        co_return co_await blocking(read);
    };
    return hop(body);
}

Awaitable<HostTrustIntent> HostTrustService::prepare(HostTrustReason reason) {
    auto body = [this, reason] { return prepareStep(reason); };
    return hop(body);
}

Awaitable<HostTrustIntent> HostTrustService::status(HostTrustIntent review) {
    // The step takes its review by value, so the copy lives in the step's own coroutine frame
    // across all its waits.
    auto body = [this, review = std::move(review)] { return statusStep(review); };
    return hop(body);
}

Awaitable<HostTrustIntent> HostTrustService::retirementReview(HostTrustIntent review) {
    auto body = [this, review = std::move(review)] { return retirementReviewStep(review); };
    return hop(body);
}

Awaitable<HostTrustIntent> HostTrustService::perform(HostTrustIntent review,
                                                     HostTrustAction action) {
    auto body = [this, review = std::move(review), action] { return performStep(review, action); };
    return hop(body);
}

Awaitable<void> HostTrustService::dismiss(HostTrustIntent review) {
    auto body = [this, review = std::move(review)] { return dismissStep(review); };
    return hop(body);
}

// Shared steps.

Awaitable<void> HostTrustService::admit(const HostTrustIntent& review) {
    // A dismissed review is refused before anything is read from disk.
    requireTrustRule(!review.dismissed);
    auto load = [this, id = review.id] { return journal_.get(id); };
    const HostTrustIntent stored = co_await blocking(load);
    // The whole review must equal the saved one, so a caller holding an older revision is stopped
    // before the daemon runs, not just when saving.
    requireTrustRule(stored == review);

    auto acquire = [directory = configuration_.installDirectory()] {
        return std::optional<HostServiceLock>(HostServiceLock::acquire(directory));
    };
    // The optional lets the install lock go as soon as the snapshot is taken; if the snapshot
    // throws, its destructor releases the lock. The lock is no longer held when the daemon command
    // runs.
    std::optional<HostServiceLock> held = co_await blocking(acquire);
    auto looking = manager_->snapshot(false);
    const HostServiceSnapshot snapshot = co_await std::move(looking);
    held.reset();
    if (snapshot.active || snapshot.updatePending)
        refuse(host_trust_service_texts::kStopFirst);
    // Only the parent folder is resolved: a link as the last component is not the reviewed
    // directory.
    auto resolve = [recorded =
                        snapshot.installation.stateDirectory]() -> std::optional<std::string> {
        // A path that cannot be resolved becomes an empty result, so it ends in the trust rule's
        // failure below and not in the error canonical raised.
        try {
            return HostDataErasureService::canonical(recorded);
        } catch (const HostServiceError&) {
            return std::nullopt;
        }
    };
    const std::optional<std::string> installed = co_await blocking(resolve);
    requireTrustRule(installed.has_value());
    // The host may have been installed again with another state directory since the review was
    // made. The command would then work on data the installed host does not use.
    if (*installed != review.inspection.stateDirectory)
        refuse(host_trust_service_texts::kStopFirst);
}

// Builds the part of the command line that all verbs share and appends the verb's own arguments:
// "status" adds none, "publish" adds --review-digest and its value. review is held by reference,
// so the caller must keep it alive until this has been awaited.
Awaitable<boost::json::value> HostTrustService::execute(std::string verb,
                                                        const HostTrustIntent& review,
                                                        std::vector<std::string> arguments) {
    std::vector<std::string> commandLine{configuration_.executableURL().string(),
                                         "trust-generation",
                                         std::move(verb),
                                         "--state-dir",
                                         review.inspection.stateDirectory,
                                         "--operation-id",
                                         review.operationId()};
    commandLine.insert(commandLine.end(), std::make_move_iterator(arguments.begin()),
                       std::make_move_iterator(arguments.end()));
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    auto running = runner_->run(std::move(commandLine));
    HostServiceCommandResult result = co_await std::move(running);
    // A non-zero exit and an oversized output are treated alike, and the output is not parsed.
    // When performStep is the caller, its saved attempt then stays marked as uncertain.
    if (result.status != 0 || result.output.size() > kReadoutLimit)
        throw HostServiceError::unavailable(
            platform::localized(host_trust_service_texts::kNotConfirmed));
    co_return json::parse(std::string_view(result.output));
}

// Saves a daemon status as the review's next revision. The status must fit the review, and once a
// context digest is known a later status has to carry the same one; a first digest is accepted as
// it comes.
Awaitable<HostTrustIntent> HostTrustService::record(HostTrustStatus status,
                                                    HostTrustIntent review) {
    status.validate(review);
    if (review.status && review.status->contextDigest)
        requireTrustRule(status.contextDigest == review.status->contextDigest);
    HostTrustIntent next = review;
    // Worked out before status is moved into next, since it reads the status's fields.
    const bool finished = status.recovery == "retired" || status.record.phase == "abandoned";
    // Once true it stays true, even if a later status no longer reports an end; the journal
    // refuses a change back to false.
    next.completionObserved = review.completionObserved.value_or(false) || finished;
    next.status = std::move(status);
    // A valid answer settles an attempt whose result was unknown, so a later status check can
    // clear what an interrupted action left behind.
    next.outcomeUncertain = false;
    next.revision = nextRevision(review);
    auto saving = update(next, std::move(review));
    co_await std::move(saving);
    co_return next;
}

Awaitable<void> HostTrustService::update(HostTrustIntent updated, HostTrustIntent original) {
    // The lambda owns both reviews, so they stay valid while the save waits for and runs on the
    // blocking executor.
    auto save = [this, updated = std::move(updated), original = std::move(original)] {
        journal_.update(updated, original);
    };
    co_await blocking(save);
}

// Operations.

Awaitable<HostTrustIntent> HostTrustService::prepareStep(HostTrustReason reason) {
    auto erasure = HostDataErasureService::make(configuration_, runner_, executor_, blocking_);
    auto inspecting = erasure->inspect();
    // Declared outside the try so that the result outlives it; it is filled whenever the code
    // after the catch is reached.
    std::optional<HostDataInspection> inspected;
    try {
        inspected = co_await std::move(inspecting);
    } catch (const HostServiceError& error) {
        // The erasure's refusal speaks of deleting data; the key panel asks for the same stop in
        // words about keys.
        if (error == HostServiceError::invalid(
                         platform::localized(host_data_erasure_service_texts::kStopFirst)))
            refuse(host_trust_service_texts::kStopFirst);
        // Other failures pass on unchanged; the one refusal reworded above is recognised by
        // comparing the whole error, text included.
        throw;
    }
    HostDataInspection inspection = std::move(*inspected);
    HostTrustIntent review;
    review.version = 1;
    review.id = Uuid::random();
    // Draws again in the unlikely case that both ids come out equal, so the retirement can be told
    // apart from the operation.
    do
        review.retirementID = Uuid::random();
    while (review.retirementID == review.id);
    review.inspection = std::move(inspection);
    review.reason = reason;
    review.createdAt = json::Date::fromTimePoint(clock_.wallNow());
    review.revision = 0;
    review.completionObserved = false;
    auto save = [this, review] { journal_.prepare(review); };
    co_await blocking(save);
    co_return review;
}

Awaitable<HostTrustIntent> HostTrustService::statusStep(HostTrustIntent review) {
    auto admitting = admit(review);
    co_await std::move(admitting);
    auto running = execute("status", review, {});
    boost::json::value readout = co_await std::move(running);
    auto recording = record(HostTrustStatus::fromDaemonJSON(readout), std::move(review));
    co_return co_await std::move(recording);
}

// Saves the daemon's retirement inventory with the review, for a later retire action to use. It
// does not go through record: status, completionObserved and outcomeUncertain stay as they were.
Awaitable<HostTrustIntent> HostTrustService::retirementReviewStep(HostTrustIntent review) {
    auto admitting = admit(review);
    co_await std::move(admitting);
    auto running = execute("retirement-review", review, {});
    boost::json::value readout = co_await std::move(running);
    auto retirement = HostTrustRetirementReview::fromDaemonJSON(readout);
    // Checked against the review before saving, so an inventory that does not belong to it never
    // reaches the journal.
    retirement.validate(review);
    HostTrustIntent next = review;
    next.retirement = std::move(retirement);
    next.revision = nextRevision(review);
    auto saving = update(next, std::move(review));
    co_await std::move(saving);
    co_return next;
}

// Saves twice around the daemon call: a review at revision 3 becomes 4 with the new attempt marked
// uncertain, then 5 with the daemon's status. If the command or the decoding fails in between,
// revision 4 stays on disk, and statusStep can find out later what happened.
Awaitable<HostTrustIntent> HostTrustService::performStep(HostTrustIntent review,
                                                         HostTrustAction action) {
    auto admitting = admit(review);
    co_await std::move(admitting);

    std::vector<std::string> arguments;
    std::optional<HostTrustRetirementReference> reference;
    switch (action) {
    case HostTrustAction::prepare:
        arguments = {"--host",       review.inspection.host,
                     "--public-key", review.inspection.publicKey,
                     "--reason",     std::string(rawValue(review.reason))};
        break;
    case HostTrustAction::publish:
        // Publishing needs the context digest of an earlier status, so the daemon is told which
        // state was reviewed.
        requireTrustRule(review.status && review.status->contextDigest);
        arguments = {"--review-digest", *review.status->contextDigest};
        break;
    case HostTrustAction::retire:
        // Retiring needs a saved retirement review that includes its grants; without them it is
        // refused before an attempt is recorded.
        if (!review.retirement || !review.retirement->grants)
            refuse(host_trust_service_texts::kIncompleteInventory);
        review.retirement->validate(review);
        // The attempt keeps the same digest and grant revision that are sent to the daemon, so the
        // journal shows which inventory the retirement was based on.
        reference = HostTrustRetirementReference{review.retirement->inventoryDigest,
                                                 review.retirement->grantRevision};
        arguments = {"--retirement-id",  operationIdText(review.retirementID),
                     "--review-digest",  review.retirement->inventoryDigest,
                     "--grant-revision", std::to_string(review.retirement->grantRevision)};
        break;
    // Needs nothing beyond the state directory and operation id that execute always passes.
    case HostTrustAction::abandon:
        break;
    }
    // Comes before the attempt is added, so a review that already holds kMaxAttempts is refused
    // without running the daemon.
    requireTrustRule(review.attempts.size() < HostTrustIntent::kMaxAttempts);

    // Saved before the daemon runs: an action that was started is never forgotten.
    HostTrustIntent attempted = review;
    // The context digest is stored as it was when the action started, or left empty if no status
    // was read yet. The reference is set for retire alone.
    attempted.attempts.push_back(
        {Uuid::random(), action,
         review.status ? review.status->contextDigest : std::optional<std::string>(), reference});
    attempted.outcomeUncertain = true;
    attempted.revision = nextRevision(review);
    auto saving = update(attempted, std::move(review));
    co_await std::move(saving);
    step("perform.attempt-saved");

    auto running = execute(std::string(rawValue(action)), attempted, std::move(arguments));
    boost::json::value readout = co_await std::move(running);
    step("perform.daemon-ran");
    // attempted, not the review passed in, is what the file now holds, and the journal accepts an
    // update only from that.
    auto recording = record(HostTrustStatus::fromDaemonJSON(readout), std::move(attempted));
    co_return co_await std::move(recording);
}

Awaitable<void> HostTrustService::dismissStep(HostTrustIntent review) {
    // Dismissal is for reviews on which nothing was tried and no status was read. It needs neither
    // admit nor the daemon; the journal's comparison with the saved review still catches an
    // outdated copy.
    requireTrustRule(review.attempts.empty() && !review.status);
    HostTrustIntent next = review;
    next.dismissed = true;
    next.revision = nextRevision(review);
    auto saving = update(std::move(next), std::move(review));
    co_await std::move(saving);
}

} // namespace pelko
