#pragma once

// One erasure of local data. From `begin` (or `resume`) until `finish` it holds the "eraser" and
// "owners" locks of every gate involved exclusively, and the root gate records it as a pending
// deletion, so no owner is admitted while it runs and an interrupted erasure refuses every owner
// until it is taken up again and finished.
//
//   auto seen = co_await database->run([](auto& d) { return d.database().dataVersion(); });
//   ... review ...
//   auto erasure = co_await CorePrivacyErasure::begin(database, seen, id, "all", true, prepare);
//   files.remove();
//   erasure->finish(analyticsFolder);
//
// After a restart: CorePrivacyErasure::resume(id, storeFiles, scope, rootGate), then remove and
// finish the same way.

#include "core-storage/privacy/core_privacy_gate.h"
#include "core/base/uuid.h"

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage {

class CorePrivacyErasure {
  public:
    // Starts the erasure on an open database: takes every lock, checks the database against the
    // review, runs `prepare`, closes the connection and writes the pending deletion. On failure
    // nothing is written and the database keeps its shared owner lease (unless only the final
    // write failed: the connection is then closed and its lease released).
    static boost::asio::awaitable<std::unique_ptr<CorePrivacyErasure>>
    begin(std::shared_ptr<CoreConversationDatabase> database, CorePrivacyRevision reviewed, Uuid id,
          std::optional<std::string> scope, bool preserveAnalyticsOptOut,
          std::function<void()> prepare = {});

    // Takes up an erasure that began and did not finish, from the root gate and the store files
    // whose gates defer to it.
    static std::unique_ptr<CorePrivacyErasure>
    resume(Uuid id, const std::vector<std::filesystem::path>& stores,
           std::optional<std::string> scope, const CorePrivacyGate& root);

    // Carries the analytics opt-out over when the erasure asked for it, writes the erased state
    // (the erasure's id becomes the generation) and releases the locks. A failing `cleanup`
    // keeps the locks until the process ends and makes every later call `restartRequired`.
    void finish(std::optional<std::filesystem::path> analyticsFolder = std::nullopt,
                const std::function<void()>& cleanup = {});

    ~CorePrivacyErasure();
    CorePrivacyErasure(const CorePrivacyErasure&) = delete;
    CorePrivacyErasure& operator=(const CorePrivacyErasure&) = delete;

    const Uuid& id() const { return id_; }
    const CorePrivacyGate& gate() const { return gate_; }

  private:
    CorePrivacyErasure(Uuid id, CorePrivacyGate gate) : id_(id), gate_(std::move(gate)) {}
    void releaseAll();

    Uuid id_;
    CorePrivacyGate gate_;
    // Leases held exclusively; the database's own lease is borrowed and kept alive by `keep_`.
    std::vector<CorePrivacyLease*> owners_;
    std::vector<std::unique_ptr<CorePrivacyLease>> ownedOwners_;
    std::vector<std::unique_ptr<CorePrivacyLease>> coordinators_;
    std::shared_ptr<CoreConversationDatabase> keep_;
    std::mutex mutex_;
    bool finished_ = false;
    bool restartOnly_ = false;
};

} // namespace pelko::storage
