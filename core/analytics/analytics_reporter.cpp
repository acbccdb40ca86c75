#include "core/analytics/analytics_reporter.h"

#include "core/analytics/analytics_error.h"
#include "core/analytics/analytics_files.h"
#include "core/async/cancellation.h"
#include "core/files/atomic_file.h"
#include "core/files/directory_checks.h"
#include "core/http/relay_http.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

namespace asio = boost::asio;
using namespace analytics_contract;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

CoreProductAnalytics::Event markerEvent(analytics_contract::Event kind) {
    return {kind, Outcome::observed, Connection::unknown, Provider::unknown, 0, 0, 1};
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Start-up accepts only a regular 0600 file of this user with exactly 32 bytes: any other file is
// the analytics error, while a file that cannot be opened or read stays the file error it is.
Bytes readStartSnapshot(const std::filesystem::path& path) {
    constexpr std::size_t size = analytics_contract::snapshotBytes;
    Bytes bytes;
    try {
        bytes = files::readChecked(path, files::ReadCheck{.limit = size, .exactMode = 0600});
    } catch (const files::FileError& error) {
        if (error.errorCase() == files::FileErrorCase::io ||
            error.errorCase() == files::FileErrorCase::readFailed)
            throw;
        throw CoreAnalyticsError();
    }
    if (bytes.size() != size)
        throw CoreAnalyticsError();
    return bytes;
}

bool existsAt(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        return true;
    // A missing folder on the way means there is no file either.
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    throw files::FileError(files::FileErrorCase::io, path, errno);
}

} // namespace

bool CoreAnalyticsReporter::defaultConsent(const Environment& environment, bool isRelease) {
    if (!isRelease)
        return false;
    if (auto it = environment.find("PELKO_ANALYTICS");
        it != environment.end() && lowered(it->second) == "off") {
        return false;
    }
    if (environment.contains("CI"))
        return false;
    if (auto it = environment.find("DO_NOT_TRACK");
        it != environment.end() && !it->second.empty() && it->second != "0") {
        return false;
    }
    return true;
}

CoreAnalyticsReporter::Environment CoreAnalyticsReporter::processEnvironment() {
    Environment out;
    for (const char* name : {"PELKO_ANALYTICS", "CI", "DO_NOT_TRACK"}) {
        if (const char* value = std::getenv(name))
            out.emplace(name, value);
    }
    return out;
}

CoreAnalyticsReporter::CoreAnalyticsReporter(Options options)
    : path_(options.path), lifecycle_(options.path), platform_(options.platform),
      environment_(options.environment), build_(options.build),
      transport_(std::move(options.transport)), generation_(Uuid::random()),
      strand_(async::makeStrand(options.executor)), clock_(options.clock) {}

std::shared_ptr<CoreAnalyticsReporter> CoreAnalyticsReporter::make(Options options) {
    const bool enabledByDefault = options.enabledByDefault;
    std::shared_ptr<CoreAnalyticsReporter> reporter(new CoreAnalyticsReporter(std::move(options)));
    const bool existed = existsAt(reporter->path_);
    reporter->configuration_ = existed ? readStartSnapshot(reporter->path_)
                                       : CoreProductAnalytics::makeSnapshot(false, {}, 0);
    reporter->collector_ = std::make_unique<CoreProductAnalytics>(reporter->configuration_);
    if (!existed && enabledByDefault) {
        // A default that cannot be saved leaves collection off; start-up still succeeds.
        try {
            reporter->setEnabled(true);
        } catch (...) {
            // The default could not be saved: collection stays off, as the comment above says.
        }
    }
    return reporter;
}

CoreAnalyticsReporter::~CoreAnalyticsReporter() {
    if (exporting_)
        exporting_->cancel();
    if (collector_)
        collector_->clear();
}

void CoreAnalyticsReporter::setEnabled(bool enabled) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = consentChange(enabled);
    }
    if (!changed)
        return;
    std::function<void(bool)> observer;
    {
        std::lock_guard guard(lock_);
        observer = enabledObserver_;
    }
    if (observer)
        observer(enabled);
    std::lock_guard guard(lock_);
    bool on = false;
    try {
        on = enabled && collector_->status().enabled;
    } catch (...) {
        // Analytics never fails the app: a queue that cannot be read counts as off.
    }
    if (on) {
        if (lifecycle_.claim())
            recordLocked(markerEvent(Event::uncleanExit));
    } else {
        lifecycle_.release();
    }
    if (enabled)
        recordLocked(markerEvent(Event::collectionEnabled));
}

bool CoreAnalyticsReporter::consentChange(bool enabled) {
    std::optional<CoreProductAnalytics::Status> status;
    try {
        status = collector_->status();
    } catch (...) {
        // An unreadable queue has no status; the change is then judged on `enabled` alone.
    }
    if (!status && !enabled)
        return false;
    if (status && status->enabled == enabled)
        return false;

    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(clock_->wallNow().time_since_epoch())
            .count();
    const auto day = static_cast<std::uint32_t>(seconds / kSecondsPerDay);
    const auto identity = Uuid::random();
    Bytes snapshot = CoreProductAnalytics::makeSnapshot(
        enabled, ByteView(identity.octets().data(), identity.octets().size()), day);
    auto fresh = std::make_unique<CoreProductAnalytics>(snapshot);
    writeSnapshot(snapshot);

    if (exporting_) {
        exporting_->cancel();
        exporting_.reset();
    }
    generation_ = Uuid::random();
    collector_->clear();
    collector_ = std::move(fresh);
    configuration_ = std::move(snapshot);
    return true;
}

void CoreAnalyticsReporter::writeSnapshot(const Bytes& snapshot) {
    files::createDirectories(path_.parent_path(), 0700);
    try {
        files::writeAtomically(path_, snapshot, 0600);
    } catch (const files::FileError&) {
        throw CoreAnalyticsError();
    }
}

bool CoreAnalyticsReporter::isEnabled() {
    std::lock_guard guard(lock_);
    try {
        return collector_->status().enabled;
    } catch (...) {
        return false; // a queue that cannot be read collects nothing
    }
}

std::optional<Bytes> CoreAnalyticsReporter::installation() {
    std::lock_guard guard(lock_);
    return collector_->installation();
}

std::function<void(bool)> CoreAnalyticsReporter::enabledObserver() {
    std::lock_guard guard(lock_);
    return enabledObserver_;
}

void CoreAnalyticsReporter::setEnabledObserver(std::function<void(bool)> observer) {
    std::lock_guard guard(lock_);
    enabledObserver_ = std::move(observer);
}

CoreAnalyticsSink CoreAnalyticsReporter::sink() {
    std::weak_ptr<CoreAnalyticsReporter> weak = weak_from_this();
    return {[weak](const CoreProductAnalytics::Event& event) {
        if (auto reporter = weak.lock())
            reporter->record(event);
    }};
}

void CoreAnalyticsReporter::record(const CoreProductAnalytics::Event& event) {
    std::lock_guard guard(lock_);
    recordLocked(event);
}

void CoreAnalyticsReporter::recordLocked(const CoreProductAnalytics::Event& event) {
    try {
        if (!collector_->status().enabled)
            return;
    } catch (...) {
        return; // recording never fails its caller; an unreadable queue records nothing
    }
    try {
        collector_->record(event);
    } catch (...) {
        collector_->countDropped(1);
        return;
    }
    if (!exporting_)
        startExporterLocked();
}

void CoreAnalyticsReporter::startExporterLocked() {
    // A recorded event starts the exporter; it carries no caller's context.
    exporting_ = async::spawnTask(
        strand_, async::emptyContext(),
        [weak = weak_from_this(), generation = generation_] { return exporter(weak, generation); });
}

async::Awaitable<void> CoreAnalyticsReporter::exporter(std::weak_ptr<CoreAnalyticsReporter> weak,
                                                       Uuid generation) {
    // Never run inline in the recording call, which holds the reporter's lock.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    auto reporter = weak.lock();
    if (!reporter)
        co_return;
    co_await reporter->exportPasses(generation);
}

async::Awaitable<void> CoreAnalyticsReporter::exportPasses(Uuid generation) {
    auto cancellation = co_await asio::this_coro::cancellation_state;
    while (true) {
        Bytes batch;
        Bytes expected;
        {
            std::lock_guard guard(lock_);
            if (cancellation.cancelled() != asio::cancellation_type::none) {
                if (generation_ == generation)
                    exporting_.reset();
                co_return;
            }
            if (generation_ != generation)
                co_return;
            try {
                batch = collector_->takeBatch(platform_, environment_, build_);
            } catch (...) {
                // The exporter is a detached task: a refused batch ends it, and the next
                // recorded event starts another.
                exporting_.reset();
                co_return;
            }
            if (batch.empty()) {
                exporting_.reset();
                co_return;
            }
            expected = configuration_;
        }
        // A snapshot rewritten behind us (an erasure, another process) ends collection here.
        const auto onDisk =
            analytics_files::readPrivateExact(path_, analytics_contract::snapshotBytes);
        if (!onDisk || *onDisk != expected) {
            std::lock_guard guard(lock_);
            if (generation_ == generation) {
                collector_->clear();
                exporting_.reset();
                lifecycle_.release();
            }
            co_return;
        }
        bool failed = false;
        try {
            co_await transport_(batch);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            std::lock_guard guard(lock_);
            if (generation_ == generation)
                collector_->countDropped(batch[4]);
        }
    }
}

bool CoreAnalyticsReporter::isAfterConsentDay(double secondsSince1970) {
    std::lock_guard guard(lock_);
    try {
        const auto status = collector_->status();
        if (!status.enabled)
            return false;
        const double start = static_cast<double>(status.consentDay) * kSecondsPerDay +
                             static_cast<double>(kSecondsPerDay);
        return secondsSince1970 >= start;
    } catch (...) {
        return false; // a queue that cannot be read has no consent day
    }
}

void CoreAnalyticsReporter::persistDisabled() {
    std::lock_guard guard(lock_);
    writeSnapshot(CoreProductAnalytics::makeSnapshot(false, {}, 0));
}

async::Awaitable<void> CoreAnalyticsReporter::forget() {
    std::optional<async::TaskHandle<void>> running;
    std::function<void(bool)> observer;
    {
        std::lock_guard guard(lock_);
        lifecycle_.release();
        if (exporting_) {
            exporting_->cancel();
            running = std::move(exporting_);
            exporting_.reset();
        }
        generation_ = Uuid::random();
        collector_->clear();
        configuration_.clear();
        observer = enabledObserver_;
    }
    if (observer)
        observer(false);
    if (running) {
        // The exporter was cancelled just above; its ending is all this waits for.
        co_await running->ended();
    }
}

async::Awaitable<void> CoreAnalyticsReporter::waitForExport() {
    std::optional<async::TaskHandle<void>> running;
    {
        std::lock_guard guard(lock_);
        running = exporting_;
    }
    if (!running)
        co_return;
    // The exporter keeps its own failures as dropped events and ends with an error only
    // when a stop cancels it; a cancelled waiter is still told so.
    co_await running->ended();
    // Read directly: a further awaitable would end in Asio's own aborted error instead.
    if (async::cancellationRequested(co_await asio::this_coro::cancellation_state))
        throw Cancelled();
}

CoreAnalyticsReporter::Transport CoreAnalyticsReporter::upload(std::string baseURL,
                                                               asio::any_io_executor executor) {
    while (!baseURL.empty() && baseURL.back() == '/')
        baseURL.pop_back();
    return [baseURL, executor](Bytes batch) -> async::Awaitable<void> {
        // A fresh client per upload keeps nothing between batches.
        CoreRelayHTTP client(executor);
        CoreRelayHTTPRequest request;
        request.method = "POST";
        request.url = baseURL + "/v1/analytics/product";
        request.body = std::move(batch);
        request.timeout = std::chrono::seconds(5);
        request.headers.emplace_back("Content-Type", "application/octet-stream");
        std::exception_ptr failure;
        int status = 0;
        try {
            status = (co_await client.request(std::move(request), 1024)).status;
        } catch (...) {
            failure = std::current_exception();
        }
        client.close();
        if (failure)
            std::rethrow_exception(failure);
        if (status != 204)
            throw CoreAnalyticsError();
    };
}

} // namespace pelko
