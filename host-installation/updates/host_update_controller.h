#pragma once

// Tells the owner when a newer host build is published: fetches the signed feed, has it verified
// and turned into this computer's offer, and keeps the outcome as observable state. A dismissed
// build is remembered in user defaults and not shown again. Nothing is downloaded or installed.
//
//   auto controller = HostUpdateController::make({.feedURL = url, .publicKey = key,
//                                                       .carriedBuild = payload.build,
//                                                       .target = HostUpdateFeed::currentTarget()},
//                                                defaults, fetcher);
//   if (controller) co_spawn(main, controller->check(false), detached);   // on the dashboard
//
// Confined to the main executor (async/main_executor.h): call and spawn everything there. The
// fetch is asynchronous, so the main executor stays free while it runs.

#include "core/async/observable.h"
#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/platform/user_defaults.h"
#include "host-installation/updates/host_update_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelko {

class HostUpdateController {
  public:
    static constexpr std::string_view kDismissedBuildKey = "PelkoHostUpdateDismissedBuild";

    enum class Field { state, dismissedBuild };

    // Fetches, verifies and selects; fails with an error whose description is for people.
    using FetchLatest = std::function<async::Awaitable<std::optional<HostUpdateOffer>>()>;
    using RememberDismissed = std::function<void(std::int64_t build)>;
    // The bytes of the document at a URL.
    using Fetch = std::function<async::Awaitable<Bytes>(std::string url)>;

    struct Settings {
        std::string feedURL;
        std::string publicKey; // standard base64 of the 32 raw Ed25519 key bytes
        std::int64_t carriedBuild = 0;
        std::string target;
        std::string teamID = HostUpdateFeed::expectedTeamID();
    };

    HostUpdateController(std::optional<std::int64_t> dismissedBuild, FetchLatest fetchLatest,
                         RememberDismissed rememberDismissed);

    // None when the key is not strict base64 of 32 bytes.
    static std::unique_ptr<HostUpdateController> make(Settings settings,
                                                      platform::UserDefaults defaults, Fetch fetch);

    // One check at a time: a call while one runs returns at once. A user-initiated check ends in
    // `failed` or `upToDate` where an automatic one falls back to `idle`.
    async::Awaitable<void> check(bool userInitiated);
    // The offer to show: the available one unless its build is the dismissed one.
    std::optional<HostUpdateOffer> visibleOffer() const;
    void dismiss(const HostUpdateOffer& offer);

    const HostUpdateState& state() const { return state_; }
    std::optional<std::int64_t> dismissedBuild() const { return dismissedBuild_; }
    // Told once per change of a field.
    [[nodiscard]] async::Subscription observe(std::function<void(const Field&)> callback) {
        return observers_.add(std::move(callback));
    }

  private:
    void setState(HostUpdateState state);
    void setDismissedBuild(std::optional<std::int64_t> build);

    HostUpdateState state_;
    std::optional<std::int64_t> dismissedBuild_;
    FetchLatest fetchLatest_;
    RememberDismissed rememberDismissed_;
    async::ObserverList<Field> observers_;
};

} // namespace pelko
