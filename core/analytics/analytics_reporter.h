#pragma once

// Decides whether product analytics are collected, keeps the 32-byte snapshot of that choice in
// a file, marks the running process, and uploads batches with one exporter at a time.
//
//   auto reporter = CoreAnalyticsReporter::make({
//       .path = stateDir / "analytics.bin",
//       .platform = Platform::linux, .environment = Environment::production, .build = 42,
//       .enabledByDefault = CoreAnalyticsReporter::defaultConsent(
//           CoreAnalyticsReporter::processEnvironment(), isRelease),
//       .transport = CoreAnalyticsReporter::upload(relayBase, engine.executor()),
//       .executor = engine.executor()});
//   client.analyticsSink = reporter->sink();
//
// Events live in memory only (at most 32). A batch whose upload fails is not sent again: its
// events reach the service as the dropped count of the next batch.

#include "core/analytics/analytics_contract.h"
#include "core/analytics/analytics_lifecycle.h"
#include "core/analytics/analytics_sink.h"
#include "core/analytics/product_analytics.h"
#include "core/async/clock.h"
#include "core/async/engine.h"
#include "core/async/task.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pelko {

class CoreAnalyticsReporter : public std::enable_shared_from_this<CoreAnalyticsReporter> {
  public:
    // Completes when the batch was delivered, throws otherwise.
    using Transport = std::function<async::Awaitable<void>(Bytes)>;

    struct Options {
        std::filesystem::path path;
        analytics_contract::Platform platform = analytics_contract::Platform::linux;
        analytics_contract::Environment environment = analytics_contract::Environment::production;
        std::uint32_t build = 0;
        bool enabledByDefault = false;
        Transport transport;
        // Where exporters run; a strand is made over it.
        boost::asio::any_io_executor executor;
        // Whose calendar time stamps the events; it outlives the reporter.
        async::Clock* clock = &async::SystemClock::shared();
    };

    // Start-up: reads the snapshot (or starts off when there is none, switching on by default
    // when asked). Throws files::FileError when the file cannot be read and CoreAnalyticsError
    // when it is not acceptable.
    static std::shared_ptr<CoreAnalyticsReporter> make(Options options);
    ~CoreAnalyticsReporter();
    CoreAnalyticsReporter(const CoreAnalyticsReporter&) = delete;
    CoreAnalyticsReporter& operator=(const CoreAnalyticsReporter&) = delete;

    // Variables that are set, by name; a set variable may hold the empty text.
    using Environment = std::map<std::string, std::string>;
    static bool defaultConsent(const Environment& environment, bool isRelease);
    // PELKO_ANALYTICS, CI and DO_NOT_TRACK as this process sees them.
    static Environment processEnvironment();

    // Switches collection on (a new identity) or off (identity and queue wiped); throws when the
    // snapshot cannot be written, and then nothing has changed.
    void setEnabled(bool enabled);
    bool isEnabled();
    std::optional<Bytes> installation();
    std::function<void(bool)> enabledObserver();
    void setEnabledObserver(std::function<void(bool)> observer);

    // Holds the reporter weakly: once it is gone, events are dropped silently.
    CoreAnalyticsSink sink();
    // Never fails; an event the queue refuses costs one dropped count.
    void record(const CoreProductAnalytics::Event& event);

    // True when collection is on and `secondsSince1970` is on or after the day after consent.
    bool isAfterConsentDay(double secondsSince1970);
    // Writes an off snapshot; the running collector stays as it is.
    void persistDisabled();
    // Stops collection in this process without touching the file, then waits for the exporter.
    async::Awaitable<void> forget();
    async::Awaitable<void> waitForExport();

    // The transport to the relay service: POST of the batch to `baseURL` + "/v1/analytics/product"
    // with a 5-second time-out; only 204 counts as delivered.
    static Transport upload(std::string baseURL, boost::asio::any_io_executor executor);

  private:
    explicit CoreAnalyticsReporter(Options options);

    bool consentChange(bool enabled);                            // under lock_
    void writeSnapshot(const Bytes& snapshot);                   // under lock_
    void recordLocked(const CoreProductAnalytics::Event& event); // under lock_
    void startExporterLocked();                                  // under lock_
    async::Awaitable<void> exportPasses(Uuid generation);
    static async::Awaitable<void> exporter(std::weak_ptr<CoreAnalyticsReporter> weak,
                                           Uuid generation);

    std::mutex lock_;
    std::filesystem::path path_;
    CoreAnalyticsLifecycle lifecycle_;
    analytics_contract::Platform platform_;
    analytics_contract::Environment environment_;
    std::uint32_t build_;
    Transport transport_;
    Bytes configuration_;
    std::unique_ptr<CoreProductAnalytics> collector_;
    std::optional<async::TaskHandle<void>> exporting_;
    Uuid generation_;
    std::function<void(bool)> enabledObserver_;
    async::Strand strand_;
    async::Clock* clock_;
};

} // namespace pelko
