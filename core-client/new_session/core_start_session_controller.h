#pragma once

// The controller behind the new-session view of one host. It loads the host's active form
// (creating it on first use), lets the view edit it, saves every change in the background with
// at most one save running, and keeps the host's attempted forms. A start stores the form as
// attempted before the launch and its command id (the form's id) are handed out, so a form is
// started at most once. A prompt can move to another host's form; the destination stores the
// move together with the source's cleared form. Confined to the main executor; the storage
// calls run on the database actor.
//
//   auto form = CoreStartSessionController::make(main, host, database);
//   auto seen = form->observe([](const auto& state) { render(state); });
//   co_await form->load();
//   form->edit([](CoreLaunchForm& f) { f.prompt = "Fix the build"; });
//   auto [launch, commandID] = co_await form->prepareStart(host);

#include "core-client/new_session/core_launch_form.h"
#include "core-storage/drafts/launch_forms.h"
#include "core/async/main_executor.h"
#include "core/async/observable.h"
#include "core/async/task.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko {

class CoreStartSessionController : public std::enable_shared_from_this<CoreStartSessionController> {
  public:
    using Database = storage::CoreConversationDatabase;
    using Record = storage::CoreLaunchFormRecord;

    struct State {
        CoreLaunchForm form;
        bool loaded = false;
        bool attempted = false;
        // A load, a start or a new form is in progress.
        bool busy = false;
        std::optional<Uuid> commandID;
        std::optional<std::string> error;
        // The host's attempted forms, newest first, at most 128.
        std::vector<Record> history;
    };

    // A prompt leaving `source`'s form for the form of `destination`. It refers to controllers
    // without owning them, so a move keeps no controller alive and makes no cycle.
    struct PromptMove {
        std::weak_ptr<CoreStartSessionController> source;
        // The source's form when the move was made: its unsaved record, else its stored one.
        Record previous;
        CoreIdentity destination;
        // The destination host's controller from which the prompt earlier came to the source.
        std::weak_ptr<CoreStartSessionController> returning;
        // The source's host, still known when its controller is gone before the move is stored.
        CoreIdentity sourceHost;
    };

    struct Start {
        CoreSessionLaunch launch;
        Uuid commandID;
    };

    static std::shared_ptr<CoreStartSessionController>
    make(async::MainExecutor main, CoreIdentity host, std::shared_ptr<Database> database);

    CoreStartSessionController(const CoreStartSessionController&) = delete;
    CoreStartSessionController& operator=(const CoreStartSessionController&) = delete;

    const CoreIdentity& host() const { return host_; }
    const std::shared_ptr<Database>& database() const { return database_; }
    const State& state() const { return state_; }
    [[nodiscard]] async::Subscription observe(std::function<void(const State&)> callback) {
        return observers_.add(std::move(callback));
    }
    // The newest record known to be stored, the newest one not yet stored, and whether a save
    // task runs.
    const std::optional<Record>& storedRecord() const { return record_; }
    const std::optional<Record>& unsavedRecord() const { return unsaved_; }
    bool isSaving() const { return tail_.has_value(); }
    // The revision the prompt was taken from when a move out of this form was stored.
    const std::optional<Uuid>& clearedRevision() const { return clearedRevision_; }
    const std::exception_ptr& saveFailure() const { return saveFailure_; }

    // Reads or creates the active form and the history; never throws (a failure is `error`).
    async::Awaitable<void> load();
    // Applies the change with the clearing rules and queues a save; nothing before the load,
    // during a load, start or new form, or after an attempt.
    void edit(const std::function<void(CoreLaunchForm&)>& change);
    // Returns once nothing is left unsaved, or throws the failure of a save.
    async::Awaitable<void> flushSaves();
    // Stores the form as attempted, then gives the launch and its command id.
    async::Awaitable<Start> prepareStart(CoreIdentity host);
    // Replaces an attempted form by a fresh default one; never throws.
    async::Awaitable<void> beginNewForm();

    // On the source: the move of this form's prompt to `destination`, or none. Changes nothing.
    std::optional<PromptMove> makePromptMove(const CoreIdentity& destination) const;
    // On the destination: takes `prompt` in and queues the moved save; `unavailable` unless this
    // form is loaded, editable and idle, the move is for this host and its source uses the same
    // database.
    void acceptPromptMove(const PromptMove& move, std::string prompt);

  private:
    CoreStartSessionController(async::MainExecutor main, CoreIdentity host,
                               std::shared_ptr<Database> database);

    void adoptRecord(const Record& record);
    async::Awaitable<void> readHistory();
    // A failed load, start or new form: its words shown, no longer busy.
    void endBusyWith(const std::exception_ptr& failure);
    void scheduleSave(bool force);
    async::Awaitable<void> runSaves(bool force, std::uint64_t task);
    void failSave(std::exception_ptr failure);
    // Runs `body(database)` in one turn of the database and hands back what it returned. The
    // body is typed on the database's declaration and runs through inTurn, so the sources of
    // the controller that only run store operations compile without the actor's header.
    template <class Body>
    auto stored(Body body) -> async::Awaitable<std::invoke_result_t<Body&, Database&>> {
        using Result = std::invoke_result_t<Body&, Database&>;
        if constexpr (std::is_void_v<Result>) {
            const std::function<void(Database&)> step = [&body](Database& d) { body(d); };
            co_await inTurn(step);
        } else {
            std::optional<Result> result;
            const std::function<void(Database&)> step = [&body, &result](Database& d) {
                result.emplace(body(d));
            };
            co_await inTurn(step);
            co_return std::move(*result);
        }
    }
    async::Awaitable<void> inTurn(const std::function<void(Database&)>& body);

    async::Awaitable<void> saveMovedForm(const Record& next, const Record& expected,
                                         const PromptMove& move, bool force);
    async::Awaitable<PromptMove> settleMove(PromptMove move, bool force, std::uint64_t order);
    std::optional<Record> returningRecord(const PromptMove& move, const Record& expected) const;
    // On a source whose move out was stored: shows `after`, keeping an edit typed since the
    // transaction was queued (other than `pendingAtStore`) on top of it.
    void adoptMovedOut(const Record& after, const CoreLaunchForm& previousForm,
                       const std::optional<Uuid>& pendingAtStore);

    void setForm(CoreLaunchForm form);
    void setLoaded(bool loaded);
    void setAttempted(bool attempted);
    void setBusy(bool busy);
    void setCommandID(std::optional<Uuid> commandID);
    void setError(std::optional<std::string> error);
    void setHistory(std::vector<Record> history);

    async::MainExecutor main_;
    const CoreIdentity host_;
    const std::shared_ptr<Database> database_;
    State state_;
    std::optional<Record> record_;
    std::optional<async::TaskHandle<void>> tail_;
    std::uint64_t tailTask_ = 0;
    std::optional<Record> unsaved_;
    std::optional<PromptMove> incomingMove_;
    // When the incoming move was accepted, in the order of every acceptance on the main
    // executor: a settle waits only for forms whose incoming move came before its own.
    std::uint64_t incomingOrder_ = 0;
    std::optional<Uuid> clearedRevision_;
    std::exception_ptr saveFailure_;
    async::ObserverList<State> observers_;
};

} // namespace pelko
