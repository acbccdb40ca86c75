/*
 * Exercises the reporter from the saved consent choice to the uploaded batch, including the marker
 * file that reveals an unclean exit. The fixture gives each test its own folder, io_context,
 * virtual clock and fake transport. Recorded events wait in the reporter until the test runs the
 * io_context, usually through drain(); the resulting batch then lands in transport_.batches, where
 * eventsOf and droppedOf read it by byte offset. What a test does before draining therefore
 * decides which events share a batch or are discarded. Two tests replace the fake with an upload
 * that hangs, and one posts to a loopback server.
 */
#include "core/analytics/analytics_error.h"
#include "core/analytics/analytics_lifecycle.h"
#include "core/analytics/analytics_reporter.h"
#include "core/analytics/tests/analytics_test_support.h"
#include "core/async/one_shot.h"
#include "core/base/testing/quiet_fork.h"
#include "core/files/atomic_file.h"
#include "core/http/testing/loopback_http_server.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/analytics.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using namespace analytics_contract;
using analytics_test::modeOf;
using analytics_test::readAll;
using analytics_test::writeFile;

// Takes the place of the upload and keeps each batch it is handed, including those it then fails.
struct FakeTransport {
    std::vector<Bytes> batches;
    bool fail = false;

    CoreAnalyticsReporter::Transport make() {
        // The lambda holds a pointer to this object, so the object must outlive the reporter that
        // uses the transport. `fail` is read on each call, which lets a test switch it between two
        // drains.
        return [this](Bytes batch) -> async::Awaitable<void> {
            batches.push_back(std::move(batch));
            if (fail)
                throw std::runtime_error("relay down");
            co_return;
        };
    }
};

// Event numbers of a batch, in order.
std::vector<int> eventsOf(const Bytes& batch) {
    std::vector<int> out;
    // Records start after the 32-byte header and are 16 bytes each, with the event number first.
    // In a 48-byte batch the loop reads byte 32 and stops; an incomplete record at the end is
    // ignored.
    for (std::size_t i = 32; i + 16 <= batch.size(); i += 16)
        out.push_back(batch[i]);
    return out;
}

std::uint32_t droppedOf(const Bytes& batch) {
    // Big-endian, like the rest of the batch. Each high byte is widened to unsigned before the
    // shift, because a byte of 0x80 or more shifted by 24 would not fit a signed int.
    return (std::uint32_t{batch[28]} << 24) | (std::uint32_t{batch[29]} << 16) |
           (std::uint32_t{batch[30]} << 8) | batch[31];
}

// Fills the fields that these tests do not look at. The value defaults to 1 because the reporter
// refuses appOpened with value 0.
CoreProductAnalytics::Event event(analytics_contract::Event kind, std::uint32_t value = 1) {
    return {kind, Outcome::succeeded, Connection::relay, Provider::codex, 7, 12, value};
}

class AnalyticsReporter : public ::testing::Test {
  protected:
    // Builds a reporter on the fixture's folder, executor and clock. Leaving out the transport
    // selects the fake one.
    std::shared_ptr<CoreAnalyticsReporter> make(bool enabledByDefault,
                                                CoreAnalyticsReporter::Transport transport = {}) {
        CoreAnalyticsReporter::Options options;
        options.path = path_;
        options.platform = Platform::linux;
        options.environment = Environment::staging;
        options.build = 4711;
        options.enabledByDefault = enabledByDefault;
        options.transport = transport ? std::move(transport) : transport_.make();
        options.executor = io_.get_executor();
        options.clock = &clock_;
        return CoreAnalyticsReporter::make(std::move(options));
    }
    void drain() {
        // An io_context that has run out of work stays stopped, and run() would return at once
        // without this restart. It is needed from the second drain of a test onward.
        io_.restart();
        io_.run();
    }

    analytics_test::TemporaryFolder folder_;
    // The "state" folder does not exist yet. Tests that put a file there before the start must
    // create it themselves.
    std::filesystem::path path_ = folder_.path() / "state" / "analytics.bin";
    std::filesystem::path marker_ = folder_.path() / "state" / "analytics.bin.active";
    asio::io_context io_;
    FakeTransport transport_;
    // The wall time is 01:00 on day 20000 since the epoch, which makes the consent day in the
    // snapshot predictable.
    async::VirtualClock clock_{
        async::Clock::TimePoint(std::chrono::hours(1)),
        async::Clock::WallTime(std::chrono::seconds(20000LL * 86400 + 3600))};
};

TEST_F(AnalyticsReporter, FirstStartSwitchesOnByDefault) {
    auto reporter = make(true);
    ASSERT_TRUE(reporter->isEnabled());
    const Bytes snapshot = readAll(path_);
    ASSERT_EQ(snapshot.size(), 32u);
    // Compared by length because the expected bytes contain zeros, at which a string comparison
    // would stop.
    EXPECT_EQ(0, std::memcmp(snapshot.data(), "PPC1\x01\0\0\0", 8));
    EXPECT_EQ(modeOf(path_), 0600u);
    EXPECT_EQ(modeOf(path_.parent_path()), 0700u);
    const auto installation = reporter->installation();
    ASSERT_TRUE(installation.has_value());
    EXPECT_EQ(Bytes(snapshot.begin() + 8, snapshot.begin() + 24), *installation);
    // Consent day 20000 = 0x00004E20.
    EXPECT_EQ(Bytes(snapshot.begin() + 24, snapshot.begin() + 28), (Bytes{0, 0, 0x4E, 0x20}));

    const Bytes marker = readAll(marker_);
    // A marker is 20 bytes long and opens with the process id in big-endian order.
    ASSERT_EQ(marker.size(), 20u);
    EXPECT_EQ(modeOf(marker_), 0600u);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    EXPECT_EQ(Bytes(marker.begin(), marker.begin() + 4),
              (Bytes{std::uint8_t(pid >> 24), std::uint8_t(pid >> 16), std::uint8_t(pid >> 8),
                     std::uint8_t(pid)}));

    drain();
    ASSERT_EQ(transport_.batches.size(), 1u);
    const Bytes& batch = transport_.batches[0];
    // 32 bytes of header and one record of 16.
    ASSERT_EQ(batch.size(), 48u);
    EXPECT_EQ(0, std::memcmp(batch.data(), "PPA1", 4));
    EXPECT_EQ(batch[4], 1);
    EXPECT_EQ(batch[5], 2); // linux
    EXPECT_EQ(batch[6], 2); // staging
    EXPECT_EQ(Bytes(batch.begin() + 8, batch.begin() + 24), *installation);
    // The build 4711 is 0x1267.
    EXPECT_EQ(Bytes(batch.begin() + 24, batch.begin() + 28), (Bytes{0, 0, 0x12, 0x67}));
    // Switching on records event 1 by itself, so it comes first in many of the batches below.
    EXPECT_EQ(eventsOf(batch), (std::vector<int>{1}));
    // The value is the last field of the record, at offsets 12 to 15; the low byte is the last
    // one.
    EXPECT_EQ(batch[32 + 15], 1); // value 1
}

TEST_F(AnalyticsReporter, SavedChoiceWinsOverTheDefault) {
    std::filesystem::create_directories(path_.parent_path());
    writeFile(path_, CoreProductAnalytics::makeSnapshot(false, {}, 0));
    auto reporter = make(true);
    EXPECT_FALSE(reporter->isEnabled());
    // The marker exists while collection is on, so a start with consent off must not leave one.
    EXPECT_FALSE(std::filesystem::exists(marker_));
    reporter->record(event(analytics_contract::Event::appOpened));
    drain();
    EXPECT_TRUE(transport_.batches.empty()); // nothing is sent while consent is off
}

TEST_F(AnalyticsReporter, StartRefusesSnapshotsThatAreNotAcceptable) {
    std::filesystem::create_directories(path_.parent_path());
    // The same bytes are accepted in the test above, so each case below is refused for the one
    // thing it changes.
    const Bytes good = CoreProductAnalytics::makeSnapshot(false, {}, 0);
    Bytes bad_magic = good;
    bad_magic[0] = 'X';
    struct Case {
        const char* name;
        Bytes bytes;
        mode_t mode;
    };
    // The mode must be exactly 0600: 0400 is refused although it grants less. The length must be
    // exactly 32 bytes.
    const Case cases[] = {
        {"mode 0644", good, 0644},
        {"mode 0400", good, 0400},
        {"31 bytes", Bytes(good.begin(), good.end() - 1), 0600},
        {"33 bytes",
         [&] {
             Bytes b = good;
             b.push_back(0);
             return b;
         }(),
         0600},
        {"refused by the queue", bad_magic, 0600},
    };
    for (const auto& c : cases) {
        writeFile(path_, c.bytes, c.mode);
        EXPECT_THROW(make(true), CoreAnalyticsError) << c.name;
        std::filesystem::remove(path_);
    }
    const auto target = folder_.path() / "elsewhere.bin";
    writeFile(target, good);
    // The target itself has acceptable content, which leaves the link as the reason for the
    // refusal.
    std::filesystem::create_symlink(target, path_);
    EXPECT_THROW(make(true), CoreAnalyticsError) << "symbolic link";
    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_);
    EXPECT_THROW(make(true), CoreAnalyticsError) << "folder";
}

TEST_F(AnalyticsReporter, DefaultThatCannotBeSavedLeavesCollectionOff) {
    // The snapshot's folder would have to be made where a file stands.
    writeFile(folder_.path() / "state", {1});
    // A snapshot that cannot be accepted makes the start throw, but a default that cannot be saved
    // does not: the reporter comes up switched off.
    auto reporter = make(true);
    EXPECT_FALSE(reporter->isEnabled());
    drain();
    EXPECT_TRUE(transport_.batches.empty());
}

TEST_F(AnalyticsReporter, SecondSwitchOnChangesNothing) {
    auto reporter = make(true);
    int calls = 0;
    // Set after the start, so the switch made by the default is not counted.
    reporter->setEnabledObserver([&](bool) { ++calls; });
    const auto before = reporter->installation();
    drain();
    reporter->setEnabled(true);
    drain();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(reporter->installation(), before);
    // The one batch is from the start. A repeated switch-on neither sends event 1 again nor
    // replaces the identity.
    EXPECT_EQ(transport_.batches.size(), 1u);
}

TEST_F(AnalyticsReporter, SwitchOffDiscardsQueuedEvents) {
    auto reporter = make(true);
    std::vector<bool> seen;
    reporter->setEnabledObserver([&](bool on) { seen.push_back(on); });
    reporter->record(event(analytics_contract::Event::appOpened));
    reporter->record(event(analytics_contract::Event::sessionViewed));
    // Nothing has been drained yet, so event 1 and the two recorded events are all still waiting
    // here and must vanish.
    reporter->setEnabled(false);
    drain();
    EXPECT_TRUE(transport_.batches.empty());
    EXPECT_FALSE(reporter->installation().has_value());
    EXPECT_EQ(seen, (std::vector<bool>{false}));
    // Byte for byte the snapshot made without an identity and with day 0, so the file keeps
    // neither the earlier installation nor its consent day.
    EXPECT_EQ(readAll(path_), CoreProductAnalytics::makeSnapshot(false, {}, 0));
    EXPECT_FALSE(std::filesystem::exists(marker_));

    // Switching on again makes a new identity.
    reporter->setEnabled(true);
    EXPECT_TRUE(reporter->installation().has_value());
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(AnalyticsReporter, FailedUploadIsCountedOnceAndDoesNotSpin) {
    transport_.fail = true;
    auto reporter = make(true);
    reporter->record(event(analytics_contract::Event::appOpened));
    drain();
    // One attempt for the one batch, then the exporter ends: no retry loop.
    ASSERT_EQ(transport_.batches.size(), 1u);
    // Event 1 and appOpened were both queued before the drain and travel together.
    EXPECT_EQ(transport_.batches[0][4], 2);

    transport_.fail = false;
    // A new event is enough to start exporting again after the failure.
    reporter->record(event(analytics_contract::Event::sessionViewed));
    drain();
    ASSERT_EQ(transport_.batches.size(), 2u);
    // The failed batch's two events arrive as the dropped count of the next one.
    EXPECT_EQ(droppedOf(transport_.batches[1]), 2u);
    EXPECT_EQ(eventsOf(transport_.batches[1]), (std::vector<int>{6}));
}

TEST_F(AnalyticsReporter, UploadsToTheRelayAndOnlyAcceptsNoContent) {
    test_support::LoopbackHTTPServer server;
    server.setStatus(200);
    // The base ends in a slash, yet the expected target below has a single one at its start, so
    // the two must be joined without doubling it.
    auto reporter =
        make(true, CoreAnalyticsReporter::upload(server.base() + "/", io_.get_executor()));
    // Uploads run on real sockets: run the io_context until the exporter has finished.
    analytics_test::run(io_, reporter->waitForExport());
    ASSERT_EQ(server.count(), 1u);
    auto got = server.received();
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/v1/analytics/product");
    EXPECT_EQ(got[0].contentType, "application/octet-stream");
    EXPECT_EQ(got[0].body.size(), 48u);

    server.setStatus(204);
    reporter->record(event(analytics_contract::Event::hostReady));
    analytics_test::run(io_, reporter->waitForExport());
    got = server.received();
    ASSERT_EQ(got.size(), 2u);
    // The first batch held one event. Any answer but 204 would be expected to cost its events,
    // even another success such as 200.
    EXPECT_EQ(droppedOf(got[1].body), 1u); // the answer 200 counted as a failure
    EXPECT_EQ(eventsOf(got[1].body), (std::vector<int>{3}));
}

// A caller waiting for an upload that hangs can still be cancelled, and hears so.
TEST_F(AnalyticsReporter, ACancelledWaitForTheExportIsToldSo) {
    // Shared between the test and the transport, so the test can release the upload after the
    // lambda has been moved into the reporter.
    auto held = std::make_shared<async::OneShot<bool>>();
    auto reporter = make(true, [held](Bytes) -> async::Awaitable<void> { co_await held->wait(); });
    asio::cancellation_signal cancel;
    auto waiting = asio::co_spawn(io_, reporter->waitForExport(),
                                  asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    io_.restart();
    // poll() runs what is ready and returns. run() could block here, since the upload is waiting
    // for an answer that has not been given.
    io_.poll();
    cancel.emit(asio::cancellation_type::all);
    io_.restart();
    io_.poll();
    // A zero timeout checks that the future is already settled, so the get() below cannot block
    // the test.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_THROW(waiting.get(), Cancelled);

    // The export itself goes on and still ends.
    held->resume(true);
    // The cancellation ended one wait, not the export; a second wait finishes once the upload is
    // released.
    analytics_test::run(io_, reporter->waitForExport());
}

TEST_F(AnalyticsReporter, SnapshotChangedBehindTheReporterEndsCollection) {
    auto reporter = make(true);
    // Sends event 1 first, so a second batch could come only from the event recorded after the
    // file was changed.
    drain();
    ASSERT_EQ(transport_.batches.size(), 1u);
    // An erasure leaves an off snapshot in place of ours.
    writeFile(path_, CoreProductAnalytics::makeSnapshot(false, {}, 0));
    reporter->record(event(analytics_contract::Event::appOpened));
    drain();
    // The reporter notices that the file is no longer its own and sends nothing, although its
    // state in memory was still on.
    EXPECT_EQ(transport_.batches.size(), 1u);
    EXPECT_FALSE(reporter->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(marker_));
}

// Returns the id of a process that has ended. The child must also be reaped, because until then
// its id still belongs to an existing process.
pid_t goneProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Builds a marker with the given process id in front; the other 16 bytes are all `fill`, which
// makes it easy to tell from one the reporter wrote.
Bytes markerOf(std::uint32_t pid, std::uint8_t fill) {
    Bytes m(20, fill);
    m[0] = std::uint8_t(pid >> 24);
    m[1] = std::uint8_t(pid >> 16);
    m[2] = std::uint8_t(pid >> 8);
    m[3] = std::uint8_t(pid);
    return m;
}

TEST_F(AnalyticsReporter, MarkerOfAProcessThatIsGoneRecordsUncleanExit) {
    std::filesystem::create_directories(path_.parent_path());
    writeFile(marker_, markerOf(static_cast<std::uint32_t>(goneProcess()), 0xAB));
    auto reporter = make(false);
    reporter->setEnabled(true);
    drain();
    ASSERT_EQ(transport_.batches.size(), 1u);
    // Event 29 reports the unclean exit and is queued ahead of event 1, so finding the old marker
    // comes before the switch-on is recorded.
    EXPECT_EQ(eventsOf(transport_.batches[0]), (std::vector<int>{29, 1}));
    const Bytes marker = readAll(marker_);
    // The fill does not matter, since just the four bytes of the process id are compared.
    const Bytes ours = markerOf(static_cast<std::uint32_t>(::getpid()), 0);
    EXPECT_EQ(Bytes(marker.begin(), marker.begin() + 4), Bytes(ours.begin(), ours.begin() + 4));
}

TEST_F(AnalyticsReporter, MarkerOfALiveProcessIsTakenOverSilently) {
    std::filesystem::create_directories(path_.parent_path());
    // The parent process is alive while the test runs, so its marker is no sign of a crash.
    const Bytes foreign = markerOf(static_cast<std::uint32_t>(::getppid()), 0xCD);
    writeFile(marker_, foreign);
    auto reporter = make(false);
    reporter->setEnabled(true);
    drain();
    ASSERT_EQ(transport_.batches.size(), 1u);
    EXPECT_EQ(eventsOf(transport_.batches[0]), (std::vector<int>{1}));
    EXPECT_NE(readAll(marker_), foreign);
}

TEST(AnalyticsLifecycle, ReleaseLeavesAnotherProcessesMarker) {
    analytics_test::TemporaryFolder folder;
    const auto snapshot = folder.path() / "analytics.bin";
    CoreAnalyticsLifecycle lifecycle(snapshot);
    EXPECT_EQ(lifecycle.path(), folder.path() / "analytics.bin.active");
    EXPECT_FALSE(lifecycle.claim()); // no marker before
    // After a claim the file holds exactly the owner bytes, which is what lets release() tell its
    // own marker from another.
    EXPECT_EQ(readAll(lifecycle.path()), Bytes(lifecycle.owner().begin(), lifecycle.owner().end()));
    lifecycle.release();
    EXPECT_FALSE(std::filesystem::exists(lifecycle.path()));

    const Bytes other = markerOf(1, 0x11);
    writeFile(lifecycle.path(), other);
    // The file now carries other bytes, so release() must leave it alone.
    lifecycle.release();
    EXPECT_EQ(readAll(lifecycle.path()), other);
    // Process 1 is alive, so it hides nothing; a wrong-sized marker counts as none.
    EXPECT_FALSE(lifecycle.claim());
    // One byte short of a marker. Its process id would read as 0, but the length already rules it
    // out, and the claim writes a full 20 bytes over it.
    writeFile(lifecycle.path(), Bytes(19, 0));
    EXPECT_FALSE(lifecycle.claim());
    EXPECT_EQ(readAll(lifecycle.path()).size(), 20u);
}

TEST_F(AnalyticsReporter, ForgetStopsCollectionWithoutTouchingTheFile) {
    auto reporter = make(true);
    std::vector<bool> seen;
    reporter->setEnabledObserver([&](bool on) { seen.push_back(on); });
    const Bytes saved = readAll(path_);
    reporter->record(event(analytics_contract::Event::appOpened));
    // Both event 1 and appOpened are still queued at this point and are thrown away.
    analytics_test::run(io_, reporter->forget());
    drain();
    EXPECT_TRUE(transport_.batches.empty());
    EXPECT_FALSE(reporter->isEnabled());
    EXPECT_EQ(seen, (std::vector<bool>{false}));
    // Here forget() differs from setEnabled(false), which writes an off snapshot: the file still
    // says that collection is on.
    EXPECT_EQ(readAll(path_), saved);
    EXPECT_FALSE(std::filesystem::exists(marker_));
    reporter->record(event(analytics_contract::Event::appOpened));
    drain();
    EXPECT_TRUE(transport_.batches.empty());
}

TEST_F(AnalyticsReporter, ForgetCancelsAnUploadInFlightAndWaitsForIt) {
    // Declared before the reporter, whose transport refers to it, so that it is destroyed after
    // it.
    async::OneShot<bool> answer; // never given: the upload hangs until cancelled
    int uploads = 0;
    auto reporter = make(true, [&](Bytes) -> async::Awaitable<void> {
        ++uploads;
        co_await answer.wait();
    });
    io_.restart();
    // Reaching the upload may take several rounds. The limit makes a missing upload fail the test
    // instead of hanging it.
    for (int i = 0; i < 100 && uploads == 0; ++i)
        io_.poll();
    ASSERT_EQ(uploads, 1);
    // The answer never comes, so this returns only if forget() cancels the upload itself.
    analytics_test::run(io_, reporter->forget());
    EXPECT_FALSE(reporter->isEnabled());
    drain();
    EXPECT_EQ(uploads, 1);
}

TEST_F(AnalyticsReporter, ConsentDayAndPersistDisabled) {
    auto reporter = make(true);
    const double consentStart = 20000.0 * 86400;
    // 86399 seconds in is the last second of day 20000 and still counts as the consent day; one
    // second later day 20001 begins.
    EXPECT_FALSE(reporter->isAfterConsentDay(consentStart + 86399));
    EXPECT_TRUE(reporter->isAfterConsentDay(consentStart + 86400));
    reporter->persistDisabled();
    EXPECT_EQ(readAll(path_), CoreProductAnalytics::makeSnapshot(false, {}, 0));
    EXPECT_TRUE(reporter->isEnabled()); // the running collector stays as it was
}

TEST_F(AnalyticsReporter, SinkDropsEventsOnceTheReporterIsGone) {
    auto reporter = make(true);
    auto sink = reporter->sink();
    sink.emit(event(analytics_contract::Event::appOpened));
    drain();
    ASSERT_EQ(transport_.batches.size(), 1u);
    EXPECT_EQ(eventsOf(transport_.batches[0]), (std::vector<int>{1, 2}));
    reporter.reset();
    // The sink does not keep the reporter alive, and emitting through it afterwards must be
    // harmless.
    sink.emit(event(analytics_contract::Event::appOpened));
    drain();
    EXPECT_EQ(transport_.batches.size(), 1u);
    CoreAnalyticsSink::disabled().emit(event(analytics_contract::Event::appOpened));
}

TEST_F(AnalyticsReporter, RefusedEventCostsOneDroppedCount) {
    auto reporter = make(true);
    reporter->record(event(analytics_contract::Event::appOpened, 0)); // value 0 is refused
    drain();
    ASSERT_EQ(transport_.batches.size(), 1u);
    // The refused event is missing from the batch but shows in its header, and event 1 is still
    // sent.
    EXPECT_EQ(droppedOf(transport_.batches[0]), 1u);
}

// The snapshot and the marker are replaced whole: a write that is cut short (here by a file
// size limit, as a full disk or a power loss would) leaves the previous file intact, so the next
// start still finds the saved choice instead of a short file it must refuse.
TEST_F(AnalyticsReporter, InterruptedWriteKeepsThePreviousSnapshot) {
    auto reporter = make(true);
    drain();
    const Bytes saved = readAll(path_);
    // The child gets its own copy of the reporter, so the size limit and the failed switch-off do
    // not affect the reporter in this process.
    const pid_t child = test_support::forkWhenQuiet();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 16 bytes is less than the 32 of a snapshot, so the write is cut short. With SIGXFSZ
        // ignored it fails with an error instead of killing the child.
        struct rlimit limit {
            16, 16
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code carries the result: 0 for the expected error with collection still on, 1
        // for no error, 2 for an error that left collection off, 3 for any other exception.
        try {
            reporter->setEnabled(false);
            ::_exit(1);
        } catch (const CoreAnalyticsError&) {
            ::_exit(reporter->isEnabled() ? 0 : 2);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit code has a meaning only if the child ended normally, hence the assertion first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(path_), saved);
    // Only the snapshot and the marker are in the folder: no temporary file was left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"analytics.bin", "analytics.bin.active"}));
    reporter.reset();
    // With the default off, being enabled can come only from the snapshot that survived.
    auto restarted = make(false);
    EXPECT_TRUE(restarted->isEnabled());
}

} // namespace
} // namespace pelko
