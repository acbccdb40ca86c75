/*
 * Runs the host-data operations as coroutines: a public entry point hops to the actor's strand and
 * starts its step, and the step moves file work to the blocking pool. Apart from listing, a step
 * first has `stopped` confirm that the installed service is idle, then asks the daemon through
 * `run`. Review, status and confirm pass the answer to `settle`, which checks it and saves it in
 * the journal. Review and confirm also write to the journal before the daemon starts, so an
 * interruption leaves a trace that `status` can follow up.
 */
#include "host-installation/erasure/host_data_erasure_service.h"

#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"
#include "core/text/unicode_text.h"
#include "host-installation/erasure/host_data_erasure_service_texts.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_lock.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <utility>

namespace pelko {

namespace fs = std::filesystem;
using async::Awaitable;
using Phase = HostDataErasureRecord::Phase;

namespace {

using host_service::refuse;

// Up to three daemon codes that share one sentence. Slots without a code stay empty, and `message`
// has to skip them.
struct Refusal {
    std::array<std::string_view, 3> codes;
    const platform::LocalizedText* words;
};

// No code appears in two rows, so the order of the rows does not matter. A new code needs a place
// here, or `message` gives the general sentence for it.
const Refusal kRefusals[] = {
    {{"HostProcessLeaseChanged"}, &host_data_erasure_service_texts::kLeaseChanged},
    {{"HostRecoveryRequired"}, &host_data_erasure_service_texts::kRecoveryRequired},
    {{"StateReviewExpired", "StateDirectoryChanged", "StateIdentityChanged"},
     &host_data_erasure_service_texts::kChanged},
    {{"UnrecognizedHostState", "UnsafeStateFile", "UnsafeStateDirectory"},
     &host_data_erasure_service_texts::kUnsafe},
    {{"StateReviewMissing"}, &host_data_erasure_service_texts::kReviewMissing},
    {{"HostAgentsNotDrained", "HostAlreadyRunning", "StateErasureBusy"},
     &host_data_erasure_service_texts::kNotStopped},
};

} // namespace

// Uses `new` because the constructor is private and `std::make_shared` could not call it.
std::shared_ptr<HostDataErasureService>
HostDataErasureService::make(HostServiceConfiguration configuration,
                             std::shared_ptr<HostServiceCommandRunning> runner,
                             const boost::asio::any_io_executor& executor,
                             boost::asio::any_io_executor blocking, async::Clock& clock) {
    return std::shared_ptr<HostDataErasureService>(new HostDataErasureService(
        std::move(configuration), std::move(runner), executor, std::move(blocking), clock));
}

// Members are initialised in declaration order, with `manager_` first, so it gets its copies of
// the arguments before the later members move them away. `journal_` reads the member
// `configuration_`, not the moved-from parameter, and so must stay declared after it. `clock_` is
// a reference: the clock has to outlive the service.
HostDataErasureService::HostDataErasureService(HostServiceConfiguration configuration,
                                               std::shared_ptr<HostServiceCommandRunning> runner,
                                               const boost::asio::any_io_executor& executor,
                                               boost::asio::any_io_executor blocking,
                                               async::Clock& clock)
    : Actor(executor),
      manager_(HostServiceManager::make(configuration, runner, executor, blocking)),
      configuration_(std::move(configuration)), runner_(std::move(runner)),
      journal_(configuration_.installDirectory() / HostDataErasureJournal::kFolderName),
      blocking_(std::move(blocking)), clock_(clock) {}

std::string HostDataErasureService::message(std::string_view output) {
    // Trimmed of every kind of white space and line break, not only ASCII's.
    output = text::trimmingWhiteSpace(output);
    // Without the empty test, blank output would match an unused slot and get the sentence of the
    // first row that has one. "StateReviewMissing" followed by a line break finds its sentence
    // after trimming, while "error: StateReviewMissing" matches nothing and falls through to the
    // general one.
    for (const auto& refusal : kRefusals)
        for (std::string_view code : refusal.codes)
            if (!code.empty() && code == output)
                return platform::localized(*refusal.words);
    return platform::localized(host_data_erasure_service_texts::kUnconfirmed);
}

// Reads the file system, so the steps call it on the blocking pool. With /srv/link pointing to
// /data, the path /srv/link/state becomes /data/state, and a link named `state` itself would not
// be followed.
std::string HostDataErasureService::canonical(const fs::path& path) {
    const fs::path parent = path.parent_path();
    char resolved[PATH_MAX];
    // A bare name such as `state` has an empty parent and is refused, not resolved against the
    // working directory. `realpath` also fails when the parent does not exist.
    if (parent.empty() || ::realpath(parent.c_str(), resolved) == nullptr)
        refuse(host_data_erasure_service_texts::kParentUnavailable);
    std::string text(resolved);
    // The root is the one resolved parent that already ends in a slash; the test keeps /state from
    // becoming //state.
    if (!text.ends_with('/'))
        text += '/';
    return text + path.filename().string();
}

// Entry points: each runs its step on the service's strand.

Awaitable<std::vector<HostDataErasureIntent>> HostDataErasureService::intents() {
    // Skips the `stopped` check, so saved operations can be listed while the host runs.
    auto body = [this]() -> Awaitable<std::vector<HostDataErasureIntent>> {
        auto read = [this] { return journal_.records(); };
        co_return co_await blocking(read);
    };
    return hop(body);
}

Awaitable<HostDataInspection> HostDataErasureService::inspect() {
    auto body = [this] { return inspectStep(); };
    return hop(body);
}

Awaitable<HostDataErasureIntent> HostDataErasureService::review(Uuid id) {
    auto body = [this, id] { return reviewStep(id); };
    return hop(body);
}

Awaitable<HostDataErasureIntent> HostDataErasureService::status(Uuid id) {
    auto body = [this, id] { return statusStep(id); };
    return hop(body);
}

Awaitable<HostDataErasureIntent>
HostDataErasureService::confirm(Uuid id, HostDataErasureRecord record, bool resume) {
    auto body = [this, id, record = std::move(record), resume] {
        return confirmStep(id, record, resume);
    };
    return hop(body);
}

Awaitable<void> HostDataErasureService::recover(HostDataInspection inspection) {
    auto body = [this, inspection = std::move(inspection)] { return recoverStep(inspection); };
    return hop(body);
}

// Steps.

Awaitable<HostServiceSnapshot>
HostDataErasureService::stopped(std::optional<std::string> expected) {
    // The lock sits in an optional so that it can be released by hand below, before the later
    // awaits. If the snapshot throws, leaving the coroutine destroys it as well.
    auto acquire = [directory = configuration_.installDirectory()] {
        return std::optional<HostServiceLock>(HostServiceLock::acquire(directory));
    };
    std::optional<HostServiceLock> held = co_await blocking(acquire);
    auto looking = manager_->snapshot(false);
    HostServiceSnapshot snapshot = co_await std::move(looking);
    held.reset();
    // A pending update counts like a running host, even when the service is inactive at this
    // moment.
    bool accepted = !snapshot.active && !snapshot.updatePending;
    if (accepted && expected) {
        // Resolves the recorded folder again on each call. If a link in its parent now leads
        // elsewhere, the result differs from `expected` and the step stops before the daemon is
        // asked about another folder.
        auto resolve = [recorded = snapshot.installation.stateDirectory] {
            return canonical(recorded);
        };
        const std::string resolved = co_await blocking(resolve);
        accepted = resolved == *expected;
    }
    if (!accepted)
        refuse(host_data_erasure_service_texts::kStopFirst);
    co_return snapshot;
}

Awaitable<boost::json::value> HostDataErasureService::run(std::vector<std::string> arguments) {
    std::vector<std::string> commandLine{configuration_.executableURL().string(), "state-data"};
    commandLine.insert(commandLine.end(), std::make_move_iterator(arguments.begin()),
                       std::make_move_iterator(arguments.end()));
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    auto running = runner_->run(std::move(commandLine));
    HostServiceCommandResult result = co_await std::move(running);
    // An answer of exactly `kAnswerLimit` bytes is still accepted. The check comes before parsing,
    // so the output of a failed command is read as a refusal code and not as JSON.
    if (result.status != 0 || result.output.size() > kAnswerLimit)
        throw HostServiceError::unavailable(message(result.output));
    co_return json::parse(std::string_view(result.output));
}

Awaitable<HostDataErasureIntent> HostDataErasureService::saved(const Uuid& id) {
    // The folder is checked before the entry is read, so a folder that fails the check yields no
    // intent to act on. `id` is captured by value because the work runs on the pool.
    auto load = [this, id] {
        HostServiceFiles::directory(journal_.directory(), /*ownerOnly=*/true);
        return journal_.get(id);
    };
    co_return co_await blocking(load);
}

Awaitable<HostDataErasureIntent> HostDataErasureService::settle(HostDataErasureIntent intent,
                                                                boost::json::value answer) {
    // Replaces the record the intent came with. If the answer carries none, the journal accepts
    // the update only while it has no record saved either; a saved review is not erased by an
    // empty answer.
    intent.record = HostDataErasureRecord::optionalFromDaemonJSON(answer);
    // Validation comes before the save, so a record that fails it for this operation and folder
    // does not reach the journal.
    if (intent.record)
        validate(*intent.record, intent.id, intent.stateDirectory);
    auto update = [this, intent] { journal_.update(intent); };
    co_await blocking(update);
    co_return intent;
}

Awaitable<HostDataInspection> HostDataErasureService::inspectStep() {
    auto checking = stopped(std::nullopt);
    HostServiceSnapshot snapshot = co_await std::move(checking);
    // The daemon gets the folder as the installation records it, while its answer is compared with
    // the resolved form. A recorded path that runs through a link therefore still matches.
    const std::string recorded = snapshot.installation.stateDirectory;
    auto running = run({"inspect", "--state-dir", recorded});
    boost::json::value answer = co_await std::move(running);
    HostDataInspection inspection = HostDataInspection::fromDaemonJSON(answer);
    auto resolve = [recorded] { return canonical(recorded); };
    const std::string directory = co_await blocking(resolve);
    // The identity must be in lowercase hex because `recoverStep` later sends these values back
    // and compares the host text exactly.
    if (inspection.version != 1 || !text::canonicallyEqual(inspection.stateDirectory, directory) ||
        !isLowercaseHex(inspection.host, 16) || !isLowercaseHex(inspection.publicKey, 32))
        refuse(host_data_erasure_service_texts::kIdentityUnverified);
    co_return inspection;
}

Awaitable<HostDataErasureIntent> HostDataErasureService::reviewStep(Uuid id) {
    auto checking = stopped(std::nullopt);
    HostServiceSnapshot snapshot = co_await std::move(checking);
    auto resolve = [recorded = snapshot.installation.stateDirectory] {
        return canonical(recorded);
    };
    // The resolved folder is what gets saved, since `statusStep` and `confirmStep` pass it to
    // `stopped` as the expected value and that comparison is exact.
    const std::string directory = co_await blocking(resolve);
    HostDataErasureIntent intent(id, directory, json::Date::fromTimePoint(clock_.wallNow()));
    // Saved before the daemon is asked. A refusal here, for instance over an open deletion, means
    // no review command runs; a failure afterwards leaves an intent without a record, which
    // `statusStep` can complete under the same id.
    auto prepare = [this, intent] { journal_.prepare(intent); };
    co_await blocking(prepare);
    auto running = run({"review", "--state-dir", directory, "--operation-id", operationIdText(id)});
    boost::json::value answer = co_await std::move(running);
    auto settling = settle(std::move(intent), std::move(answer));
    co_return co_await std::move(settling);
}

// Asks only for the state of the operation and leaves `attempted` as saved, so it can be repeated
// after an interrupted deletion without starting one.
Awaitable<HostDataErasureIntent> HostDataErasureService::statusStep(Uuid id) {
    HostDataErasureIntent intent = co_await saved(id);
    auto checking = stopped(intent.stateDirectory);
    co_await std::move(checking);
    auto running = run(
        {"status", "--state-dir", intent.stateDirectory, "--operation-id", operationIdText(id)});
    boost::json::value answer = co_await std::move(running);
    auto settling = settle(std::move(intent), std::move(answer));
    co_return co_await std::move(settling);
}

Awaitable<HostDataErasureIntent>
HostDataErasureService::confirmStep(Uuid id, HostDataErasureRecord record, bool resume) {
    HostDataErasureIntent intent = co_await saved(id);
    // Applies the conditions of `HostDataErasureJournal::authorize` early, to refuse before the
    // installed service is looked at. It does not replace that check: the file may change during
    // the awaits that follow.
    if (!intent.record || !(*intent.record == record) || record.phase == Phase::complete ||
        (intent.attempted && !resume))
        refuse(host_data_erasure_service_texts::kResumeExplicitly);
    auto checking = stopped(intent.stateDirectory);
    co_await std::move(checking);
    validate(record, id, intent.stateDirectory);
    // The last step before the daemon, so a stopped check or validation that fails does not use up
    // the authorisation. Once it is saved, a failed or interrupted erase leaves the operation
    // attempted, and another confirm needs `resume`.
    auto authorize = [this, id, record, resume] { return journal_.authorize(id, record, resume); };
    HostDataErasureIntent authorized = co_await blocking(authorize);
    // Passes the host and fingerprint of the confirmed record along, which ties the command to the
    // review and not just to a folder.
    auto running = run({"erase", "--state-dir", authorized.stateDirectory, "--operation-id",
                        operationIdText(id), "--confirm-host", record.review.host,
                        "--confirm-review", record.fingerprint});
    boost::json::value answer = co_await std::move(running);
    auto settling = settle(std::move(authorized), std::move(answer));
    co_return co_await std::move(settling);
}

// Writes nothing to the journal; the inspection passed in is the only reference. Its folder must
// still be the installed one.
Awaitable<void> HostDataErasureService::recoverStep(HostDataInspection inspection) {
    auto checking = stopped(inspection.stateDirectory);
    co_await std::move(checking);
    auto running = run({"recover", "--state-dir", inspection.stateDirectory, "--confirm-host",
                        inspection.host, "--public-key", inspection.publicKey});
    boost::json::value answer = co_await std::move(running);
    // Both keys are one word, so the daemon form's key conversion changes nothing.
    const json::ObjectReader recovery(answer, "recovery");
    const bool recovered = recovery.boolean("recovered");
    const std::string host = recovery.string("host");
    // A true `recovered` is not enough: an answer that names another host is refused as well.
    if (!recovered || host != inspection.host)
        refuse(host_data_erasure_service_texts::kRecoveryUnconfirmed);
}

} // namespace pelko
