/*
 * Runs the session's commands one at a time and turns failures into the error the views read.
 * Controls and decisions are wrapped as actions for performAction(), which holds isSending through
 * the command, the receipt refresh and the showing of a failure.
 */
#include "core-client/host_facade/core_error_words.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core/async/cancellation.h"

#include <utility>

namespace pelko {

using async::Awaitable;

namespace {

// Runs `step`, giving back its failure instead of throwing it.
template <class Step> Awaitable<std::exception_ptr> failureOf(Step step) {
    // A coroutine cannot await inside a catch block, so the failure is handed back as a value that
    // callers can act on with further awaits.
    try {
        co_await step();
    } catch (...) {
        co_return std::current_exception();
    }
    co_return nullptr;
}

} // namespace

Awaitable<bool> CoreSessionController::performAction(Action operation) {
    // Checked and set without a suspension in between: the one guard against a second command.
    if (state_.presentationReleased || state_.isSending)
        co_return false;
    set(&State::isSending, true);
    setError(std::nullopt);
    // Keeps the controller alive across the awaits below.
    auto self = shared_from_this();

    std::exception_ptr failure =
        co_await failureOf([&]() -> Awaitable<void> { (void)co_await operation(); });
    const bool sent = !failure;
    // A failed refresh is shown as an error, yet `sent` stays true because the command itself went
    // through.
    if (sent)
        failure = co_await failureOf([&] { return refreshReceipts(); });
    co_await showFailure(failure);
    set(&State::isSending, false);
    co_return sent;
}

Awaitable<bool> CoreSessionController::performControl(CoreSession::Control control) {
    // Named first: a lambda made inside the awaited call would be destroyed twice, and with it
    // the session it holds.
    Action action = [session = session_, control]() {
        // Each run of the action is a new command with its own ID.
        return session->control(control, Uuid::random());
    };
    co_return co_await performAction(std::move(action));
}

Awaitable<bool> CoreSessionController::performDecision(storage::CoreReviewedDecision decision) {
    Action action = [session = session_, decision = std::move(decision)]() {
        return session->sendDecision(decision);
    };
    co_return co_await performAction(std::move(action));
}

Awaitable<void> CoreSessionController::note() {
    // Refreshes the receipts after a failure too; the sentence is added only when this refresh
    // also fails.
    const std::exception_ptr failure = co_await failureOf([this] { return refreshReceipts(); });
    if (!failure || async::isCancellation(failure) || state_.presentationReleased)
        co_return;
    const std::string sentence = platform::localized(session_controller_texts::kNote);
    setError(state_.error ? *state_.error + "\n" + sentence : sentence);
}

Awaitable<void> CoreSessionController::showFailure(std::exception_ptr failure) {
    if (!failure || async::isCancellation(failure))
        co_return;
    // Must come before note(), which appends to the error set here.
    report(failure);
    co_await note();
}

void CoreSessionController::report(const std::exception_ptr& error) {
    if (!state_.presentationReleased)
        setError(CoreErrorWords::words(error));
}

void CoreSessionController::dismissError() {
    setError(std::nullopt);
}

} // namespace pelko
