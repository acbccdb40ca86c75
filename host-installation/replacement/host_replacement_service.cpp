/*
 * Drives a replacement from review to a verified fresh host, with the journal's record as the only
 * memory between calls. Public operations hop onto the strand and hand over to a `...Step`
 * coroutine, which first matches the caller's record against disk through `exact`, except when
 * preparing a new one. `proceedStep` then falls through the phases, checking the original before
 * it acts and saving each move through `save`. File work goes to the blocking executor. Two turn
 * queues keep overlapping operations from colliding on the original's lock and the journal's.
 */
#include "host-installation/replacement/host_replacement_service.h"

#include "core/base/error.h"
#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"
#include "host-installation/erasure/host_data_erasure_service.h"
#include "host-installation/replacement/host_replacement_paths.h"
#include "host-installation/replacement/host_replacement_service_texts.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace pelko {

using async::Awaitable;
using Phase = HostReplacementRecord::Phase;

namespace {

using host_service::refuse;

// Works on a copy, so the caller's record keeps its old phase and can still be passed to `save` as
// the expected one.
HostReplacementRecord inPhase(HostReplacementRecord record, Phase phase) {
    record.phase = phase;
    return record;
}

} // namespace

std::shared_ptr<HostReplacementService>
HostReplacementService::make(HostServiceConfiguration configuration,
                             std::shared_ptr<HostServiceCommandRunning> runner,
                             const boost::asio::any_io_executor& executor,
                             boost::asio::any_io_executor blocking, Options options) {
    // The constructor is private, which rules out `std::make_shared`.
    return std::shared_ptr<HostReplacementService>(
        new HostReplacementService(std::move(configuration), std::move(runner), executor,
                                   std::move(blocking), std::move(options)));
}

// Members are initialised in declaration order: `manager_` and `journal_` read `configuration_`
// and `runner_` after those took over the arguments, and `blocking` is copied for the manager
// before it is moved into `blocking_`. Reordering the fields would break this.
HostReplacementService::HostReplacementService(HostServiceConfiguration configuration,
                                               std::shared_ptr<HostServiceCommandRunning> runner,
                                               const boost::asio::any_io_executor& executor,
                                               boost::asio::any_io_executor blocking,
                                               Options options)
    : Actor(executor), configuration_(std::move(configuration)), runner_(std::move(runner)),
      manager_(HostServiceManager::make(configuration_, runner_, executor, blocking)),
      journal_(configuration_.installDirectory() / HostReplacementJournal::kFolderName),
      executor_(executor), blocking_(std::move(blocking)),
      defaultRelay_(std::move(options.defaultRelay)),
      clock_(options.clock ? *options.clock : async::BootClock::shared()),
      socketOptions_(options.socketOptions), lookingAtOriginal_(executor), saving_(executor) {}

// Entry points: each runs its step on the service's strand.

Awaitable<std::vector<HostReplacementRecord>> HostReplacementService::records() {
    auto body = [this]() -> Awaitable<std::vector<HostReplacementRecord>> {
        auto read = [this] { return journal_.records(); };
        co_return co_await blocking(read);
    };
    return hop(body);
}

Awaitable<HostReplacementRecord> HostReplacementService::prepare() {
    auto body = [this] { return prepareStep(); };
    return hop(body);
}

Awaitable<void> HostReplacementService::dismiss(HostReplacementRecord record) {
    // The step takes the record by value, so its coroutine keeps a copy of its own across its
    // waits.
    auto body = [this, record = std::move(record)] { return dismissStep(record); };
    return hop(body);
}

Awaitable<HostReplacementRecord> HostReplacementService::proceed(HostReplacementRecord record) {
    auto body = [this, record = std::move(record)] { return proceedStep(record); };
    return hop(body);
}

Awaitable<HostReplacementRecord> HostReplacementService::check(HostReplacementRecord record) {
    auto body = [this, record = std::move(record)] { return checkStep(record); };
    return hop(body);
}

// Checks on the original.

Awaitable<HostServiceRecord> HostReplacementService::stopped() {
    // The turn lasts until this coroutine returns. Callers run `stopped` and `originalIdentity`
    // one after the other, never one inside the other, because each takes this same turn.
    auto turn = co_await lookingAtOriginal_.next();
    // Taken under the installation lock, released as soon as the snapshot is read.
    auto looking = manager_->status();
    const HostServiceSnapshot snapshot = co_await std::move(looking);
    // A pending update counts like a running host: the record could still change under the review.
    if (snapshot.active || snapshot.updatePending)
        refuse(host_replacement_service_texts::kStopFirst);
    co_return snapshot.installation;
}

// Tries a live inspection first and falls back to a saved erasure. The first failure is kept in
// `pending` and rethrown whenever the fallback proves nothing, so the caller learns why the
// inspection failed and not which fallback check did.
Awaitable<HostReplacementService::Identity>
HostReplacementService::originalIdentity(HostServiceRecord original) {
    auto turn = co_await lookingAtOriginal_.next();
    auto erasure = HostDataErasureService::make(configuration_, runner_, executor_, blocking_);
    // Carries the failure out of the try block, since `co_await` is not allowed inside a catch
    // handler and the fallback has to wait several times.
    std::exception_ptr pending;
    try {
        auto inspecting = erasure->inspect();
        HostDataInspection inspection = co_await std::move(inspecting);
        if (inspection.clean)
            co_return Identity{std::move(inspection), false};
        pending = std::make_exception_ptr(HostServiceError::invalid(
            platform::localized(host_replacement_service_texts::kRecoverFirst)));
    } catch (const Cancelled&) {
        // Cancellation must end the operation; caught below, it would pass for a failed inspection
        // and start the fallback.
        throw;
    } catch (...) {
        pending = std::current_exception();
    }

    // Not clean or not inspectable: the original counts only when a completed, saved erasure of
    // its state directory is confirmed by the daemon and the directory is gone.
    auto resolve = [recorded = original.stateDirectory]() -> std::optional<std::string> {
        try {
            return HostDataErasureService::canonical(recorded);
        } catch (const HostServiceError&) {
            // A path that cannot be made canonical matches no saved erasure, so the inspection's
            // own error is reported instead.
            return std::nullopt;
        }
    };
    const std::optional<std::string> directory = co_await blocking(resolve);
    if (!directory)
        std::rethrow_exception(pending);
    auto read = [erasure] { return erasure->journal().records(); };
    const std::vector<HostDataErasureIntent> intents = co_await blocking(read);
    // Points into `intents`, which lives in the coroutine's frame and is not changed, so the
    // pointer holds across the waits below.
    const HostDataErasureIntent* erased = nullptr;
    for (const auto& intent : intents) {
        if (intent.stateDirectory == *directory && intent.record &&
            intent.record->phase == HostDataErasureRecord::Phase::complete) {
            erased = &intent;
            break;
        }
    }
    if (!erased)
        std::rethrow_exception(pending);
    auto asking = erasure->status(erased->id);
    const HostDataErasureIntent answered = co_await std::move(asking);
    // The answer must equal the saved record in full; the same id with a different phase or review
    // is not enough.
    if (!answered.record || !(*answered.record == *erased->record))
        std::rethrow_exception(pending);
    auto present = [path = *directory] {
        HostServiceFiles::rejectLink(path);
        struct stat info {};
        // Only ENOENT proves that the directory is gone. Another error, such as EACCES, counts as
        // present and so refuses the identity.
        return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
    };
    if (co_await blocking(present))
        std::rethrow_exception(pending);
    // Nothing is left to inspect, so the identity is rebuilt from what the erasure's review noted.
    // The same values come out on each later look, which lets `originalUnchanged` compare them
    // with the record.
    const HostDataReview& review = erased->record->review;
    HostDataInspection inspection;
    inspection.version = 1;
    inspection.stateDirectory = *directory;
    inspection.host = review.host;
    inspection.publicKey = review.publicKey;
    inspection.clean = true;
    inspection.counts = review.counts;
    co_return Identity{std::move(inspection), true};
}

// Looks at the original afresh and compares install record, identity and the erased flag. An
// original reviewed with its data in place and erased since is refused by the flag, even if the
// rest still matches. The record is taken by reference, so it must outlive the wait.
Awaitable<void> HostReplacementService::originalUnchanged(const HostReplacementRecord& record) {
    HostServiceRecord original = co_await stopped();
    auto identifying = originalIdentity(original);
    const Identity identity = co_await std::move(identifying);
    if (!(original == record.original) || !(identity.inspection == record.originalIdentity) ||
        identity.erased != record.originalErased)
        refuse(host_replacement_service_texts::kOriginalChanged);
}

Awaitable<HostReplacementRecord>
HostReplacementService::exact(const HostReplacementRecord& record) {
    auto load = [this, id = record.id] { return journal_.get(id); };
    const HostReplacementRecord saved = co_await blocking(load);
    // Gives the test hook a point between the read and the comparison, for dismiss, proceed and
    // check alike.
    step("review.read");
    // Equality with the saved copy comes first, so the tests on the caller's record hold for the
    // saved one too. The name and unit tests refuse a record that belongs to another service's
    // configuration.
    if (!(saved == record) || record.original.name != configuration_.name() ||
        record.original.unit != configuration_.definitionURL().string())
        refuse(host_replacement_service_texts::kReviewChanged);
    // Runs on the blocking executor because `home` may create the journal folder and both
    // derivations resolve links on disk.
    auto derive = [install = configuration_.installDirectory(), record] {
        const auto home = HostReplacementPaths::home(install, record.id);
        return std::pair{HostReplacementPaths::installation(home).string(),
                         HostReplacementPaths::state(record.original, record.id).string()};
    };
    const auto [installation, state] = co_await blocking(derive);
    // Paths are compared after links are resolved. If the parent of the original's state is a link
    // that now leads elsewhere, the derived state path differs and the record is refused before
    // anything is done at either place.
    if (record.replacementName != replacementServiceName(record.id) ||
        record.replacementInstallation != installation || record.replacementState != state)
        refuse(host_replacement_service_texts::kPathsChanged);
    co_return saved;
}

// Runs one fresh-host command for the record and returns its checked answer. It saves nothing: the
// phase stays `creating` until the caller stores the answer.
Awaitable<HostFreshCreation> HostReplacementService::creation(const HostReplacementRecord& record,
                                                              FreshHostVerb verb) {
    // `checkStep` gets here without `originalUnchanged`, so the stopped state and the install
    // record are checked here as well; the identity is not.
    const HostServiceRecord original = co_await stopped();
    if (!(original == record.original))
        refuse(host_replacement_service_texts::kInstallationChanged);
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    auto running =
        runner_->run(freshHostArguments(configuration_.installDirectory(), record, verb));
    const HostServiceCommandResult result = co_await std::move(running);
    // An answer of 4,096 bytes is accepted, one of 4,097 is not. Both failures are `unavailable`,
    // not `invalid`: what the command did is unknown, and the record can be tried again from
    // `creating`.
    if (result.status != 0 || result.output.size() > kAnswerLimit)
        throw HostServiceError::unavailable(
            platform::localized(host_replacement_service_texts::kUnconfirmed));
    HostFreshCreation answer =
        HostFreshCreation::fromDaemonJSON(json::parse(std::string_view(result.output)));
    // Fits the answer to this record before a caller can store it, since a saved readout cannot be
    // replaced later.
    answer.validate(record);
    co_return answer;
}

// `expected` has to be the copy that `next` was built from, or the journal refuses the update.
// `next` is returned only after the write succeeded, so callers can take the result as their new
// current record.
Awaitable<HostReplacementRecord> HostReplacementService::save(HostReplacementRecord next,
                                                              HostReplacementRecord expected) {
    auto turn = co_await saving_.next();
    auto update = [this, next, expected = std::move(expected)] { journal_.update(next, expected); };
    co_await blocking(update);
    co_return next;
}

// Operations.

Awaitable<HostReplacementRecord> HostReplacementService::prepareStep() {
    HostServiceRecord original = co_await stopped();
    auto identifying = originalIdentity(original);
    Identity identity = co_await std::move(identifying);
    HostReplacementRecord record;
    // Chosen before the rest because the service name and both paths derive from it.
    record.id = Uuid::random();
    // Captures copies, as `original` is still needed below and is moved into the record
    // afterwards.
    auto derive = [install = configuration_.installDirectory(), original, id = record.id] {
        const auto home = HostReplacementPaths::home(install, id);
        return std::pair{HostReplacementPaths::installation(home).string(),
                         HostReplacementPaths::state(original, id).string()};
    };
    auto [installation, state] = co_await blocking(derive);
    // Has to read `original` before the next statement moves it away.
    const HostReplacementOverrides overrides =
        replacementOverrides(original, configuration_.security());
    record.original = std::move(original);
    record.originalIdentity = std::move(identity.inspection);
    record.originalErased = identity.erased;
    record.replacementName = replacementServiceName(record.id);
    record.replacementInstallation = std::move(installation);
    record.replacementState = std::move(state);
    record.createdAt = json::Date::fromTimePoint(clock_.wallNow());
    record.phase = Phase::reviewed;
    record.storeKeyOverride = overrides.storeKey;
    record.securityOverride = overrides.security;
    // The turn covers the save alone. Two overlapping prepares can both get this far; the journal
    // then refuses the second, because the first review is open.
    auto turn = co_await saving_.next();
    auto saving = [this, record] { journal_.prepare(record); };
    co_await blocking(saving);
    co_return record;
}

Awaitable<void> HostReplacementService::dismissStep(HostReplacementRecord record) {
    const HostReplacementRecord saved = co_await exact(record);
    // From `creating` on, the daemon may already have made a new identity, so only an untouched
    // review can be dismissed.
    if (saved.phase != Phase::reviewed)
        refuse(host_replacement_service_texts::kStarted);
    auto saving = save(inPhase(saved, Phase::dismissed), saved);
    co_await std::move(saving);
}

// Resumes at the saved phase: the blocks below are separate ifs, so each one leaves `current` in
// the phase the next one tests. A record saved as `reviewed` passes through all of them, while one
// saved as `starting` skips creating and installing. An exception leaves the last saved phase on
// disk, and the next call begins there.
Awaitable<HostReplacementRecord> HostReplacementService::proceedStep(HostReplacementRecord record) {
    HostReplacementRecord current = co_await exact(record);
    // Answered before the original is looked at, so a finished replacement can be read whatever
    // the original does now.
    if (current.phase == Phase::ready)
        co_return current;
    if (current.phase == Phase::dismissed)
        refuse(host_replacement_service_texts::kDismissed);
    co_await originalUnchanged(current);

    if (current.phase == Phase::reviewed) {
        // Saved before the daemon is asked. If two calls overlap from `reviewed`, the second save
        // finds `creating` on disk and is refused before its command runs.
        auto saving = save(inPhase(current, Phase::creating), current);
        current = co_await std::move(saving);
        step("creating.saved");
    }
    if (current.phase == Phase::creating) {
        auto creating = creation(current, FreshHostVerb::prepare);
        HostFreshCreation answer = co_await std::move(creating);
        // An incomplete answer saves nothing. The record stays `creating`, and either `proceed` or
        // `check` may ask again.
        if (!answer.isComplete())
            throw HostServiceError::unavailable(
                platform::localized(host_replacement_service_texts::kNotReady));
        // The readout and the phase go into one update, so no saved record reaches `installing`
        // without the identity it is to install.
        HostReplacementRecord next = inPhase(current, Phase::installing);
        next.creation = std::move(answer);
        current = co_await save(std::move(next), current);
        step("installing.saved");
    }
    // One manager of the replacement for the install and the start of this run.
    std::shared_ptr<HostServiceManager> manager;
    // Built after the creating step, so its configuration comes from the record as it now stands,
    // readout included.
    if (current.phase == Phase::installing || current.phase == Phase::starting)
        manager = replacementManager(current.configuration());
    if (current.phase == Phase::installing) {
        // The creating step may have taken a while, and the original could have been started or
        // changed in the meantime.
        co_await originalUnchanged(current);
        co_await install(current, manager);
        // Comes after the install: a failure in between leaves `installing` saved, and the next
        // `proceed` runs the install again.
        auto saving = save(inPhase(current, Phase::starting), current);
        current = co_await std::move(saving);
        step("starting.saved");
    }
    // The original is looked at again right before the start, as before the install.
    if (current.phase == Phase::starting) {
        co_await originalUnchanged(current);
        co_await start(manager);
        // `ready` is saved only once the fresh host has been verified. If that fails the record
        // stays `starting`; a later `proceed` starts and verifies again, while `check` only
        // verifies.
        co_await verify(current);
        auto saving = save(inPhase(current, Phase::ready), current);
        current = co_await std::move(saving);
    }
    co_return current;
}

// Finds out whether an interrupted step did finish and moves the record by at most one phase. It
// never creates, installs or starts a host, and in the other phases it returns the saved record as
// it is.
Awaitable<HostReplacementRecord> HostReplacementService::checkStep(HostReplacementRecord record) {
    const HostReplacementRecord current = co_await exact(record);
    if (current.phase == Phase::creating) {
        // Uses the `status` verb where `proceedStep` uses `prepare`, so it asks about the creation
        // instead of requesting one.
        auto asking = creation(current, FreshHostVerb::status);
        HostFreshCreation answer = co_await std::move(asking);
        if (!answer.isComplete())
            co_return current;
        // Stores the same move and readout as `proceedStep` but stops there; the install waits for
        // the next `proceed`.
        HostReplacementRecord next = inPhase(current, Phase::installing);
        next.creation = std::move(answer);
        co_return co_await save(std::move(next), current);
    }
    if (current.phase == Phase::starting) {
        // A failed verification is thrown to the caller and leaves `starting` saved. The original
        // is not looked at on this path.
        co_await verify(current);
        auto saving = save(inPhase(current, Phase::ready), current);
        co_return co_await std::move(saving);
    }
    co_return current;
}

} // namespace pelko
