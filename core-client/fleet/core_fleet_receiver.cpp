/*
 * Keeps the local history of several hosts current by offering the missing event ranges to a
 * schedule and reading the pages it issues. Offers, finished pages, path changes and resumes all
 * lead to pump(), which takes works from schedule_ and spawns one read task per work; the read
 * comes back through finish(), which settles the work and pumps again. Tables, schedule and flags
 * are touched on the actor's strand, so every check made before a suspension is repeated after it.
 * stop() changes generation_, and a result carrying an older generation is dropped.
 */
#include "core-client/fleet/core_fleet_receiver.h"

#include "core-client/fleet/core_fleet_host_reads.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/replica/replica_operations.h"
#include "core/async/cancellation.h"
#include "core/async/ignore_outcome.h"
#include "core/async/task_group.h"
#include "core/async/uncancelled.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/core_work_counters.h"
#include "core/diagnostics/pelko_log.h"
#include "core/errors/sync_error.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;

namespace {

// Compared as an exact string with the capabilities in the host's hello; a host that does not list
// it gets page reads but no head stream.
constexpr std::string_view kFleetHeads = "fleet_heads_v1";

// Tolerates a null context. The answer is also handed to the schedule, which reads the clock only
// when a collector is there to use the times.
bool timed(const async::TaskContextPtr& context) {
    return context && context->collector != nullptr;
}

void count(const async::TaskContextPtr& context, CoreWorkCounters::Kind kind) {
    if (timed(context))
        context->collector->work().record(kind, 1);
}

// Rethrows to get at the type, so the pointer must not be null. Only the limit case makes
// offerHeadsOnStrand() wait and try again.
bool isLimit(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CoreSyncError& e) {
        return e.errorCase() == CoreSyncError::Case::limit;
    } catch (...) {
        // Any other error is not the limit; the caller still holds it.
        return false;
    }
}

} // namespace

// The constructor is private, which rules out make_shared. Shared ownership is required, because
// the tasks take weak_from_this() and stop() takes shared_from_this().
std::shared_ptr<CoreFleetReceiver>
CoreFleetReceiver::make(const async::asio::any_io_executor& executor, async::Clock::Duration gather,
                        OnFailure onFailure, async::Clock& clock) {
    return std::shared_ptr<CoreFleetReceiver>(
        new CoreFleetReceiver(executor, gather, std::move(onFailure), clock));
}

CoreFleetReceiver::CoreFleetReceiver(const async::asio::any_io_executor& executor,
                                     async::Clock::Duration gather, OnFailure onFailure,
                                     async::Clock& clock)
    : Actor(executor), onFailure_(std::move(onFailure)), gather_(gather), clock_(clock) {}

// Only asks the tasks to end, since a destructor cannot await them. They hold the receiver weakly,
// so their lock() fails from here on and their results go nowhere.
CoreFleetReceiver::~CoreFleetReceiver() {
    tasks_.cancelAll();
    if (gathering_)
        gathering_->cancel();
}

// ---- Adding hosts ---------------------------------------------------------------------------

Awaitable<void> CoreFleetReceiver::offer(std::vector<LocalCoreSession> sessions,
                                         std::shared_ptr<LocalCoreClient> client) {
    // Captures the parameters by reference: they live in this coroutine's frame, which stays until
    // the awaited hop is done.
    auto body = [this, &sessions, &client]() {
        return addHost(std::move(sessions), std::move(client));
    };
    co_await hop(body);
}

Awaitable<void> CoreFleetReceiver::addHost(std::vector<LocalCoreSession> sessions,
                                           std::shared_ptr<LocalCoreClient> client) {
    if (stopped_)
        throw LocalCoreError::disconnected();
    const CoreIdentity host = co_await client->connect();
    // All sessions are checked before the first is offered, so one foreign session rejects the
    // whole list and leaves the schedule untouched.
    for (const auto& session : sessions) {
        if (session.target.host != host)
            throw CoreSyncError(CoreSyncError::Case::wrongTarget);
    }
    // The page client has to be in clients_ before any head is offered, because pump() fails a
    // work whose host has no client there.
    std::shared_ptr<LocalCoreClient> pages = co_await pageClientOnStrand(host, client);
    std::vector<CoreFleetHead> heads;
    heads.reserve(sessions.size());
    for (const auto& session : sessions)
        heads.push_back(CoreFleetHead{session.target, session.cursor});
    co_await offerHeadsOnStrand(std::move(heads), pages);
    const LocalCoreClient::State state = co_await client->state();
    const auto& hello = state.hostHello;
    // Both the hello and its capability list may be absent; either case counts as no head stream.
    const bool streams = hello && hello->capabilities &&
                         std::find(hello->capabilities->begin(), hello->capabilities->end(),
                                   kFleetHeads) != hello->capabilities->end();
    if (streams && !streaming_.contains(host))
        co_await startHeadStream(host, client, pages);
}

Awaitable<void> CoreFleetReceiver::startHeadStream(CoreIdentity host,
                                                   std::shared_ptr<LocalCoreClient> client,
                                                   std::shared_ptr<LocalCoreClient> pages) {
    // The stream gets a connection of its own, apart from the caller's client and the page client.
    // Making it suspends, so stopped_ and streaming_ are looked at again afterwards.
    std::shared_ptr<LocalCoreClient> streamClient = co_await client->sibling();
    const Uuid generation = generation_;
    if (stopped_)
        throw Cancelled();
    // Another offer for the same host may have started its stream during the suspension; a host
    // keeps one stream.
    if (streaming_.contains(host))
        co_return;
    std::weak_ptr<CoreFleetReceiver> weak = weak_from_this();
    auto stream = [weak, streamClient, host, pages, generation]() -> Awaitable<void> {
        std::exception_ptr ended;
        try {
            co_await fleet::followFleetHeads(*streamClient, host, weak, pages);
        } catch (...) {
            ended = std::current_exception();
        }
        if (auto self = weak.lock()) {
            // A receiver torn down meanwhile has nothing to record.
            co_await async::ignoreOutcome(self->headStreamEnded(host, ended, generation));
        }
        // This client is not in clients_, so stopOnStrand() does not disconnect it; the task has
        // to do so itself, whether or not the receiver still exists.
        co_await streamClient->disconnect();
    };
    tasks_.add(co_await async::spawnTask(strand(), stream));
    streaming_.insert(host);
}

Awaitable<std::shared_ptr<LocalCoreClient>>
CoreFleetReceiver::pageClient(CoreIdentity host, std::shared_ptr<LocalCoreClient> like) {
    auto body = [this, host, &like]() { return pageClientOnStrand(host, std::move(like)); };
    co_return co_await hop(body);
}

// Finds or creates the one page client of a host. Two callers may both miss the first lookup and
// both make a sibling; whichever returns first stores its own, and the second lookup hands that
// same client to the other.
Awaitable<std::shared_ptr<LocalCoreClient>>
CoreFleetReceiver::pageClientOnStrand(CoreIdentity host, std::shared_ptr<LocalCoreClient> like) {
    if (auto found = clients_.find(host); found != clients_.end())
        co_return found->second;
    const Uuid generation = generation_;
    std::shared_ptr<LocalCoreClient> fresh = co_await like->sibling();
    if (generation != generation_ || stopped_)
        throw Cancelled();
    if (auto found = clients_.find(host); found != clients_.end())
        co_return found->second;
    // Checked only for a host without an entry, so known hosts are still served when the table is
    // full.
    if (clients_.size() >= CoreFleetSchedule::maxHosts)
        throw CoreSyncError(CoreSyncError::Case::limit);
    clients_[host] = fresh;
    co_return fresh;
}

// ---- Offering heads ---------------------------------------------------------------------------

Awaitable<void> CoreFleetReceiver::offer(std::vector<CoreFleetHead> heads,
                                         std::shared_ptr<LocalCoreClient> client) {
    auto body = [this, &heads, &client]() {
        return offerHeadsOnStrand(std::move(heads), std::move(client));
    };
    co_await hop(body);
}

// Offers the heads one by one, in order. An error other than the limit leaves the loop, and heads
// offered before it stay in the schedule.
Awaitable<void> CoreFleetReceiver::offerHeadsOnStrand(std::vector<CoreFleetHead> heads,
                                                      std::shared_ptr<LocalCoreClient> client) {
    const Uuid generation = generation_;
    const async::TaskContextPtr context = co_await async::currentContext();
    for (const auto& head : heads) {
        for (;;) {
            co_await async::throwIfCancelled();
            // Read anew on each attempt, since pages finished during a wait may have moved the
            // stored cursor. A target without a cursor starts at 0.
            const std::uint64_t stored =
                (co_await storage::replica::cursor(*client->database(), head.target)).value_or(0);
            if (generation != generation_ || stopped_)
                throw Cancelled();
            // Kept for after the handler, because a co_await is not allowed inside a catch block
            // and the full schedule has to be waited out.
            std::exception_ptr failure;
            try {
                // The upper end never falls below the lower one: stored 40 with head 55 offers 40
                // to 55, while stored 40 with an older head 30 offers 40 to 40.
                schedule_.offer(head.target, stored, std::max(stored, head.cursor), timed(context));
                if (gather_ > async::Clock::Duration::zero()) {
                    // A timer already pending is left to run, not restarted. With a gather of 250
                    // ms, offers at 0, 100 and 200 ms are pumped together at about 250 ms, so
                    // steady offers cannot put the pump off.
                    if (!gathering_ && !stopped_)
                        startGatherTimer(context);
                } else {
                    pump(context);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure)
                break;
            if (!isLimit(failure))
                std::rethrow_exception(failure);
            // The schedule is full: wait for a page to finish, then offer the same head again.
            count(context, CoreWorkCounters::Kind::fleetAdmissionStalls);
            co_await CoreTimingSpan::measureAsync(runtime_timing::Stage::fleetAdmission,
                                                  waitForProgressOnStrand());
        }
    }
}

// ---- Pumping ------------------------------------------------------------------------------------

void CoreFleetReceiver::schedulePump(const async::TaskContextPtr& context) {
    if (gather_ <= async::Clock::Duration::zero()) {
        pump(context);
        return;
    }
    if (!gathering_ && !stopped_)
        startGatherTimer(context);
}

// The sleeping task copies the clock pointer and the duration, so it touches the receiver only
// after a successful lock(). The generation lets gatherFired() tell a timer from before a stop.
void CoreFleetReceiver::startGatherTimer(const async::TaskContextPtr& context) {
    std::weak_ptr<CoreFleetReceiver> weak = weak_from_this();
    const Uuid generation = generation_;
    auto timer = [weak, clock = &clock_, gather = gather_, generation]() -> Awaitable<void> {
        // Cut short by stop(): the end is told all the same.
        co_await async::ignoreOutcome(clock->sleep(gather));
        if (auto self = weak.lock())
            co_await self->gatherFired(generation);
    };
    gathering_ = async::spawnTask(strand(), context, timer);
}

Awaitable<void> CoreFleetReceiver::gatherFired(Uuid generation) {
    auto body = [this, generation]() -> Awaitable<void> {
        // Cleared first: while gathering_ is set, no new timer starts and resumeIdleWaiters()
        // returns without waking anyone.
        gathering_.reset();
        if (generation != generation_ || stopped_) {
            resumeIdleWaiters();
            co_return;
        }
        const async::TaskContextPtr context = co_await async::currentContext();
        try {
            pump(context);
        } catch (...) {
            // No caller awaits the timer, so the error ends in the log. The throw skipped the
            // wake-up at the end of pump(), hence the one here.
            pelko_log::logFailure(pelko_log::storage(), "Read gathered session history",
                                  std::current_exception());
            resumeIdleWaiters();
        }
    };
    co_await hop(body);
}

// Issues works until the schedule has none to give, which is where its limits on parallel reads
// take effect. Must run on the strand, and does nothing once stopped.
void CoreFleetReceiver::pump(const async::TaskContextPtr& context) {
    assertOnStrand();
    if (stopped_)
        return;
    std::weak_ptr<CoreFleetReceiver> weak = weak_from_this();
    while (auto work = schedule_.next(timed(context))) {
        auto found = clients_.find(work->target.host);
        if (found == clients_.end()) {
            // A work taken from the schedule has to be settled even if it cannot be read,
            // otherwise it would stay active. It is completed as a failure, and the loop goes on
            // with the other hosts.
            schedule_.complete(*work, std::nullopt, false, timed(context));
            failures_[work->target.host] = std::make_exception_ptr(LocalCoreError::unavailable());
            continue;
        }
        // The task owns copies of the client pointer and the work, so a read in flight does not
        // need the receiver. A page and an error travel in the same variant, giving finish() a
        // single way in.
        auto read = [weak, client = found->second, work = *work,
                     generation = generation_]() -> Awaitable<void> {
            PageResult result;
            try {
                result = co_await fleet::readFleetPage(*client, work);
            } catch (...) {
                result = std::current_exception();
            }
            if (auto self = weak.lock())
                co_await self->finish(work, std::move(result), generation);
        };
        tasks_.add(async::spawnTask(strand(), context, read));
        // The serial marks the read as running for waitUntilIdle(); finishOnStrand() removes it.
        reading_.insert(work->serial());
    }
    // If nothing was issued and no read is running, this is the point where waiters learn that the
    // receiver is idle.
    resumeIdleWaiters();
}

// ---- Finishing pages ----------------------------------------------------------------------------

Awaitable<void> CoreFleetReceiver::finish(CoreFleetSchedule::Work work, PageResult result,
                                          Uuid generation) {
    auto body = [this, &work, &result, generation]() {
        return finishOnStrand(work, std::move(result), generation);
    };
    co_await hop(body);
}

// Settles one read: drops it if stale, otherwise completes its work, updates counters and
// failures, wakes progress waiters, pumps, and reports last.
Awaitable<void> CoreFleetReceiver::finishOnStrand(CoreFleetSchedule::Work work, PageResult result,
                                                  Uuid generation) {
    // Comes before the generation check, so that a dropped result also leaves the set and cannot
    // hold up idle waiters.
    reading_.erase(work.serial());
    logTaskFailures();
    if (generation != generation_ || stopped_) {
        resumeIdleWaiters();
        co_return;
    }
    const async::TaskContextPtr context = co_await async::currentContext();
    const CoreIdentity host = work.target.host;
    // A page that neither retires its work nor moves past where it started cannot complete
    // it: the host announced events it does not serve.
    if (auto* page = std::get_if<CoreFleetPage>(&result);
        page && !page->retired && page->cursor <= work.after) {
        // For a work starting after 40, a page at cursor 40 ends here and one at 41 is accepted.
        // The assignment destroys the page that `page` points to, so the pointer must not be used
        // below.
        result = std::make_exception_ptr(LocalCoreError::wrongResponse());
    }
    std::exception_ptr reported;
    try {
        if (auto* error = std::get_if<std::exception_ptr>(&result)) {
            count(context, CoreWorkCounters::Kind::fleetFailures);
            // No cursor and no retirement tells the schedule that the read failed, which pauses
            // the host until resume().
            schedule_.complete(work, std::nullopt, false, timed(context));
            failures_[host] = *error;
            reported = *error;
            // A failure counts as progress too: offers waiting on a full schedule try again after
            // it.
            resumeProgressWaiters();
            pump(context);
        } else {
            const CoreFleetPage& page = std::get<CoreFleetPage>(result);
            schedule_.complete(work, page.cursor, page.retired, timed(context));
            if (page.retired) {
                ++counters_.retiredIncarnations;
                reported = std::make_exception_ptr(LocalCoreError::host("SessionEnded"));
            }
            if (page.pruned) {
                ++counters_.retentionGaps;
                reported = std::make_exception_ptr(LocalCoreError::host("HistoryPruned"));
            }
            // A pruned page still counts as committed; a retired one does not.
            if (!page.retired) {
                ++counters_.committedPages;
                count(context, CoreWorkCounters::Kind::fleetPages);
            }
            resumeProgressWaiters();
            // A full page suggests that more is waiting, so the next read is issued at once. A
            // smaller one goes through the gather delay, letting several small changes share a
            // pump. A timer already pending is not cancelled by the direct pump.
            if (page.bytes.size() >= CoreFleetPage::fullPage)
                pump(context);
            else
                schedulePump(context);
        }
    } catch (...) {
        // Reached when the schedule refuses the completion or a pump throws; the error is then
        // held against this host like a failed read.
        reported = std::current_exception();
        failures_[host] = reported;
        resumeIdleWaiters();
    }
    // Reported after the tables are up to date, so the callback sees the new state. It is awaited
    // inside the read task, which stop() in turn waits for.
    if (reported)
        co_await report(host, reported);
}

Awaitable<void> CoreFleetReceiver::report(const CoreIdentity& host, std::exception_ptr error) {
    if (onFailure_)
        co_await onFailure_(host, std::move(error));
}

// ---- Hosts, path and head streams ---------------------------------------------------------------

Awaitable<void> CoreFleetReceiver::resume(CoreIdentity host) {
    auto body = [this, host]() -> Awaitable<void> {
        if (stopped_)
            throw LocalCoreError::disconnected();
        // The pause is lifted before pumping, so that the host's waiting works can be issued again
        // by this very pump.
        schedule_.resume(host);
        failures_.erase(host);
        schedulePump(co_await async::currentContext());
    };
    co_await hop(body);
}

Awaitable<void> CoreFleetReceiver::path(CoreNetworkPath path) {
    auto body = [this, path]() -> Awaitable<void> {
        if (stopped_)
            co_return;
        // Expensive and constrained paths are treated alike: either flag makes limited() true.
        schedule_.path(path.available, path.limited());
        schedulePump(co_await async::currentContext());
    };
    co_await hop(body);
}

Awaitable<void> CoreFleetReceiver::headStreamEnded(CoreIdentity host, std::exception_ptr error,
                                                   Uuid generation) {
    auto body = [this, host, &error, generation]() -> Awaitable<void> {
        if (generation != generation_ || stopped_)
            co_return;
        // Removing the host lets the next offer of it start a new stream. The schedule is not
        // told, so unlike a failed page this does not pause the host's reads.
        streaming_.erase(host);
        logTaskFailures();
        failures_[host] = error;
        co_await report(host, error);
    };
    co_await hop(body);
}

// ---- Stopping and waiting -----------------------------------------------------------------------

Awaitable<void> CoreFleetReceiver::stop() {
    // A stop runs whole even when its caller is cancelled: cut short, it would leave page tasks
    // and clients behind a receiver that takes no more work.
    auto self = shared_from_this();
    auto body = [self]() -> Awaitable<void> {
        auto onStrand = [self]() { return self->stopOnStrand(); };
        co_await self->hop(onStrand);
    };
    co_await async::uncancelled(body);
}

Awaitable<void> CoreFleetReceiver::stopOnStrand() {
    // Both are set before the first suspension, so that any coroutine resuming during the stop
    // finds its generation outdated and gives up.
    stopped_ = true;
    generation_ = Uuid::random();
    if (gathering_) {
        gathering_->cancel();
        gathering_.reset();
    }
    tasks_.cancelAll();
    // Offers waiting on a full schedule wake here, go round their loop and end with Cancelled at
    // the generation check.
    resumeProgressWaiters();
    // Iterates over a copy because each disconnect suspends, and a second stop() running meanwhile
    // may clear clients_.
    const auto clients = clients_;
    for (const auto& [host, client] : clients)
        co_await client->disconnect();
    // Every task ends in a cancellation or a result of an older generation.
    co_await tasks_.ended();
    logTaskFailures();
    clients_.clear();
    reading_.clear();
    streaming_.clear();
    // Has to follow the clearing of reading_ and gathering_, since it wakes no one while either is
    // in use.
    resumeIdleWaiters();
}

Awaitable<void> CoreFleetReceiver::waitUntilIdle() {
    auto body = [this]() -> Awaitable<void> {
        // Head streams do not count, so a host being followed can still be idle. Check and
        // registration happen without a suspension between them, so no wake-up falls in the gap.
        if (reading_.empty() && !gathering_)
            co_return;
        auto signal = std::make_shared<Signal>();
        idleWaiters_.push_back(signal);
        co_await signal->wait();
    };
    co_await hop(body);
}

Awaitable<void> CoreFleetReceiver::waitForProgress() {
    auto body = [this]() { return waitForProgressOnStrand(); };
    co_await hop(body);
}

Awaitable<void> CoreFleetReceiver::waitForProgressOnStrand() {
    // The key lets a cancelled waiter remove exactly its own entry. After a normal wake-up there
    // is nothing to remove, as resumeProgressWaiters() has emptied the map.
    const Uuid id = Uuid::random();
    auto signal = std::make_shared<Signal>();
    progressWaiters_[id] = signal;
    std::exception_ptr failure;
    try {
        // Inside the try, so that a caller cancelled before it waits also takes its entry out
        // again.
        co_await async::throwIfCancelled();
        co_await signal->wait();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        progressWaiters_.erase(id);
        std::rethrow_exception(failure);
    }
}

void CoreFleetReceiver::resumeProgressWaiters() {
    // The map is emptied before anyone is resumed; a waiter that registers again then lands in the
    // new map and waits for the next page.
    auto waiters = std::exchange(progressWaiters_, {});
    for (auto& [id, signal] : waiters)
        signal->resume({});
}

void CoreFleetReceiver::logTaskFailures() {
    for (const std::exception_ptr& failure : tasks_.takeFailures())
        pelko_log::logFailure(pelko_log::storage(), "Read gathered session history", failure);
}

void CoreFleetReceiver::resumeIdleWaiters() {
    // The idle test sits here, so callers may invoke this at any point without checking first.
    if (!reading_.empty() || gathering_)
        return;
    auto waiters = std::exchange(idleWaiters_, {});
    for (auto& signal : waiters)
        signal->resume({});
}

// ---- Reading from outside -----------------------------------------------------------------------

Awaitable<json::ExactValue> CoreFleetReceiver::observation() {
    // This and the readers below take a turn on the strand and return copies, so the caller holds
    // a snapshot that later changes do not touch.
    co_return co_await turn([](CoreFleetReceiver& r) { return r.schedule_.observation(); });
}

Awaitable<std::map<CoreIdentity, std::exception_ptr>> CoreFleetReceiver::failures() {
    co_return co_await turn([](CoreFleetReceiver& r) { return r.failures_; });
}

Awaitable<CoreFleetReceiver::Counters> CoreFleetReceiver::counters() {
    co_return co_await turn([](CoreFleetReceiver& r) { return r.counters_; });
}

Awaitable<CoreFleetReceiver::Tables> CoreFleetReceiver::tables() {
    co_return co_await turn([](CoreFleetReceiver& r) {
        return Tables{r.clients_.size(), r.reading_.size(), r.streaming_.size(),
                      r.progressWaiters_.size(), r.gathering_.has_value()};
    });
}

} // namespace pelko
