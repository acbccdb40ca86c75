#pragma once

// The part of a setup screen that shows one host's agents and lets the person pick a project
// folder there: the catalog, the installation last looked at and the pages of one folder, with
// a busy flag and the words of the last failure. Confined to the main executor; the reads run
// on the reader's own actor. A generation counter drops the late outcome of an operation that a
// newer one superseded.
//
//   CoreHostSetupController setup(host);                 // host: a CoreHostSetupReading
//   auto seen = setup.observe([](const auto& state) { render(state); });
//   co_spawn(main, setup.refresh(), detached);

#include "core-client/host_facade/core_host_setup_reading.h"
#include "core/async/observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

class CoreHostSetupController {
  public:
    // A listing grows page by page up to this many entries.
    static constexpr std::size_t kMostDirectories = 4096;

    struct State {
        std::optional<CoreHostCatalog> catalog;
        std::optional<CoreProviderInstallation> installation;
        std::optional<CoreHostDirectoryPage> folder;
        std::vector<CoreHostDirectory> directories;
        bool busy = false;
        std::optional<std::string> error;
    };

    explicit CoreHostSetupController(std::shared_ptr<CoreHostSetupReading> reader)
        : reader_(std::move(reader)) {}

    // Reloads the catalog and the listing of the host's home; supersedes whatever runs.
    async::Awaitable<void> refresh();
    // Loads one installation with its start defaults; only when idle.
    async::Awaitable<void> selectProvider(std::string id);
    // Lists `path` afresh, or with `more` appends the next page of the open folder; only when
    // idle and after a catalog arrived.
    async::Awaitable<void> openFolder(std::string path, bool more);
    // Invalidates the operation in flight.
    void cancel();

    const State& state() const { return state_; }
    [[nodiscard]] async::Subscription observe(std::function<void(const State&)> callback) {
        return observers_.add(std::move(callback));
    }

  private:
    bool current(std::uint64_t token) const { return generation_ == token; }
    void fail(std::uint64_t token, const std::exception_ptr& error);
    // What `read` answers while `token` is still current; nothing when the read failed (its
    // words shown, unless superseded) or a newer operation superseded it meanwhile.
    template <class T>
    async::Awaitable<std::optional<T>> readCurrent(std::uint64_t token,
                                                   std::function<async::Awaitable<T>()> read);
    void setBusy(bool busy);
    void setError(std::optional<std::string> error);
    void changed() { observers_.notify(state_); }

    std::shared_ptr<CoreHostSetupReading> reader_;
    std::uint64_t generation_ = 0;
    State state_;
    async::ObserverList<State> observers_;
};

} // namespace pelko
