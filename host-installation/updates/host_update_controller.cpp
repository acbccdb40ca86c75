/*
 * Takes an update check from start to outcome: the state goes to checking, the fetch callback is
 * awaited, and its offer, empty result or exception settles the next state. The factory binds the
 * settings, key and defaults store into two callbacks, so the check logic touches neither network
 * nor disk itself. A dismissal is kept apart from the state, which goes on holding the offer while
 * the visible offer is filtered out.
 */
#include "host-installation/updates/host_update_controller.h"

#include "core/base/error.h"
#include "core/http/relay_http.h"
#include "core/json/json_values.h"
#include "core/platform/strings_table.h"

namespace pelko {
namespace {

constexpr platform::LocalizedText kUnreachable{
    "g.7c2e94b1a05d38f6e4c9", "The update server could not be reached.",
    "HostUpdateController.check failed: the feed's transport failed and gave no reason."};

// The HTTP client shares its error type with the relay, whose descriptions name the relay: an
// update check shows the transport's own description of what went wrong instead.
std::string networkFailureWords(const CoreRelayHTTPError& error) {
    // A cause of zero tests false, so an error with no system reason gets the fixed sentence.
    if (error.cause())
        return error.cause().message();
    return platform::localized(kUnreachable);
}

} // namespace

HostUpdateController::HostUpdateController(std::optional<std::int64_t> dismissedBuild,
                                           FetchLatest fetchLatest,
                                           RememberDismissed rememberDismissed)
    : dismissedBuild_(dismissedBuild), fetchLatest_(std::move(fetchLatest)),
      rememberDismissed_(std::move(rememberDismissed)) {}

std::unique_ptr<HostUpdateController>
HostUpdateController::make(Settings settings, platform::UserDefaults defaults, Fetch fetch) {
    auto key = json::base64Decode(settings.publicKey);
    // A key that decodes to 31 bytes, say, gives no controller at all instead of one whose checks
    // fail.
    if (!key || key->size() != HostUpdateFeed::kPublicKeyBytes)
        return nullptr;

    std::optional<std::int64_t> dismissed;
    try {
        dismissed = defaults.integer(kDismissedBuildKey);
    } catch (const Error&) {
        // An unreadable store counts as no dismissal.
    }

    // Captured by value because the coroutine runs after this function has returned. It reads the
    // captures from the closure the controller holds, so the controller must outlive a running
    // check.
    auto fetchLatest = [settings, publicKey = *key,
                        fetch]() -> async::Awaitable<std::optional<HostUpdateOffer>> {
        const Bytes feed = co_await fetch(settings.feedURL);
        // If this throws, no offer is selected and check turns the error into its outcome.
        const HostUpdateRelease release =
            HostUpdateFeed::verify(feed, publicKey, settings.teamID, false);
        co_return HostUpdateFeed::offer(release, settings.carriedBuild, settings.target);
    };
    auto rememberDismissed = [defaults](std::int64_t build) mutable {
        try {
            defaults.set(kDismissedBuildKey, build);
        } catch (const Error&) {
            // The dismissal still holds for this run.
        }
    };
    return std::make_unique<HostUpdateController>(dismissed, std::move(fetchLatest),
                                                  std::move(rememberDismissed));
}

async::Awaitable<void> HostUpdateController::check(bool userInitiated) {
    if (state_.isChecking())
        co_return;
    // Set before the fetch can suspend, so a second call made meanwhile stops at the guard above.
    setState(HostUpdateState::checking());
    std::optional<HostUpdateOffer> offer;
    std::optional<std::string> failure;
    try {
        offer = co_await fetchLatest_();
    } catch (const Cancelled&) {
        // Without this step the state would stay at checking and the guard would turn away later
        // checks.
        setState(HostUpdateState::idle());
        throw;
    } catch (const CoreRelayHTTPError& error) {
        failure = networkFailureWords(error);
    } catch (const Error& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        setState(userInitiated ? HostUpdateState::failed(*failure) : HostUpdateState::idle());
        co_return;
    }
    if (!offer) {
        setState(userInitiated ? HostUpdateState::upToDate() : HostUpdateState::idle());
        co_return;
    }
    // Asking again shows a dismissed build for the rest of this run; the stored value stays.
    if (userInitiated && dismissedBuild_ == offer->build)
        setDismissedBuild(std::nullopt);
    // Comes after the dismissal is cleared, so an observer told of this state already finds the
    // offer visible.
    setState(HostUpdateState::available(std::move(*offer)));
}

std::optional<HostUpdateOffer> HostUpdateController::visibleOffer() const {
    const HostUpdateOffer* offer = state_.offer();
    // An empty dismissedBuild_ equals no build, so without a dismissal nothing is hidden.
    if (!offer || dismissedBuild_ == offer->build)
        return std::nullopt;
    return *offer;
}

void HostUpdateController::dismiss(const HostUpdateOffer& offer) {
    setDismissedBuild(offer.build);
    // Runs even when the build was already dismissed: dismissing 42 twice notifies observers once
    // but stores twice.
    rememberDismissed_(offer.build);
}

void HostUpdateController::setState(HostUpdateState state) {
    if (state == state_)
        return;
    // Assigned before notifying, because observers receive just the field's name and read the new
    // value back from the controller.
    state_ = std::move(state);
    observers_.notify(Field::state);
}

void HostUpdateController::setDismissedBuild(std::optional<std::int64_t> build) {
    if (build == dismissedBuild_)
        return;
    dismissedBuild_ = build;
    observers_.notify(Field::dismissedBuild);
}

} // namespace pelko
