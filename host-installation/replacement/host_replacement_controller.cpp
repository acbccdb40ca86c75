/*
 * Turns the view's requests into service calls and publishes their outcome as state. An action
 * tests `busy`, then hands its call to `act`, which sets the flag, awaits the call, records a
 * failure, reloads the list and clears the flag. The flag can serve as a lock without a mutex
 * because everything runs on one executor. `review` and `cancel` only change which record awaits
 * confirmation and call no service.
 */
#include "host-installation/replacement/host_replacement_controller.h"

#include "core/async/failure_of.h"
#include "core/base/failure_description.h"
#include "core/platform/strings_table.h"
#include "host-installation/replacement/host_replacement_words_texts.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/setup_controller/host_setup_words.h"

namespace pelko {

using async::Awaitable;
using Phase = HostReplacementRecord::Phase;

namespace {

// The reason, a space, and what did not happen.
std::function<std::string(const std::exception_ptr&)>
reasonThen(const platform::LocalizedText& after) {
    // Keeps a reference to `after` and is called once the service call has failed, after a
    // suspension, so the text passed in must outlive the action. The text is localized at that
    // moment, not when the action starts.
    return [&after](const std::exception_ptr& failure) {
        return HostSetupWords::reason(failure) + " " + platform::localized(after);
    };
}

std::string_view caseName(HostServiceErrorCase errorCase) {
    switch (errorCase) {
    case HostServiceErrorCase::invalid:
        return "invalid";
    case HostServiceErrorCase::unavailable:
        return "unavailable";
    case HostServiceErrorCase::interruptionRequired:
        // Leaves the switch for the return below, so the function ends with a value on all paths.
        break;
    }
    return "interruptionRequired";
}

} // namespace

std::string HostReplacementController::fullDescription(const std::exception_ptr& failure) {
    try {
        // An exception_ptr does not reveal its type, so it is thrown again and sorted by the
        // handlers.
        std::rethrow_exception(failure);
    } catch (const HostServiceError& error) {
        return error.description() + " (host-service/" + std::string(caseName(error.errorCase())) +
               ")";
    } catch (...) {
        return describeFailure(failure);
    }
}

Awaitable<void> HostReplacementController::load() {
    auto rereading = reread([this] { return service_->records(); },
                            [](State& s, const std::exception_ptr& failure) {
                                // Written when the reread itself fails, replacing the words of an
                                // action that failed just before it. A successful reread clears no
                                // error here, so the action's own failure stays visible.
                                s.error = HostSetupWords::read(failure);
                                s.errorReason = describeFailure(failure);
                                s.errorDetails = fullDescription(failure);
                            });
    co_await std::move(rereading);
}

Awaitable<void>
HostReplacementController::act(std::function<Awaitable<void>()> call,
                               std::function<std::string(const std::exception_ptr&)> words,
                               std::optional<Uuid> failing) {
    update([&](State& s) {
        s.busy = true;
        s.error.reset();
        s.errorReason.reset();
        s.confirmation.reset();
        // Without a `failing` id the mark of an earlier failed confirmation stays, so dismissing
        // or checking a record does not erase it.
        if (failing)
            s.failed.reset();
    });
    // Hands a failure back as a value instead of throwing it, so the reload and the clearing of
    // `busy` below also happen after a failed call.
    auto calling = async::failureOf(call);
    if (auto failure = co_await std::move(calling))
        update([&](State& s) {
            s.error = words(failure);
            s.errorReason = describeFailure(failure);
            s.errorDetails = fullDescription(failure);
            if (failing)
                s.failed = failing;
        });
    auto loading = load();
    co_await std::move(loading);
    // Cleared last, so the next action is tested against the reloaded list.
    update([](State& s) { s.busy = false; });
}

Awaitable<void> HostReplacementController::refresh() {
    if (state_.busy)
        co_return;
    update([](State& s) { s.busy = true; });
    auto loading = load();
    co_await std::move(loading);
    update([](State& s) { s.busy = false; });
}

Awaitable<void> HostReplacementController::prepare() {
    if (state_.busy)
        co_return;
    auto acting = act(
        [this]() -> Awaitable<void> {
            auto preparing = service_->prepare();
            co_await std::move(preparing);
        },
        reasonThen(host_replacement_words_texts::kPrepareFailed));
    co_await std::move(acting);
}

Awaitable<void> HostReplacementController::confirm() {
    if (state_.busy || !state_.confirmation)
        co_return;
    // Copied because `act` clears the confirmation before it makes the call. The id goes along as
    // `failing`, so a failure marks this record.
    const HostReplacementRecord confirmed = *state_.confirmation;
    auto acting = act(
        [this, confirmed]() -> Awaitable<void> {
            auto proceeding = service_->proceed(confirmed);
            co_await std::move(proceeding);
        },
        reasonThen(host_replacement_words_texts::kConfirmFailed), confirmed.id);
    co_await std::move(acting);
}

// Takes the record by value, since the coroutine may still need it after the caller's own object
// is gone.
Awaitable<void> HostReplacementController::dismiss(HostReplacementRecord record) {
    if (state_.busy || !listed(record) || record.phase != Phase::reviewed)
        co_return;
    auto acting = act(
        [this, record]() -> Awaitable<void> {
            auto dismissing = service_->dismiss(record);
            co_await std::move(dismissing);
        },
        reasonThen(host_replacement_words_texts::kDismissFailed));
    co_await std::move(acting);
}

Awaitable<void> HostReplacementController::check(HostReplacementRecord record) {
    if (state_.busy || !listed(record))
        co_return;
    auto acting = act(
        [this, record]() -> Awaitable<void> {
            auto checking = service_->check(record);
            co_await std::move(checking);
        },
        [](const std::exception_ptr& failure) { return HostSetupWords::check(failure); });
    co_await std::move(acting);
}

void HostReplacementController::review(const HostReplacementRecord& record) {
    if (state_.busy || !listed(record) || !record.isOpen())
        return;
    update([&](State& s) { s.confirmation = record; });
}

void HostReplacementController::cancel() {
    // Works while busy too, but does not stop a confirmation already under way, which holds its
    // own copy of the record.
    update([](State& s) { s.confirmation.reset(); });
}

} // namespace pelko
