#pragma once

// The process-wide registry of best paths, and the connector that reaches a host over one.
// The registry's lock is held only to copy or change its table.

#include "core-client/addressing/connection_profile.h"
#include "core-client/best_path/core_best_path.h"
#include "core-client/frame_connection/core_enrollment_connector.h"
#include "core-client/frame_connection/core_frame_connector.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelko {

class CoreBestPaths {
  public:
    static CoreBestPaths& shared();

    // The profile's link, "|", its credential reference and, for a relay profile, "|" and the
    // address text of the relay host's direct endpoint (empty without one).
    static std::string keyFor(const CoreConnectionProfile& profile);

    void add(std::string key, std::shared_ptr<CoreBestPath> path);
    void remove(const std::string& key);
    std::vector<std::shared_ptr<CoreBestPath>> all() const;

    // The engine's entry point for a change of the network: every best path registered now is
    // handled in turn; later ones are not touched. Never fails.
    async::Awaitable<void> networkChanged();

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<CoreBestPath>> paths_;
};

// Connects through `primary`; the best path answers for how the host is reached. It makes
// full connections only (never status-only, no invitation, the boot clock's sleep), and takes
// part in enrollment by handing it to `primary` unchanged, so enrollment never races paths.
class CoreBestPathConnector final : public CoreEnrollmentConnector {
  public:
    CoreBestPathConnector(std::shared_ptr<CoreEnrollmentConnector> primary,
                          std::shared_ptr<CoreBestPath> path)
        : primary_(std::move(primary)), path_(std::move(path)) {}

    const std::shared_ptr<CoreEnrollmentConnector>& primary() const { return primary_; }
    const std::shared_ptr<CoreBestPath>& path() const { return path_; }

    async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override {
        return primary_->connect();
    }
    std::shared_ptr<CoreCredentialStore> credentials() const override {
        return primary_->credentials();
    }
    std::shared_ptr<CoreFrameConnector>
    enrollmentConnector(const CoreHostProfile& profile,
                        const std::optional<CoreEnrollmentInvitation>& invitation) const override {
        return primary_->enrollmentConnector(profile, invitation);
    }

  private:
    std::shared_ptr<CoreEnrollmentConnector> primary_;
    std::shared_ptr<CoreBestPath> path_;
};

} // namespace pelko
