/*
 * Drives the setup controller through a reader whose answers the test hands out one at a time, so
 * each state between two reads can be looked at. A controller operation calls TestReader, which
 * notes the call and parks the coroutine on a one-shot slot; answer or refuse then takes the
 * oldest slot and runs the io_context until nothing is ready. Everything runs on the test's own
 * thread, and no step needs a real delay. The tests cover overlap, cancelling, paging up to the
 * limit and listings from another host.
 */
#include "core-client/host_facade/core_error_words.h"
#include "core-client/host_facade/core_host_setup_controller.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/one_shot.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>

namespace pelko {
namespace {

namespace asio = boost::asio;

// The digit is repeated 32 times, so it has to be a hex digit; 'a' and 'b' make two different
// hosts.
CoreIdentity identity(char digit) {
    return CoreIdentity::fromHex(std::string(32, digit));
}

// A reader whose every answer the test gives when it wants to.
class TestReader final : public CoreHostSetupReading {
  public:
    // The last two fields carry meaning for directories alone; the other reads leave them at 0 and
    // empty.
    struct Call {
        std::string op;
        std::string argument;
        std::uint64_t after = 0;
        std::optional<std::string> revision;
    };

    // Each call is noted before the coroutine suspends; the record is built outside the await
    // expression, whose temporaries g++ 12 mishandles.
    async::Awaitable<CoreHostCatalog> catalog() override {
        // The function is no coroutine itself, so the call is noted as soon as it is made, and
        // wait does the suspending.
        calls.push_back(Call{"catalog", "", 0, std::nullopt});
        return wait(catalogs_);
    }
    async::Awaitable<CoreProviderInstallation> provider(std::string id) override {
        calls.push_back(Call{"provider", id, 0, std::nullopt});
        return wait(installations_);
    }
    async::Awaitable<CoreHostDirectoryPage>
    directories(std::string path, std::uint64_t after,
                std::optional<std::string> revision) override {
        calls.push_back(Call{"directories", path, after, revision});
        return wait(pages_);
    }

    // Slots are shared because the queue lets go of one when it is answered, while the waiting
    // coroutine still needs it.
    template <class T> using Pending = std::deque<std::shared_ptr<async::OneShot<T>>>;

    std::vector<Call> calls;
    Pending<CoreHostCatalog> catalogs_;
    Pending<CoreProviderInstallation> installations_;
    Pending<CoreHostDirectoryPage> pages_;

  private:
    // Every read gets a slot of its own, so overlapping reads of one kind queue up and are
    // answered oldest first. The queue is taken by reference and must outlive the start of the
    // coroutine; the callers pass members.
    template <class T> async::Awaitable<T> wait(Pending<T>& pending) {
        auto slot = std::make_shared<async::OneShot<T>>();
        pending.push_back(slot);
        co_return co_await slot->wait();
    }
};

// The home given here is the path a refresh lists next.
CoreHostCatalog catalog(char host = 'a') {
    return {identity(host), "/home/me", {}};
}

// An empty `next` marks the last page. Names start again at d0 on every page, so appended pages
// repeat entries, and the size checks count them all the same.
CoreHostDirectoryPage page(std::size_t entries, std::optional<std::uint64_t> next = std::nullopt,
                           char host = 'a', std::string revision = "r1") {
    CoreHostDirectoryPage out{identity(host), "/home/me", std::move(revision), {}, next};
    for (std::size_t i = 0; i < entries; ++i)
        out.entries.push_back({{}, "d" + std::to_string(i), "/home/me/d" + std::to_string(i)});
    return out;
}

class SetupControllerTest : public testing::Test {
  protected:
    void SetUp() override {
        // The subscription is kept in a member so that notices are counted for the whole test.
        // Subscribing itself gives no notice, which the last test relies on when it expects 0.
        subscription_ = controller_.observe([this](const auto&) { ++notices_; });
    }
    // Operations a test leaves waiting are ended, so no suspended coroutine outlives the test.
    void TearDown() override {
        const auto ended = std::make_exception_ptr(std::runtime_error("test ended"));
        endAll(reader_->catalogs_, ended);
        endAll(reader_->installations_, ended);
        endAll(reader_->pages_, ended);
    }
    template <class T> void endAll(TestReader::Pending<T>& pending, std::exception_ptr error) {
        while (!pending.empty())
            refuse(pending, error);
    }
    // Returns once the operation has ended or waits for a slot, so a test can check the state
    // right after it.
    void start(async::Awaitable<void> operation) {
        asio::co_spawn(io_, std::move(operation), asio::detached);
        settle();
    }
    void settle() {
        // An io_context that ran out of work stays stopped, and poll would then return without
        // running anything; restart clears that.
        io_.restart();
        io_.poll();
    }
    // Hands the value to the oldest waiting read and runs what follows from it, including a next
    // read that the controller starts. A failed ASSERT leaves just this helper, and the test goes
    // on.
    template <class T> void answer(TestReader::Pending<T>& pending, T value) {
        ASSERT_FALSE(pending.empty());
        auto slot = pending.front();
        pending.pop_front();
        slot->resume(std::move(value));
        settle();
    }
    template <class T> void refuse(TestReader::Pending<T>& pending, std::exception_ptr error) {
        ASSERT_FALSE(pending.empty());
        auto slot = pending.front();
        pending.pop_front();
        slot->fail(error);
        settle();
    }
    // A refreshed controller with a first page of `entries` and the given next cursor.
    void refreshed(std::size_t entries, std::optional<std::uint64_t> next) {
        // The order matters: the listing is asked for after the catalog arrives, so pages_ has no
        // slot until the catalog was answered.
        start(controller_.refresh());
        answer(reader_->catalogs_, catalog());
        answer(reader_->pages_, page(entries, next));
        ASSERT_FALSE(state().busy);
    }
    const CoreHostSetupController::State& state() const { return controller_.state(); }

    // Members are destroyed in reverse order, so the subscription goes before the controller, and
    // the io_context goes last. The controller is built from reader_, which therefore has to stand
    // above it.
    asio::io_context io_;
    std::shared_ptr<TestReader> reader_ = std::make_shared<TestReader>();
    CoreHostSetupController controller_{reader_};
    async::Subscription subscription_;
    int notices_ = 0;
};

TEST_F(SetupControllerTest, ARefreshLoadsTheCatalogAndTheHomeListing) {
    start(controller_.refresh());
    EXPECT_TRUE(state().busy);
    answer(reader_->catalogs_, catalog());
    EXPECT_TRUE(state().catalog);
    ASSERT_EQ(reader_->calls.size(), 2u);
    EXPECT_EQ(reader_->calls[1].argument, "/home/me");
    // A fresh listing starts at 0 and names no revision, since there is no open folder to
    // continue.
    EXPECT_EQ(reader_->calls[1].after, 0u);
    EXPECT_FALSE(reader_->calls[1].revision);
    answer(reader_->pages_, page(3, 3));
    EXPECT_FALSE(state().busy);
    EXPECT_EQ(state().directories.size(), 3u);
    EXPECT_EQ(state().folder->next, 3u);
    EXPECT_FALSE(state().error);
}

TEST_F(SetupControllerTest, SelectingOrOpeningDuringARefreshDoesNothing) {
    start(controller_.refresh());
    // Tried twice, once while the catalog is awaited and once while the listing is: the controller
    // stays busy across both reads.
    start(controller_.selectProvider("claude"));
    answer(reader_->catalogs_, catalog());
    start(controller_.openFolder("/home/me/src", false));
    start(controller_.selectProvider("claude"));
    EXPECT_EQ(reader_->calls.size(), 2u) << "only the refresh's two reads";
    EXPECT_FALSE(state().error);
    answer(reader_->pages_, page(1));
    EXPECT_FALSE(state().busy);
}

TEST_F(SetupControllerTest, ALatePageAfterANewerRefreshIsDropped) {
    refreshed(2, std::nullopt);
    start(controller_.openFolder("/home/me/d0", false));
    EXPECT_TRUE(state().busy);
    start(controller_.refresh());
    // The refresh still waits for its catalog, so the one slot in pages_ belongs to the superseded
    // folder read.
    answer(reader_->pages_, page(7)); // the folder's late page
    EXPECT_TRUE(state().busy) << "busy as the refresh set it";
    // The newer refresh had cleared the earlier two entries and the catalog when it began, and the
    // seven late ones must not fill the gap.
    EXPECT_TRUE(state().directories.empty());
    EXPECT_FALSE(state().catalog);
    answer(reader_->catalogs_, catalog());
    answer(reader_->pages_, page(1));
    EXPECT_EQ(state().directories.size(), 1u);
    EXPECT_FALSE(state().busy);
}

TEST_F(SetupControllerTest, CancelEndsBusyAtOnceAndTheLateAnswerChangesNothing) {
    refreshed(0, std::nullopt);
    start(controller_.selectProvider("codex"));
    EXPECT_TRUE(state().busy);
    controller_.cancel();
    EXPECT_FALSE(state().busy);
    CoreProviderInstallation installation;
    installation.id = "codex";
    // The read itself was not stopped by the cancel; its answer arrives under an old generation
    // and is dropped.
    answer(reader_->installations_, installation);
    EXPECT_FALSE(state().installation);
    // A cancelled controller counts as idle, so the same selection can be made again, and this
    // time its failure is shown.
    start(controller_.selectProvider("codex"));
    refuse(reader_->installations_, std::make_exception_ptr(LocalCoreError::wrongResponse()));
    EXPECT_EQ(state().error,
              CoreErrorWords::words(std::make_exception_ptr(LocalCoreError::wrongResponse())));
    EXPECT_FALSE(state().busy);
}

TEST_F(SetupControllerTest, MorePagesAppendUpToTheLimit) {
    // Opening with `more` needs a next page; without one nothing happens.
    refreshed(96, std::nullopt);
    start(controller_.openFolder("/home/me", true));
    // The two calls are the refresh's own; the request for more neither reads nor turns busy.
    EXPECT_EQ(reader_->calls.size(), 2u);
    EXPECT_FALSE(state().busy);

    refreshed(96, 96);
    std::uint64_t next = 96;
    // Reaching the limit exactly is allowed: 96 entries plus 32 pages of 125 make 96 + 4000 =
    // 4096, and the cursor moves along from 96 over 221 to 4096.
    while (state().directories.size() < CoreHostSetupController::kMostDirectories) {
        const std::size_t calls = reader_->calls.size();
        start(controller_.openFolder("/home/me", true));
        ASSERT_EQ(reader_->calls.size(), calls + 1);
        EXPECT_EQ(reader_->calls.back().after, next);
        // The revision of the open listing goes back with each further page.
        EXPECT_EQ(reader_->calls.back().revision, "r1");
        next += 125;
        answer(reader_->pages_, page(125, next));
        ASSERT_FALSE(state().error) << state().directories.size();
    }
    EXPECT_EQ(state().directories.size(), 4096u) << "96 and 32 pages of 125";
    start(controller_.openFolder("/home/me", true));
    // The page beyond the limit is still read, and it is refused when it arrives: 4096 + 1 entries
    // are too many, so neither the entry nor its cursor 4097 is taken over.
    answer(reader_->pages_, page(1, next + 1));
    EXPECT_EQ(state().directories.size(), 4096u);
    EXPECT_EQ(state().folder->next, next) << "the listing stays as it was";
    EXPECT_EQ(state().error, CoreErrorWords::words(std::make_exception_ptr(
                                 LocalCoreError::host("ProjectDirectoryLimit"))));
    EXPECT_FALSE(state().busy);
}

TEST_F(SetupControllerTest, AHomeListingOfAnotherHostIsDroppedWithoutWords) {
    start(controller_.refresh());
    answer(reader_->catalogs_, catalog('a'));
    // The catalog names host 'a' and the page host 'b', so the page is not shown, yet the refresh
    // ends as a quiet success.
    answer(reader_->pages_, page(3, std::nullopt, 'b'));
    EXPECT_TRUE(state().catalog);
    EXPECT_FALSE(state().folder);
    EXPECT_TRUE(state().directories.empty());
    EXPECT_FALSE(state().error);
    EXPECT_FALSE(state().busy);

    // A failed listing keeps the new catalog.
    start(controller_.refresh());
    answer(reader_->catalogs_, catalog('a'));
    refuse(reader_->pages_, std::make_exception_ptr(LocalCoreError::timedOut()));
    EXPECT_TRUE(state().catalog);
    EXPECT_TRUE(state().error);
}

TEST_F(SetupControllerTest, SettingBusyToItsValueWakesNobody) {
    controller_.cancel();
    controller_.cancel();
    EXPECT_EQ(notices_, 0);
    start(controller_.refresh());
    // The count is stored instead of a fixed number, because a refresh may give more than one
    // notice as it starts.
    const int afterStart = notices_;
    EXPECT_GT(afterStart, 0);
    controller_.cancel();
    EXPECT_EQ(notices_, afterStart + 1) << "busy went from true to false";
    controller_.cancel();
    EXPECT_EQ(notices_, afterStart + 1);
}

} // namespace
} // namespace pelko
