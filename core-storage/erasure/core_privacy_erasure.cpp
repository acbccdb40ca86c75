/*
 * Runs one erasure of local data as a locked, recorded transaction. Both ways in, a fresh start on
 * an open database and a resumption after an interruption, take the "eraser" locks first and the
 * owner locks second, then return an object that keeps them. The pending deletion in the root
 * gate's state file is what survives a crash, while the locks only last as long as the process.
 * Finishing replaces that record with the erased state and then lets go of the locks, or hands
 * them to a process-wide fence when the cleanup fails.
 */
#include "core-storage/erasure/core_privacy_erasure.h"

#include "core-storage/privacy/core_privacy_layout.h"
#include "core/analytics/product_analytics.h"

#include <algorithm>

namespace pelko::storage {

namespace {

using namespace privacy_layout;

constexpr std::string_view kAnalyticsFile = "analytics.bin";

[[noreturn]] void fail(CorePrivacyErrorCase c) {
    throw CorePrivacyError(c);
}

// "eraser" locks in ascending order of the gates' folders, so two erasures never deadlock.
std::vector<std::unique_ptr<CorePrivacyLease>>
takeCoordinators(std::vector<CorePrivacyGate> gates) {
    std::sort(gates.begin(), gates.end(), [](const auto& a, const auto& b) {
        return standardized(a.directory()) < standardized(b.directory());
    });
    std::vector<std::unique_ptr<CorePrivacyLease>> taken;
    for (const auto& gate : gates) {
        auto directory = gate.openDirectory();
        taken.push_back(gate.takeLock(directory.get(), kEraserLock, true, false));
    }
    return taken;
}

void releaseLeases(std::vector<std::unique_ptr<CorePrivacyLease>>& leases) {
    for (auto& lease : leases)
        lease->release();
}

// The process-wide fence: what it holds stays locked until the process ends.
struct CorePrivacyFailureFence {
    std::mutex mutex;
    std::vector<std::unique_ptr<CorePrivacyLease>> leases;
    std::vector<std::shared_ptr<CoreConversationDatabase>> databases;
};

CorePrivacyFailureFence& fence() {
    // Never destroyed: the locks it holds outlive the exit.
    static CorePrivacyFailureFence* instance = new CorePrivacyFailureFence();
    return *instance;
}

} // namespace

// The lambda captures the parameters by reference, which holds because this coroutine is
// suspended, with its frame alive, until `run` has completed. A failure before the connection
// closes downgrades the lease again, and any failure inside the lambda releases the coordinator
// locks.
boost::asio::awaitable<std::unique_ptr<CorePrivacyErasure>>
CorePrivacyErasure::begin(std::shared_ptr<CoreConversationDatabase> database,
                          CorePrivacyRevision reviewed, Uuid id, std::optional<std::string> scope,
                          bool preserveAnalyticsOptOut, std::function<void()> prepare) {
    if (scope && scope->size() > kMaxScopeBytes)
        fail(CorePrivacyErrorCase::unavailable);
    auto erasure = co_await database->run([&](CoreConversationDatabase& d) {
        CorePrivacyLease& lease = d.database().privacyLease();
        // A store that defers to an authority needs both gates locked; a store without one is its
        // own root and needs just its own.
        std::vector<CorePrivacyGate> gates{lease.gate()};
        if (lease.authority())
            gates.push_back(lease.authority()->gate());
        auto coordinators = takeCoordinators(gates);
        try {
            try {
                // The upgrade comes before the version check: once the lease is exclusive no other
                // owner can commit between the check and the close.
                lease.upgradeForErasure();
                if (d.database().dataVersion() != reviewed)
                    fail(CorePrivacyErrorCase::staleReview);
                if (prepare)
                    prepare();
                // This is the last step that may still fail with the lease downgraded; from here
                // on the connection is gone and a failure can only release the lease.
                d.database().close();
            } catch (...) {
                // The database's owner stays admitted.
                try {
                    lease.downgrade();
                } catch (...) {
                    // The first failure is the one thrown.
                }
                throw;
            }
            const CorePrivacyGate root =
                lease.authority() ? lease.authority()->gate() : lease.gate();
            CorePrivacyGate::State state;
            state.version = 1;
            // The erasure's id is both the new generation and the pending deletion, and `resume`
            // and `finish` compare both fields with it.
            state.generation = id;
            state.deletion = id;
            state.scope = scope;
            state.preserveAnalyticsOptOut = preserveAnalyticsOptOut;
            try {
                root.writeFile(kStateFile, CorePrivacyGate::encodeState(state));
            } catch (...) {
                lease.release(); // the connection is closed already
                throw;
            }
            std::unique_ptr<CorePrivacyErasure> made(new CorePrivacyErasure(id, root));
            made->owners_.push_back(&lease);
            made->coordinators_ = std::move(coordinators);
            return made;
        } catch (...) {
            releaseLeases(coordinators);
            throw;
        }
    });
    // The erasure holds a raw pointer to the lease inside the database, so it must own a share of
    // the database for as long as it lives.
    erasure->keep_ = std::move(database);
    co_return erasure;
}

std::unique_ptr<CorePrivacyErasure>
CorePrivacyErasure::resume(Uuid id, const std::vector<std::filesystem::path>& stores,
                           std::optional<std::string> scope, const CorePrivacyGate& root) {
    // A gate that defers to another cannot hold the deletion record, so it is refused before any
    // lock is taken.
    if (root.authority())
        fail(CorePrivacyErrorCase::unavailable);
    std::vector<CorePrivacyGate> gates{root};
    for (const auto& store : stores)
        gates.push_back(CorePrivacyGate::forStore(store));

    // The object exists before the first lock is taken so that the handler below can release
    // whatever it has gathered up to the failure.
    std::unique_ptr<CorePrivacyErasure> erasure(new CorePrivacyErasure(id, root));
    try {
        erasure->coordinators_ = takeCoordinators(gates);
        for (const auto& gate : gates) {
            auto directory = gate.openDirectory();
            erasure->ownedOwners_.push_back(
                gate.takeLock(directory.get(), kOwnersLock, true, false));
            erasure->owners_.push_back(erasure->ownedOwners_.back().get());
        }
        // The state is read only after all locks are held. The scope must match exactly too, so a
        // missing scope and an empty one count as different.
        const auto state = root.readState();
        if (state.deletion != id || state.generation != id || state.scope != scope) {
            fail(CorePrivacyErrorCase::staleReview);
        }
        const std::string rootPath = standardized(root.directory());
        // Index 0 is the root itself; every store gate after it must name that root as its
        // authority.
        for (std::size_t i = 1; i < gates.size(); ++i) {
            const auto authority = gates[i].authority();
            if (!authority || standardized(authority->directory()) != rootPath) {
                fail(CorePrivacyErrorCase::unavailable);
            }
        }
    } catch (...) {
        erasure->releaseAll();
        throw;
    }
    return erasure;
}

void CorePrivacyErasure::finish(std::optional<std::filesystem::path> analyticsFolder,
                                const std::function<void()>& cleanup) {
    std::lock_guard guard(mutex_);
    if (restartOnly_)
        fail(CorePrivacyErrorCase::restartRequired);
    if (finished_)
        return;
    const auto state = gate_.readState();
    if (state.deletion != id_ || state.generation != id_)
        fail(CorePrivacyErrorCase::changed);

    // An unrecorded choice counts as not required but wanted: the opt-out is written when a folder
    // is given, and its absence is no error.
    const bool required = state.preserveAnalyticsOptOut.value_or(false);
    const bool wanted = state.preserveAnalyticsOptOut.value_or(true);
    if (required && !analyticsFolder)
        fail(CorePrivacyErrorCase::cleanupIncomplete);
    if (wanted && analyticsFolder) {
        const auto folder = CorePrivacyGate::fromDirectory(*analyticsFolder);
        // The opt-out is written before the erased state. If the process dies in between, the
        // deletion is still pending and a resumed `finish` writes it again.
        folder.writeFile(kAnalyticsFile, CoreProductAnalytics::makeSnapshot(false, {}, 0));
    }

    CorePrivacyGate::State erased;
    erased.version = 1;
    erased.generation = id_;
    gate_.writeFile(kStateFile, CorePrivacyGate::encodeState(erased));

    if (cleanup) {
        try {
            cleanup();
        } catch (...) {
            // Setting this first keeps the destructor from releasing locks that are about to move
            // into the fence.
            restartOnly_ = true;
            auto& f = fence();
            std::lock_guard fenced(f.mutex);
            for (auto& lease : ownedOwners_)
                f.leases.push_back(std::move(lease));
            for (auto& lease : coordinators_)
                f.leases.push_back(std::move(lease));
            // The borrowed owner lease lives in the database, so keeping the database alive is
            // what keeps that lock held.
            if (keep_)
                f.databases.push_back(std::move(keep_));
            ownedOwners_.clear();
            coordinators_.clear();
            owners_.clear();
            fail(CorePrivacyErrorCase::restartRequired);
        }
    }
    finished_ = true;
    releaseAll();
}

// Owner locks go before the coordinators, the reverse of how they were taken. The lists are not
// cleared, so after a `finish` the destructor calls `release` on the same leases again.
void CorePrivacyErasure::releaseAll() {
    for (auto* lease : owners_)
        lease->release();
    for (auto& lease : coordinators_)
        lease->release();
}

// Dropping an unfinished erasure frees the locks but leaves the pending deletion on disk, so
// owners stay refused until a `resume` finishes it.
CorePrivacyErasure::~CorePrivacyErasure() {
    if (!restartOnly_)
        releaseAll();
}

} // namespace pelko::storage
