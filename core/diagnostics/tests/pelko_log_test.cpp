/*
 * Checks that failures are worded and levelled by kind and code, that each logger carries its own
 * category, and that elapsed time is cut to whole milliseconds. The wording test compares strings
 * from failureDescription() directly, while the level test captures what logFailure() writes in an
 * in-memory sink and inspects the records. Some errors carry a recognisable text, so an exact
 * comparison would fail if it leaked into the output.
 */
#include "core/base/error.h"
#include "core/diagnostics/pelko_log.h"
#include "core/diagnostics/pelko_performance.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <system_error>

namespace pelko {
namespace {

// An Error with a chosen domain and code. The domain is held as a view, so its characters must
// outlive the exception; string literals and the constexpr domain constants do.
struct DomainError final : Error {
    DomainError(std::string_view domain, int code) : domain_(domain), code_(code) {}
    std::string description() const override { return "secret user text"; }
    std::string_view domain() const override { return domain_; }
    int code() const override { return code_; }
    std::string_view domain_;
    int code_;
};

TEST(pelko_log, FailureWords) {
    // An exception_ptr lets unrelated exception types share one table and keeps each exception
    // alive as long as its row.
    struct Case {
        std::exception_ptr error;
        const char* words;
    };
    // The two rows with 28 show that standard and Boost codes end in the same words. The
    // filesystem row holds a generic-category code, so only its exception type makes it a storage
    // error.
    const Case cases[] = {
        {std::make_exception_ptr(Cancelled{}), "cancelled"},
        {std::make_exception_ptr(std::system_error(28, std::generic_category())),
         "system I/O error (28)"},
        {std::make_exception_ptr(boost::system::system_error(
             boost::system::error_code(28, boost::system::system_category()))),
         "system I/O error (28)"},
        {std::make_exception_ptr(std::filesystem::filesystem_error(
             "x", std::make_error_code(std::errc::permission_denied))),
         "system storage error (13)"},
        {std::make_exception_ptr(boost::system::system_error(boost::asio::error::host_not_found)),
         "network error (1)"},
        {std::make_exception_ptr(DomainError(pelko_log::kNetworkErrorDomain, -1001)),
         "network error (-1001)"},
        // Only the task's own cancellation is worded "cancelled"; a cancelled load is a network
        // error (it is still logged as a cancellation, below).
        {std::make_exception_ptr(
             DomainError(pelko_log::kNetworkErrorDomain, pelko_log::kNetworkCancelledCode)),
         "network error (-999)"},
        {std::make_exception_ptr(DomainError(pelko_log::kPosixErrorDomain, 5)),
         "system I/O error (5)"},
        {std::make_exception_ptr(DomainError(pelko_log::kSystemStorageErrorDomain, 640)),
         "system storage error (640)"},
        {std::make_exception_ptr(DomainError("pelko.database", 3)), "operation failed"},
        {std::make_exception_ptr(std::runtime_error("secret")), "operation failed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pelko_log::failureDescription(c.error), c.words);
}

TEST(pelko_log, FailureLoggerLevelsAndMessages) {
    auto sink = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink scoped(sink);
    pelko_log::logFailure(pelko_log::storage(), "open",
                          std::make_exception_ptr(std::system_error(28, std::generic_category())));
    // The same error that the table above words as "network error (-999)" is logged as a
    // cancellation at debug, so the sink has to accept that level.
    pelko_log::logFailure(pelko_log::host(), "send",
                          std::make_exception_ptr(DomainError(pelko_log::kNetworkErrorDomain,
                                                              pelko_log::kNetworkCancelledCode)));
    pelko_log::logFailure(pelko_log::host(), "read",
                          std::make_exception_ptr(DomainError("pelko.database", 3)));
    auto records = sink->records();
    // ASSERT stops the test here, since with fewer records the indexing below would run past the
    // end.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, platform::LogLevel::error);
    EXPECT_EQ(records[0].category, "storage");
    EXPECT_EQ(records[0].subsystem, "ai.vornhale.pelko");
    EXPECT_EQ(records[0].format, "%{public}s failed: %{public}s");
    EXPECT_EQ(records[0].message, "open failed: system I/O error (28)");
    EXPECT_EQ(records[1].level, platform::LogLevel::debug);
    EXPECT_EQ(records[1].format, "%{public}s cancelled");
    EXPECT_EQ(records[1].message, "send cancelled");
    EXPECT_EQ(records[2].message, "read failed: operation failed"); // never the error's own text

    // With a sink that takes only errors, the debug level is disabled and logFailure() returns
    // before writing. This sink is installed while the first is still in scope.
    auto quiet = std::make_shared<platform::MemoryLogSink>(platform::LogLevel::error);
    platform::ScopedLogSink scopedQuiet(quiet);
    pelko_log::logFailure(pelko_log::host(), "send", std::make_exception_ptr(Cancelled{}));
    EXPECT_TRUE(quiet->records().empty());
}

TEST(pelko_log, CategoriesAndSignposter) {
    // Paired by index with the categories below, so both lists must keep the same order and
    // length; the loop takes its bound from this one.
    const platform::Logger* loggers[] = {
        &pelko_log::relay(),        &pelko_log::sync(),      &pelko_log::host(),
        &pelko_log::conversation(), &pelko_log::storage(),   &pelko_log::voice(),
        &pelko_log::voiceTrace(),   &pelko_log::voiceCore(), &pelko_log::push(),
        &pelko_log::pairing(),      &pelko_log::lifecycle(), &pelko_log::attachments(),
        &pelko_log::billing(),      &pelko_log::ui()};
    const char* categories[] = {
        "relay",      "sync", "host",    "conversation", "storage",     "voice",   "voice.trace",
        "voice.core", "push", "pairing", "lifecycle",    "attachments", "billing", "ui"};
    for (std::size_t i = 0; i < std::size(loggers); ++i) {
        EXPECT_EQ(loggers[i]->category(), categories[i]);
        EXPECT_EQ(loggers[i]->subsystem(), "ai.vornhale.pelko");
    }
    // Equal addresses show that the accessor hands out one static logger and not a new one per
    // call.
    EXPECT_EQ(&pelko_log::relay(), &pelko_log::relay());
    EXPECT_EQ(pelko_performance::signposter().category(), "performance");
}

TEST(pelko_performance, ElapsedMillisecondsRoundTowardZero) {
    using std::chrono::nanoseconds;
    // 1,999,999 / 1,000,000 is 1.999999, which is cut to 1; rounding to nearest would give 2.
    EXPECT_EQ(pelko_performance::elapsedMilliseconds(nanoseconds(0), nanoseconds(1'999'999)), 1);
    EXPECT_EQ(pelko_performance::elapsedMilliseconds(nanoseconds(5), nanoseconds(5)), 0);
    // 3,000,000,000 ns is more than a signed 32-bit integer holds, so this needs wide arithmetic.
    EXPECT_EQ(pelko_performance::elapsedMilliseconds(nanoseconds(0), nanoseconds(3'000'000'000)),
              3000);
    // The overload reads the clock after its argument was taken, so only a lower bound can be
    // checked; the exact value depends on scheduling.
    EXPECT_GE(pelko_performance::elapsedMilliseconds(pelko_performance::continuousNow()), 0);
}

} // namespace
} // namespace pelko
