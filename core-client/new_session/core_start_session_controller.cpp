/*
 * Keeps one host's launch form in memory and in step with the database, which it reaches through
 * stored and inTurn. An edit changes the visible form at once and leaves a record in unsaved_,
 * which a background task writes against record_, the record it expects to replace. Starting first
 * drains those writes, then stores the same form as attempted and builds the launch from it. The
 * busy flag keeps load, edit, start and new form from overlapping, so it is set before the first
 * suspension and cleared last.
 */
#include "core-client/new_session/core_start_session_controller.h"

#include "core-client/host_facade/core_error_words.h"
#include "core-client/new_session/core_start_session_error.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/drafts/launch_form_operations.h"
#include "core-storage/drafts/launch_forms.h"
#include "core/platform/pelko_copy.h"

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace pelko {

using async::Awaitable;
using StartError = CoreStartSessionError;
using ErrorCase = CoreStartSessionErrorCase;

std::shared_ptr<CoreStartSessionController>
CoreStartSessionController::make(async::MainExecutor main, CoreIdentity host,
                                 std::shared_ptr<Database> database) {
    // The constructor is private, so std::make_shared could not call it. The controller has to be
    // owned by a shared_ptr because scheduleSave calls shared_from_this.
    return std::shared_ptr<CoreStartSessionController>(
        new CoreStartSessionController(std::move(main), host, std::move(database)));
}

CoreStartSessionController::CoreStartSessionController(async::MainExecutor main, CoreIdentity host,
                                                       std::shared_ptr<Database> database)
    : main_(std::move(main)), host_(host), database_(std::move(database)) {}

// The body is taken by reference: it lives in the frame of stored, which stays suspended until
// this call is done.
Awaitable<void> CoreStartSessionController::inTurn(const std::function<void(Database&)>& body) {
    co_await database_->run(body);
}

// This setter and those below change state_ through observers_. Assigning a field of state_
// directly would bypass the observers.
void CoreStartSessionController::setForm(CoreLaunchForm form) {
    observers_.assignIfChanged(state_.form, std::move(form), state_);
}
void CoreStartSessionController::setLoaded(bool loaded) {
    observers_.assignIfChanged(state_.loaded, loaded, state_);
}
void CoreStartSessionController::setAttempted(bool attempted) {
    observers_.assignIfChanged(state_.attempted, attempted, state_);
}
void CoreStartSessionController::setBusy(bool busy) {
    observers_.assignIfChanged(state_.busy, busy, state_);
}
void CoreStartSessionController::setCommandID(std::optional<Uuid> commandID) {
    observers_.assignIfChanged(state_.commandID, commandID, state_);
}
void CoreStartSessionController::setError(std::optional<std::string> error) {
    observers_.assignIfChanged(state_.error, std::move(error), state_);
}
void CoreStartSessionController::setHistory(std::vector<Record> history) {
    observers_.assignIfChanged(state_.history, std::move(history), state_);
}

// Decoding comes first, so bytes that can't be read throw before the form, record_ or the flags
// have changed.
void CoreStartSessionController::adoptRecord(const Record& record) {
    CoreLaunchForm form = CoreLaunchForm::decoded(record.data);
    setForm(std::move(form));
    record_ = record;
    setCommandID(record.id);
    setAttempted(record.attempted);
}

Awaitable<void> CoreStartSessionController::readHistory() {
    setHistory(co_await stored(
        [this](Database& d) { return storage::launch_forms::attemptedLaunchForms(d, host_); }));
}

// The error is set while still busy, so whoever sees the controller become idle already finds the
// reason.
void CoreStartSessionController::endBusyWith(const std::exception_ptr& failure) {
    setError(CoreErrorWords::words(failure));
    setBusy(false);
}

// A failure leaves loaded false, so load can be called again. That holds even when the form was
// adopted and only the history failed: edit and prepareStart still refuse.
Awaitable<void> CoreStartSessionController::load() {
    if (state_.loaded || state_.busy)
        co_return;
    setBusy(true);
    std::exception_ptr failure;
    try {
        const Bytes fallback = CoreLaunchForm{}.encoded();
        const Record active = co_await stored([this, &fallback](Database& d) {
            return storage::launch_forms::activeLaunchForm(d, host_, fallback);
        });
        adoptRecord(active);
        co_await readHistory();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        endBusyWith(failure);
        co_return;
    }
    setLoaded(true);
    setError(std::nullopt);
    setBusy(false);
}

// Works on a copy, applies the clearing rules, then publishes the copy and queues its save.
// Switching from claude to codex, for example, drops the account, which makes sameAgent false and
// drops the settings; if those had a permission, a confirmation the change left alone goes too.
void CoreStartSessionController::edit(const std::function<void(CoreLaunchForm&)>& change) {
    if (!state_.loaded || state_.attempted || state_.busy || !record_)
        return;
    const CoreLaunchForm& old = state_.form;
    CoreLaunchForm next = old;
    change(next);
    // This drops even an account that the same change has just set, and it must run before
    // sameAgent compares the accounts.
    if (next.provider != old.provider)
        next.accountSelection.reset();
    // Settings are chosen for one agent, project and account; any change of those drops them.
    const bool sameAgent = next.provider == old.provider && next.executable == old.executable &&
                           next.project == old.project && next.acpProfile == old.acpProfile &&
                           next.accountSelection == old.accountSelection;
    if (!sameAgent)
        next.settings.reset();
    // A form without settings and one whose settings name no permission both count as having no
    // mode.
    const auto permissionOf = [](const CoreLaunchForm& form) {
        return form.settings ? form.settings->permission : std::nullopt;
    };
    // A confirmation answers one mode; a new mode needs its own.
    if (permissionOf(next) != permissionOf(old) &&
        next.permissionConfirmation == old.permissionConfirmation)
        next.permissionConfirmation.reset();
    // Compared after the clearing rules, so a change that comes to nothing costs no new revision
    // and no write.
    if (next == old)
        return;
    // Encoding happens before anything is replaced; if it throws, the old form and any earlier
    // unsaved record stand.
    Bytes data;
    try {
        data = next.encoded();
    } catch (...) {
        setError(CoreErrorWords::words(std::current_exception()));
        return;
    }
    // The id stays and the revision is new, which lets runSaves tell this edit from the one it is
    // writing. An earlier unsaved record is simply overwritten, so quick edits share one write.
    unsaved_ = Record{record_->id, Uuid::random(), std::move(data), false};
    setForm(std::move(next));
    scheduleSave(false);
}

// A task already running picks up the newest unsaved_ in its next pass, and keeps the force value
// it was started with.
void CoreStartSessionController::scheduleSave(bool force) {
    if (tail_)
        return;
    const std::uint64_t task = ++tailTask_;
    // The closure holds a strong reference because runSaves works through a bare this.
    auto body = [self = shared_from_this(), force, task] { return self->runSaves(force, task); };
    tail_ = async::spawnTask(main_, async::emptyContext(), std::move(body));
}

// unsaved_ is left in place, so the edit is still there for the next save to try.
void CoreStartSessionController::failSave(std::exception_ptr failure) {
    saveFailure_ = failure;
    setError(PelkoCopy::yourNewSessionFormCouldNot_5a1861(CoreErrorWords::words(failure)));
}

// Writes until nothing is unsaved. If edit B arrives while A is being stored, record_ becomes A,
// B's revision differs from A's and stays in unsaved_, and the next pass stores B expecting A.
Awaitable<void> CoreStartSessionController::runSaves(bool force, std::uint64_t task) {
    // The task may start inline; its handle is kept in `tail_` before the first pass.
    co_await boost::asio::post(main_, boost::asio::use_awaitable);
    // A task clears only its own handle. Should task 4 end after task 5 was started, the numbers
    // differ and 5's handle stays.
    const auto finish = [this, task] {
        if (tailTask_ == task)
            tail_.reset();
    };
    std::exception_ptr failure;
    try {
        while (unsaved_ && record_) {
            // Both records are copied because an edit can replace unsaved_ while the write is
            // awaited.
            const Record next = *unsaved_;
            const Record expected = *record_;
            if (incomingMove_) {
                const PromptMove move = *incomingMove_;
                co_await saveMovedForm(next, expected, move, force);
                incomingMove_.reset();
            } else {
                bool replaced = false;
                try {
                    co_await stored([this, &next, &expected](Database& d) {
                        storage::launch_forms::saveLaunchForm(d, next, host_, expected);
                    });
                } catch (const storage::CoreDatabaseError& error) {
                    // A move out of this form was stored while the save waited, and the edit
                    // now sits on top of what it stored: that is saved instead.
                    replaced = error.errorCase() == storage::CoreDatabaseErrorCase::draftConflict &&
                               record_ && *record_ != expected;
                    if (!replaced)
                        throw;
                }
                // The next pass reads record_ and unsaved_ again. A conflict with record_
                // unchanged was rethrown above, since repeating the same write would meet the same
                // conflict.
                if (replaced)
                    continue;
            }
            record_ = next;
            if (unsaved_ && unsaved_->revision == next.revision)
                unsaved_.reset();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The handle is cleared before rethrowing, so a later edit or flush can start a new task. The
    // exception reaches whoever awaits the handle, such as flushSaves.
    if (failure) {
        failSave(failure);
        finish();
        std::rethrow_exception(failure);
    }
    saveFailure_ = nullptr;
    setError(std::nullopt);
    finish();
}

// Loops because an edit may arrive during the wait. The handle is copied since the task resets
// tail_ before it ends.
Awaitable<void> CoreStartSessionController::flushSaves() {
    while (unsaved_) {
        if (!tail_)
            scheduleSave(true);
        const async::TaskHandle<void> running = *tail_;
        co_await running.result();
    }
}

Awaitable<CoreStartSessionController::Start>
CoreStartSessionController::prepareStart(CoreIdentity host) {
    if (host != host_)
        throw StartError(ErrorCase::hostChanged);
    // Checked before the loaded and busy test, so an attempted form reports alreadyAttempted and
    // not unavailable.
    if (state_.attempted)
        throw StartError(ErrorCase::alreadyAttempted);
    if (!state_.loaded || state_.busy)
        throw StartError(ErrorCase::unavailable);
    // From here edit refuses changes, so the form that is flushed is also the one stored as
    // attempted.
    setBusy(true);
    std::exception_ptr failure;
    try {
        co_await flushSaves();
        if (!record_)
            throw StartError(ErrorCase::unavailable);
        CoreLaunchForm copy = state_.form;
        std::optional<storage::CoreLaunchFormHandOver> handOver;
        if (!copy.practice.value_or(false) && copy.provider == CoreLaunchForm::Provider::acp &&
            copy.configureBeforePrompt.value_or(false)) {
            // The prompt waits as the new session's draft until the agent is configured.
            copy.requestedTarget =
                CoreSessionTarget(host_, CoreIdentity::random(), CoreIdentity::random());
            handOver = storage::CoreLaunchFormHandOver{*copy.requestedTarget, copy.prompt};
        }
        // Read after the flush, which moves record_ on to the last saved edit. The attempt keeps
        // the id, as that becomes the command id, and takes a new revision.
        const Record expected = *record_;
        const Record attempt{expected.id, Uuid::random(), copy.encoded(), true};
        co_await stored([this, &attempt, &expected, &handOver](Database& d) {
            storage::launch_forms::saveLaunchForm(d, attempt, host_, expected, handOver);
        });
        adoptRecord(attempt);
        co_await readHistory();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        endBusyWith(failure);
        std::rethrow_exception(failure);
    }
    setError(std::nullopt);
    // Built from the adopted attempt, including any requested target, and while still busy, so
    // beginNewForm can't replace the form first.
    Start start{state_.form.sessionLaunch(), record_->id};
    setBusy(false);
    co_return start;
}

Awaitable<void> CoreStartSessionController::beginNewForm() {
    if (!state_.loaded || !state_.attempted || state_.busy || !record_)
        co_return;
    setBusy(true);
    std::exception_ptr failure;
    try {
        const Bytes fallback = CoreLaunchForm{}.encoded();
        const Record current = *record_;
        const Record fresh = co_await stored([this, &current, &fallback](Database& d) {
            return storage::launch_forms::replaceLaunchForm(d, host_, current, fallback);
        });
        adoptRecord(fresh);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        endBusyWith(failure);
        co_return;
    }
    // With an old handle left here, scheduleSave would return early and edits of the fresh form
    // would start no task.
    tail_.reset();
    setError(std::nullopt);
    setBusy(false);
}

} // namespace pelko
