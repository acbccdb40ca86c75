/*
 * Runs each erasure action as a coroutine that returns at once when busy is set, and otherwise
 * raises busy, awaits the service and lowers busy again. Nothing is awaited between that check and
 * raising the flag, so on the one executor two actions cannot both get through. Actions that may
 * change the saved operations share a path that rereads the list, while inspect only replaces the
 * inspection. The request methods copy what was shown into the state, and confirm and recover act
 * on that copy.
 */
#include "host-installation/erasure/host_data_erasure_controller.h"

#include "core/async/failure_of.h"
#include "core/base/failure_description.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;
using Phase = HostDataErasureRecord::Phase;

bool HostDataErasureController::isUnfinished(const HostDataErasureIntent& intent) {
    // An intent never attempted is not unfinished, whatever its record says. An attempted one
    // without a record is, since nothing shows that it completed.
    return intent.attempted && (!intent.record || intent.record->phase != Phase::complete);
}

bool HostDataErasureController::isOrderedBefore(const HostDataErasureIntent& a,
                                                const HostDataErasureIntent& b) {
    const bool aFirst = isUnfinished(a), bFirst = isUnfinished(b);
    if (aFirst != bFirst)
        return aFirst;
    return a.createdAt > b.createdAt;
}

void HostDataErasureController::sort(std::vector<HostDataErasureIntent>& intents) {
    // Intents with the same group and the same createdAt compare as equal, and the stable sort
    // keeps them in the service's order.
    std::stable_sort(intents.begin(), intents.end(), &isOrderedBefore);
}

void HostDataErasureController::fail(const std::exception_ptr& failure) {
    update([&](State& s) { s.error = describeFailure(failure); });
}

void HostDataErasureController::begin(bool clearsError) {
    update([&](State& s) {
        s.busy = true;
        if (clearsError)
            s.error.reset();
    });
}

Awaitable<void> HostDataErasureController::refreshIntents() {
    auto rereading = reread(
        [this]() -> Awaitable<std::vector<HostDataErasureIntent>> {
            auto listing = service_->intents();
            auto found = co_await std::move(listing);
            sort(found);
            co_return found;
        },
        [](State& s, const std::exception_ptr& failure) { s.error = describeFailure(failure); });
    co_await std::move(rereading);
}

// Busy stays on through both steps. If the reread fails as well, its words replace those of the
// call's failure.
template <class Call> Awaitable<void> HostDataErasureController::changeThenRefresh(Call call) {
    auto running = async::failureOf(std::move(call));
    if (auto failure = co_await std::move(running))
        fail(failure);
    auto refreshing = refreshIntents();
    co_await std::move(refreshing);
    update([](State& s) { s.busy = false; });
}

Awaitable<void> HostDataErasureController::reload() {
    if (state_.busy)
        co_return;
    // Leaves the last error standing, unlike the other actions.
    begin(false);
    auto refreshing = refreshIntents();
    co_await std::move(refreshing);
    update([](State& s) { s.busy = false; });
}

Awaitable<void> HostDataErasureController::inspect() {
    if (state_.busy)
        co_return;
    begin(true);
    // Still empty after a failure, so the update below keeps the previous inspection instead of
    // clearing it.
    std::optional<HostDataInspection> found;
    auto call = [&]() -> Awaitable<void> {
        auto inspecting = service_->inspect();
        found = co_await std::move(inspecting);
    };
    auto running = async::failureOf(call);
    if (auto failure = co_await std::move(running))
        fail(failure);
    update([&](State& s) {
        if (found)
            s.inspection = std::move(found);
        s.busy = false;
    });
}

Awaitable<void> HostDataErasureController::prepareReview() {
    if (state_.busy || std::any_of(state_.intents.begin(), state_.intents.end(), &isUnfinished))
        co_return;
    begin(true);
    update([](State& s) { s.confirmation.reset(); });
    auto call = [this]() -> Awaitable<void> {
        auto reviewing = service_->review(Uuid::random());
        co_await std::move(reviewing);
    };
    auto changing = changeThenRefresh(call);
    co_await std::move(changing);
}

Awaitable<void> HostDataErasureController::checkStatus(Uuid id) {
    if (state_.busy)
        co_return;
    begin(true);
    // The confirmation holds a copy of the record, which this check may make out of date, so it
    // has to be requested again.
    update([](State& s) { s.confirmation.reset(); });
    auto call = [this, id]() -> Awaitable<void> {
        auto reading = service_->status(id);
        co_await std::move(reading);
    };
    auto changing = changeThenRefresh(call);
    co_await std::move(changing);
}

void HostDataErasureController::requestConfirmation(const HostDataErasureIntent& intent) {
    if (state_.busy || !listed(intent) || !intent.record || intent.record->phase == Phase::complete)
        return;
    update([&](State& s) {
        s.confirmation = intent;
        s.recoveryConfirmation.reset();
    });
}

Awaitable<void> HostDataErasureController::confirm() {
    if (state_.busy || !state_.confirmation || !state_.confirmation->record)
        co_return;
    // Copied before the state's confirmation is reset. The lambda holds it by reference across the
    // awaits, and this frame keeps it alive until they end.
    const HostDataErasureIntent intent = *state_.confirmation;
    update([](State& s) { s.confirmation.reset(); });
    begin(true);
    // An intent already attempted goes on only through this explicit confirmation.
    auto call = [this, &intent]() -> Awaitable<void> {
        auto confirming = service_->confirm(intent.id, *intent.record, intent.attempted);
        co_await std::move(confirming);
    };
    auto changing = changeThenRefresh(call);
    co_await std::move(changing);
}

void HostDataErasureController::requestRecovery() {
    if (state_.busy || !state_.inspection || state_.inspection->clean)
        return;
    update([](State& s) {
        s.recoveryConfirmation = s.inspection;
        // Only one question is up at a time; requestConfirmation clears the recovery in the same
        // way.
        s.confirmation.reset();
    });
}

Awaitable<void> HostDataErasureController::recover() {
    if (state_.busy || !state_.recoveryConfirmation)
        co_return;
    const HostDataInspection inspection = *state_.recoveryConfirmation;
    update([](State& s) { s.recoveryConfirmation.reset(); });
    begin(true);
    auto call = [this, &inspection]() -> Awaitable<void> {
        auto recovering = service_->recover(inspection);
        co_await std::move(recovering);
        // Reached only if the recovery did not throw. If this inspection fails, the error is shown
        // and the old inspection stays, although the recovery went through.
        auto inspecting = service_->inspect();
        HostDataInspection found = co_await std::move(inspecting);
        update([&](State& s) { s.inspection = std::move(found); });
    };
    auto changing = changeThenRefresh(call);
    co_await std::move(changing);
}

void HostDataErasureController::forgetHost() {
    // Leaves busy alone, so an action still running ends in its usual way.
    update([](State& s) {
        s.inspection.reset();
        s.confirmation.reset();
        s.recoveryConfirmation.reset();
        s.error.reset();
    });
}

void HostDataErasureController::dismiss() {
    update([](State& s) {
        s.confirmation.reset();
        s.recoveryConfirmation.reset();
    });
}

} // namespace pelko
