// Moving a form's prompt to another host's form. The destination's save task stores the move:
// it first lets the source's own pending saves land, then writes its form and the source's
// cleared form in one transaction, so the prompt is stored in exactly one of them.

#include "core-client/new_session/core_start_session_controller.h"
#include "core-client/new_session/core_start_session_error.h"
#include "core-storage/drafts/launch_form_operations.h"
#include "core-storage/drafts/launch_forms.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace pelko {

using async::Awaitable;
using Controller = CoreStartSessionController;
using storage::CoreDatabaseError;
using storage::CoreDatabaseErrorCase;

namespace {

// The order of acceptances; every controller shares it, whichever main executor it is on.
std::atomic<std::uint64_t> acceptances{0};

bool isDraftConflict(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CoreDatabaseError& error) {
        return error.errorCase() == CoreDatabaseErrorCase::draftConflict;
    } catch (...) {
        // Any other error is not a draft conflict; the caller still holds it.
        return false;
    }
}

[[noreturn]] void failConflict() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
}

// The source's stored form without the moved prompt, unless the user typed another since.
Controller::Record clearedSourceRecord(const Controller::Record& current,
                                       const Controller::Record& previous,
                                       const CoreLaunchForm& previousForm,
                                       const Controller::Record& next) {
    CoreLaunchForm form = CoreLaunchForm::decoded(current.data);
    if (current.id != previous.id || form.lastPromptMove != previousForm.lastPromptMove)
        failConflict();
    if (current.revision == previous.revision || form.prompt == previousForm.prompt)
        form.prompt.clear();
    form.lastPromptMove = next.revision;
    return Controller::Record{current.id, Uuid::random(), form.encoded(), false};
}

} // namespace

std::optional<Controller::PromptMove>
Controller::makePromptMove(const CoreIdentity& destination) const {
    if (destination == host_)
        return std::nullopt;
    const std::optional<Record>& previous = unsaved_ ? unsaved_ : record_;
    if (!previous || state_.attempted)
        return std::nullopt;
    // The controller for the destination host from which the prompt came here, if any.
    // Moves that are not stored yet can lead back to a form already passed (A to B and straight
    // back to A): the walk ends there, as at the end of the chain.
    std::shared_ptr<Controller> returning;
    std::vector<const Controller*> visited{this};
    auto from = incomingMove_ ? incomingMove_->source.lock() : nullptr;
    while (from && std::find(visited.begin(), visited.end(), from.get()) == visited.end()) {
        if (from->host_ == destination) {
            returning = from;
            break;
        }
        visited.push_back(from.get());
        from = from->incomingMove_ ? from->incomingMove_->source.lock() : nullptr;
    }
    auto self = std::const_pointer_cast<Controller>(shared_from_this());
    return PromptMove{self, *previous, destination, returning, host_};
}

void Controller::acceptPromptMove(const PromptMove& move, std::string prompt) {
    const auto source = move.source.lock();
    if (!state_.loaded || state_.attempted || state_.busy || !record_ || unsaved_ || tail_ ||
        move.destination != host_ || !source || source->database_ != database_)
        throw CoreStartSessionError(CoreStartSessionErrorCase::unavailable);
    CoreLaunchForm form = state_.form;
    form.prompt = std::move(prompt);
    form.lastPromptMove = Uuid::random();
    Record moved{record_->id, Uuid::random(), form.encoded(), false};
    incomingMove_ = move;
    incomingOrder_ = ++acceptances;
    unsaved_ = std::move(moved);
    setForm(std::move(form));
    // A source that cannot save shows its failure here and waits; a later edit or flush retries.
    if (source->saveFailure_ && !isDraftConflict(source->saveFailure_)) {
        failSave(source->saveFailure_);
        return;
    }
    scheduleSave(false);
}

Awaitable<Controller::PromptMove> Controller::settleMove(PromptMove move, bool force,
                                                         std::uint64_t order) {
    // Moves not yet stored can bring a prompt round between forms whose saves all conflict; the
    // walk goes through each of them once and stops where it would come round again.
    std::vector<std::shared_ptr<Controller>> walked;
    while (true) {
        const auto source = move.source.lock();
        // A form whose own incoming move came after this one waits for this save, not the other
        // way round: the walk treats it (and this destination itself) as settled.
        if (!source || source.get() == this ||
            (source->incomingMove_ && source->incomingOrder_ > order) ||
            std::find(walked.begin(), walked.end(), source) != walked.end())
            co_return move;
        walked.push_back(source);
        if (!force && source->saveFailure_) {
            if (!isDraftConflict(source->saveFailure_))
                std::rethrow_exception(source->saveFailure_);
        } else {
            std::exception_ptr failure;
            try {
                co_await source->flushSaves();
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure)
                co_return move;
            if (!isDraftConflict(failure))
                std::rethrow_exception(failure);
        }
        // The source's stored form was not what its own save expected: the move that brought
        // the prompt there is settled instead.
        if (!source->incomingMove_)
            co_return move;
        move = *source->incomingMove_;
    }
}

void Controller::adoptMovedOut(const Record& after, const CoreLaunchForm& previousForm,
                               const std::optional<Uuid>& pendingAtStore) {
    std::optional<Record> typed = unsaved_;
    if (typed && pendingAtStore && typed->revision == *pendingAtStore)
        typed.reset();
    adoptRecord(after);
    unsaved_.reset();
    if (!typed)
        return;
    // The edit goes on top of the stored move: a prompt still the moved one left with it, and
    // the form keeps the move's stamp so later moves are judged against it.
    CoreLaunchForm form = CoreLaunchForm::decoded(typed->data);
    if (form.prompt == previousForm.prompt)
        form.prompt.clear();
    form.lastPromptMove = state_.form.lastPromptMove;
    if (form == state_.form)
        return;
    unsaved_ = Record{after.id, Uuid::random(), form.encoded(), false};
    setForm(std::move(form));
    scheduleSave(false);
}

std::optional<Controller::Record> Controller::returningRecord(const PromptMove& move,
                                                              const Record& expected) const {
    const auto returning = move.returning.lock();
    if (returning && returning->clearedRevision_ &&
        *returning->clearedRevision_ == expected.revision)
        return returning->record_;
    return std::nullopt;
}

Awaitable<void> Controller::saveMovedForm(const Record& next, const Record& expected,
                                          const PromptMove& move, bool force) {
    const PromptMove settled = co_await settleMove(move, force, incomingOrder_);
    const Record previous = settled.previous;
    const CoreLaunchForm previousForm = CoreLaunchForm::decoded(previous.data);
    const Record destinationExpected = returningRecord(move, expected).value_or(expected);
    const auto source = settled.source.lock();
    const CoreIdentity sourceHost = source ? source->host_ : settled.sourceHost;

    if (sourceHost == host_) {
        // The prompt comes back to this form before the move that took it away was stored:
        // nothing is cleared anywhere.
        const CoreLaunchForm storedForm = CoreLaunchForm::decoded(expected.data);
        if (expected.id != previous.id || storedForm.lastPromptMove != previousForm.lastPromptMove)
            failConflict();
        co_await stored([this, &next, &destinationExpected](Database& d) {
            storage::launch_forms::saveLaunchForm(d, next, host_, destinationExpected);
        });
    } else {
        // What the source had unsaved when the transaction was queued; an edit typed after
        // this is the user's and outlives the move.
        std::optional<Uuid> pendingAtStore;
        if (source && source->unsaved_)
            pendingAtStore = source->unsaved_->revision;
        const storage::CoreLaunchFormClear clear = [previous, previousForm,
                                                    next](const Record& current) {
            return clearedSourceRecord(current, previous, previousForm, next);
        };
        const storage::CoreLaunchFormMove result =
            co_await stored([this, &next, &destinationExpected, &sourceHost, &clear](Database& d) {
                return storage::launch_forms::moveLaunchForm(d, host_, next, destinationExpected,
                                                             sourceHost, clear);
            });
        if (const auto live = settled.source.lock()) {
            live->clearedRevision_ = result.before.revision;
            live->adoptMovedOut(result.after, previousForm, pendingAtStore);
        }
    }
    // A form the prompt came back to may have been shown cleared by the move that took it away.
    if (!unsaved_ || unsaved_->revision == next.revision)
        adoptRecord(next);
}

} // namespace pelko
