/*
 * Drives a CoreProjectController through listing, preview and search while the test decides when
 * each read is answered and with what. A controller call reaches TestReader, which notes its
 * arguments and suspends the coroutine on a one-shot slot; the fixture's answer or refuse takes
 * the oldest slot, completes it and polls the io_context until nothing more is ready. Everything
 * runs on the test's own thread, so the order of start, answer and refuse calls is exactly the
 * order of events the controller sees. Superseded work is tested by starting a second operation
 * before the first one's slot is answered. An observer counts notifications, so tests can also
 * tell that nothing was announced.
 */
#include "core-client/host_facade/core_error_words.h"
#include "core-client/project_browser/core_project_controller.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/one_shot.h"
#include "core/platform/strings_table.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace pelko {
namespace {

namespace asio = boost::asio;
namespace texts = project_browser_texts;
using Kind = CoreProjectEntry::Kind;
using Match = CoreProjectController::Match;

// Only the middle identity varies, so sessionTarget('d') differs from the default in its session
// alone. Each identity is one hex digit repeated 32 times.
CoreSessionTarget sessionTarget(char session = 'b') {
    return CoreSessionTarget{CoreIdentity::fromHex(std::string(32, 'a')),
                             CoreIdentity::fromHex(std::string(32, session)),
                             CoreIdentity::fromHex(std::string(32, 'c'))};
}

// A reader whose every answer the test gives when it wants to, noting each call as it comes.
class TestReader final : public CoreProjectReading {
  public:
    struct Call {
        std::string op;
        std::string path;
        std::uint64_t at = 0; // after or offset
        std::optional<std::string> revision;
        std::optional<CoreProjectSearch> search;
    };

    const CoreSessionTarget& target() const override { return target_; }
    async::Awaitable<CoreProjectPage> list(std::string path, std::uint64_t after,
                                           std::optional<std::string> revision,
                                           std::optional<CoreProjectSearch> search) override {
        // list and read are plain functions that return the coroutine made by wait, so the call is
        // noted as soon as it is made, before the answer is awaited.
        calls.push_back(Call{"list", path, after, revision, search});
        return wait(pages);
    }
    async::Awaitable<CoreProjectPreview> read(std::string path, std::uint64_t offset,
                                              std::optional<std::string> revision) override {
        calls.push_back(Call{"read", path, offset, revision, std::nullopt});
        return wait(windows);
    }

    // Slots wait oldest first. Each is shared because the suspended read and the helper completing
    // it both need it after it has left the queue.
    template <class T> using Pending = std::deque<std::shared_ptr<async::OneShot<T>>>;
    std::vector<Call> calls;
    Pending<CoreProjectPage> pages;
    Pending<CoreProjectPreview> windows;

  private:
    // Every read gets a slot of its own, so a superseded read and the one that replaced it can be
    // pending together and be answered separately.
    template <class T> async::Awaitable<T> wait(Pending<T>& pending) {
        auto slot = std::make_shared<async::OneShot<T>>();
        pending.push_back(slot);
        co_return co_await slot->wait();
    }
    CoreSessionTarget target_ = sessionTarget();
};

// A page of `path` with `count` files named from `first`, the given cursor and revision "r1".
CoreProjectPage page(std::string path, std::size_t count, std::optional<std::uint64_t> next,
                     std::size_t first = 0) {
    // Names run on from `first`: page("", 2, std::nullopt, 3) holds f3 and f4. Passing the number
    // of entries already listed as `first` gives a following page that repeats no name.
    CoreProjectPage out;
    out.target = sessionTarget();
    out.path = std::move(path);
    out.revision = "r1";
    for (std::size_t i = first; i < first + count; ++i)
        out.entries.push_back({"f" + std::to_string(i), Kind::file});
    out.next = next;
    return out;
}

// A search page of `path` with its matches, descended directories and cursor.
CoreProjectPage found(std::string path, std::vector<std::string> matched,
                      std::vector<std::string> descend, std::optional<std::uint64_t> next,
                      CoreProjectBindings::Progress progress, bool partial = false) {
    // A search page carries no entries, only matches and directories to descend. Its query is
    // fixed to "m", the query the tests here search for, and `progress` is what the walk hands
    // back with its next request.
    CoreProjectPage out = page(std::move(path), 0, next);
    out.matched = std::move(matched);
    out.descend = std::move(descend);
    out.search = CoreProjectSearch{"m", progress};
    out.partial = partial;
    return out;
}

CoreProjectPreview window(std::string path, std::uint64_t offset, std::optional<std::uint64_t> next,
                          std::string revision = "r1") {
    return {sessionTarget(), std::move(path), std::move(revision), 10'000, offset, next,
            false,           "text"};
}

std::string wrongResponseWords() {
    // Failures are compared by their words, since two exception_ptr values are equal only when
    // they refer to the same exception object.
    return CoreErrorWords::words(std::make_exception_ptr(LocalCoreError::wrongResponse()));
}

// No operation advances on its own: the loop runs only inside settle. The members are destroyed in
// reverse order, so the subscription ends before the controller it observes and the io_context
// goes last.
class ProjectControllerTest : public testing::Test {
  protected:
    void SetUp() override {
        // Counts every callback, whichever field caused it. Tests compare the count before and
        // after a step, or reset it to 0 first.
        subscription_ = controller_.observe([this](const auto&) { ++notices_; });
    }
    // Reads a test leaves waiting are ended, so no suspended coroutine outlives the test.
    void TearDown() override {
        // Each refuse removes one slot and lets its coroutine run, and the queue is checked again
        // afterwards, so a read queued meanwhile would be ended too.
        const auto ended = std::make_exception_ptr(std::runtime_error("test ended"));
        while (!reader_->pages.empty())
            refuse(reader_->pages, ended);
        while (!reader_->windows.empty())
            refuse(reader_->windows, ended);
    }

    // Starts an operation as a view does and runs it until it waits for the reader.
    void start(async::Awaitable<void> operation, asio::cancellation_signal* cancel = nullptr) {
        // Runs once when the operation ends. A null exception_ptr stands for a normal end, so
        // endings_ holds one element per finished operation, in the order they finished.
        auto done = [this](std::exception_ptr error) { endings_.push_back(error); };
        if (cancel)
            asio::co_spawn(io_, std::move(operation),
                           asio::bind_cancellation_slot(cancel->slot(), done));
        else
            asio::co_spawn(io_, std::move(operation), done);
        settle();
    }
    void settle() {
        // An io_context that has run out of work stays stopped until restarted, and poll would
        // then run nothing. poll is used because run would block for as long as a started
        // operation waits for its reader.
        io_.restart();
        io_.poll();
    }
    template <class T> void answer(TestReader::Pending<T>& pending, T value) {
        // A failed ASSERT here leaves only this helper, not the test that called it. The slot is
        // taken off the queue before it is resumed, so the front of the queue afterwards is the
        // next unanswered read, including one the resumed walk has just asked for.
        ASSERT_FALSE(pending.empty());
        auto slot = pending.front();
        pending.pop_front();
        slot->resume(std::move(value));
        settle();
    }
    // As answer, but the awaiting read throws `error` inside the controller's operation.
    template <class T> void refuse(TestReader::Pending<T>& pending, std::exception_ptr error) {
        ASSERT_FALSE(pending.empty());
        auto slot = pending.front();
        pending.pop_front();
        slot->fail(std::move(error));
        settle();
    }
    // The root opened with a first page of `count` entries and the given cursor.
    void opened(std::size_t count, std::optional<std::uint64_t> next) {
        // Opening supersedes earlier work and replaces the listing, so table-driven tests can call
        // this once per row on the same controller.
        start(controller_.open(""));
        answer(reader_->pages, page("", count, next));
        ASSERT_FALSE(state().busy);
    }
    const CoreProjectController::State& state() const { return controller_.state(); }
    std::size_t calls() const { return reader_->calls.size(); }

    asio::io_context io_;
    std::shared_ptr<TestReader> reader_ = std::make_shared<TestReader>();
    CoreProjectController controller_{reader_};
    async::Subscription subscription_;
    int notices_ = 0;
    std::vector<std::exception_ptr> endings_;
};

TEST_F(ProjectControllerTest, OpeningTheEmptyPathListsTheRootAndTheLastPageEndsPaging) {
    start(controller_.open(""));
    EXPECT_TRUE(state().busy);
    ASSERT_EQ(calls(), 1u);
    EXPECT_EQ(reader_->calls[0].path, "");
    EXPECT_EQ(reader_->calls[0].at, CoreProjectController::kFirstCursor);
    // A first page has no listing to agree with, so no revision is sent; the one in its reply is
    // kept and goes out with the second page.
    EXPECT_FALSE(reader_->calls[0].revision);
    EXPECT_FALSE(reader_->calls[0].search);

    answer(reader_->pages, page("", 3, 3));
    EXPECT_EQ(state().entries.size(), 3u);
    EXPECT_EQ(state().next, 3u);
    EXPECT_EQ(controller_.revision(), "r1");
    EXPECT_FALSE(state().busy);

    start(controller_.more());
    ASSERT_EQ(calls(), 2u);
    EXPECT_EQ(reader_->calls[1].at, 3u);
    EXPECT_EQ(reader_->calls[1].revision, "r1");
    // Holds f3 and f4, which join f0 to f2 to make five entries. Having no cursor, it also
    // completes the directory.
    answer(reader_->pages, page("", 2, std::nullopt, 3));
    EXPECT_EQ(state().entries.size(), 5u);
    EXPECT_FALSE(state().next);

    start(controller_.more());
    EXPECT_EQ(calls(), 2u) << "the directory is complete";
    EXPECT_FALSE(state().busy);
}

TEST_F(ProjectControllerTest, MoreWhileASearchRunsDoesNothing) {
    // The cursor of 3 leaves the directory incomplete, so it is the running search that keeps
    // more() from asking. The second call counted below is the walk's own first request.
    opened(3, 3);
    start(controller_.search("m"));
    ASSERT_EQ(calls(), 2u);
    start(controller_.more());
    EXPECT_EQ(calls(), 2u);
    EXPECT_TRUE(state().busy);
}

// The page is checked as a whole before anything is taken from it. Entries, cursor and revision
// all stay as they were, so the same page could be asked for again.
TEST_F(ProjectControllerTest, APageThatIsNotOfThisListingFailsAndKeepsNothingOfIt) {
    const struct {
        const char* name;
        std::function<void(CoreProjectPage&)> change;
    } rows[] = {
        {"a name already listed", [](auto& p) { p.entries[1].name = "f0"; }},
        {"a name twice in the page", [](auto& p) { p.entries[1].name = p.entries[0].name; }},
        {"another directory", [](auto& p) { p.path = "src"; }},
        {"another session", [](auto& p) { p.target = sessionTarget('d'); }},
    };
    for (const auto& row : rows) {
        opened(2, 2);
        start(controller_.more());
        // Before the row's change this is a valid continuation, f2 to f4 after f0 and f1. The
        // first row turns f3 into f0, which is already listed; the second turns it into f2, which
        // is new to the listing but repeated within the page.
        CoreProjectPage next = page("", 3, std::nullopt, 2);
        // A revision unlike the listing's "r1" shows whether a refused page's revision was
        // adopted.
        next.revision = "r2";
        row.change(next);
        answer(reader_->pages, next);
        EXPECT_EQ(controller_.failureText(), wrongResponseWords()) << row.name;
        EXPECT_EQ(state().entries.size(), 2u) << row.name;
        EXPECT_EQ(state().next, 2u) << row.name;
        EXPECT_EQ(controller_.revision(), "r1") << row.name;
        EXPECT_FALSE(state().busy) << row.name;
    }
}

// With 4,090 entries held there is room for 6 of a page of 10, so f4090 to f4095 are kept and the
// cap notice appears even if that was the last page. With 4,086 held the page fits exactly, and
// the notice depends on whether a cursor promises more. When names were omitted as well, the cap
// notice takes precedence.
TEST_F(ProjectControllerTest, TheListingStopsAtItsCapWithTheRightNotice) {
    const std::string cap = platform::localized(texts::kListingCap);
    const std::string unicode = platform::localized(texts::kOmittedNames);
    const struct {
        const char* name;
        std::size_t held;
        std::size_t paged;
        std::optional<std::uint64_t> next;
        std::int64_t omitted;
        std::optional<std::string> notice;
    } rows[] = {
        {"more than room", 4090, 10, 4100, 0, cap},
        {"more than room on the last page", 4090, 10, std::nullopt, 0, cap},
        {"exactly full, with more to come", 4086, 10, 4096, 0, cap},
        {"exactly full and complete", 4086, 10, std::nullopt, 0, std::nullopt},
        {"omitted names and more than room", 4090, 10, std::nullopt, 2, cap},
        {"omitted names within room", 10, 10, 20, 1, unicode},
    };
    for (const auto& row : rows) {
        // The cursor only has to be present for more() to ask; the held count serves as a
        // plausible value.
        opened(row.held, row.held);
        start(controller_.more());
        CoreProjectPage last = page("", row.paged, row.next, row.held);
        last.omittedNames = row.omitted;
        answer(reader_->pages, last);
        EXPECT_EQ(state().entries.size(), std::min<std::size_t>(4096, row.held + row.paged))
            << row.name;
        EXPECT_EQ(state().notice, row.notice) << row.name;
        // Reaching the cap drops the cursor, so more() cannot grow the listing past it. Otherwise
        // the page's own cursor is taken over.
        EXPECT_EQ(state().next, row.notice == cap ? std::nullopt : row.next) << row.name;
        EXPECT_FALSE(state().busy) << row.name;
        // What is appended is the first of the page.
        EXPECT_EQ(state().entries.back().name, "f" + std::to_string(state().entries.size() - 1))
            << row.name;
    }
}

TEST_F(ProjectControllerTest, ContinuingAWindowNeedsTheSameFileWithAFollowingOne) {
    start(controller_.preview("a.c", true));
    EXPECT_EQ(calls(), 0u) << "no window shown";

    start(controller_.preview("a.c", false));
    ASSERT_EQ(calls(), 1u);
    EXPECT_EQ(reader_->calls[0].at, 0u);
    EXPECT_FALSE(reader_->calls[0].revision);
    answer(reader_->windows, window("a.c", 0, 4096));
    ASSERT_TRUE(state().preview);

    const int before = notices_;
    start(controller_.preview("b.c", true));
    EXPECT_EQ(calls(), 1u);
    // Asking to continue a file that is not the one shown must not supersede work or clear the
    // window, and either would be announced.
    EXPECT_EQ(notices_, before) << "nothing changed";

    start(controller_.preview("a.c", true));
    ASSERT_EQ(calls(), 2u);
    EXPECT_EQ(reader_->calls[1].at, 4096u);
    // The following window is asked for at the shown window's `next` and under its revision, which
    // ties both windows to the same state of the project.
    EXPECT_EQ(reader_->calls[1].revision, "r1");
    EXPECT_EQ(state().preview->offset, 0u) << "shown until the next one arrives";
    answer(reader_->windows, window("a.c", 4096, std::nullopt));
    EXPECT_EQ(state().preview->offset, 4096u);

    start(controller_.preview("a.c", true));
    EXPECT_EQ(calls(), 2u) << "the window reaches the end";
    EXPECT_FALSE(state().busy);
}

// A window of another session is ignored and only busy ends, whereas a listing page of another
// session is reported as a wrong response.
TEST_F(ProjectControllerTest, AWindowOfAnotherSessionIsDroppedWithoutAFailure) {
    start(controller_.preview("a.c", false));
    CoreProjectPreview other = window("a.c", 0, std::nullopt);
    other.target = sessionTarget('d');
    answer(reader_->windows, other);
    EXPECT_FALSE(state().preview);
    EXPECT_FALSE(state().failure);
    EXPECT_FALSE(state().busy);
}

TEST_F(ProjectControllerTest, AnEmptySearchClearsEverythingAndStopsTheWalk) {
    // Matches and a notice of a finished search, a window, and the failure of the next one.
    start(controller_.search("m"));
    // Together with the omitted name set below, this finished search leaves one match and a
    // notice. The preview that follows leaves both in place, and its failed continuation keeps the
    // first window, so every field has something to clear.
    CoreProjectPage searched = found("", {"m.c"}, {}, std::nullopt, {2, 0, 1});
    searched.omittedNames = 1;
    answer(reader_->pages, searched);
    start(controller_.preview("m.c", false));
    answer(reader_->windows, window("m.c", 0, 4096));
    start(controller_.preview("m.c", true));
    refuse(reader_->windows, std::make_exception_ptr(LocalCoreError::wrongResponse()));
    ASSERT_EQ(state().matches.size(), 1u);
    ASSERT_TRUE(state().notice);
    ASSERT_TRUE(state().preview);
    ASSERT_TRUE(state().failure);

    const std::size_t asked = calls();
    start(controller_.search(""));
    EXPECT_EQ(calls(), asked);
    EXPECT_TRUE(state().matches.empty());
    EXPECT_FALSE(state().preview);
    EXPECT_FALSE(state().notice);
    EXPECT_FALSE(state().failure);
    EXPECT_FALSE(state().busy);

    start(controller_.search("m"));
    ASSERT_TRUE(state().busy);
    start(controller_.search(""));
    EXPECT_FALSE(state().busy);
    // Both the cursor 4 and the directory src would lead to another request if the walk were still
    // current. The single call beyond `asked` is the second search's own first page.
    answer(reader_->pages, found("", {"m.c"}, {"src"}, 4, {2, 1, 1}));
    EXPECT_TRUE(state().matches.empty()) << "the walk's page is dropped";
    EXPECT_EQ(calls(), asked + 1) << "and it asks for no more";
    EXPECT_FALSE(state().busy);
}

// Directories are queued as pages name them: the root gives src and lib, its second page adds
// docs, and src adds src/m. The root is paged to its end before src is listed, and src before lib.
// The partial page of lib then stops the walk with docs and src/m still queued.
TEST_F(ProjectControllerTest, AWalkListsBreadthFirstUntilTheSearchLimit) {
    start(controller_.search("m"));
    ASSERT_EQ(calls(), 1u);
    EXPECT_EQ(reader_->calls[0].search, (CoreProjectSearch{"m", {0, 0, 0}}));
    // In these progress values the second number is the count of directories named so far and the
    // third the count of matches, both running totals over the whole walk.
    answer(reader_->pages, found("", {"m.c"}, {"src", "lib"}, 3, {3, 2, 1}));
    // A cursor of 0 ends the directory as having none does.
    answer(reader_->pages, found("", {"more.c"}, {"docs"}, 0, {5, 3, 2}));
    answer(reader_->pages, found("src", {"src/m.c"}, {"src/m"}, std::nullopt, {7, 4, 3}));
    answer(reader_->pages, found("lib", {}, {}, 9, {9, 4, 3}));
    // The last argument marks the page as partial. Its match is still kept, but the walk ends
    // there with the search-limit notice.
    answer(reader_->pages, found("lib", {"lib/m.c"}, {}, std::nullopt, {10, 4, 4}, true));

    // Each request carries the progress of the page before it, across directories too: src starts
    // with the root's final {5, 3, 2}. The revision does not cross over; it accompanies only the
    // later pages of the directory it came from.
    const struct {
        const char* path;
        std::uint64_t after;
        std::optional<std::string> revision;
        CoreProjectBindings::Progress progress;
    } expected[] = {
        {"", 0, std::nullopt, {0, 0, 0}},    {"", 3, "r1", {3, 2, 1}},
        {"src", 0, std::nullopt, {5, 3, 2}}, {"lib", 0, std::nullopt, {7, 4, 3}},
        {"lib", 9, "r1", {9, 4, 3}},
    };
    ASSERT_EQ(calls(), std::size(expected)) << "docs and src/m are never listed";
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& call = reader_->calls[i];
        EXPECT_EQ(call.path, expected[i].path) << i;
        EXPECT_EQ(call.at, expected[i].after) << i;
        EXPECT_EQ(call.revision, expected[i].revision) << i;
        EXPECT_EQ(call.search, (CoreProjectSearch{"m", expected[i].progress})) << i;
    }
    EXPECT_EQ(state().matches, (std::vector<Match>{{"m.c"}, {"more.c"}, {"src/m.c"}, {"lib/m.c"}}));
    EXPECT_EQ(state().notice, platform::localized(texts::kSearchLimit));
    EXPECT_FALSE(state().busy);
    EXPECT_FALSE(state().failure);
}

TEST_F(ProjectControllerTest, OpeningDuringASearchDropsThePendingPage) {
    start(controller_.search("m"));
    start(controller_.open("src"));
    ASSERT_EQ(calls(), 2u);
    EXPECT_EQ(reader_->calls[1].path, "src");
    EXPECT_FALSE(reader_->calls[1].search);

    // The search's read was queued first, so this answers the superseded walk while the open is
    // still waiting.
    answer(reader_->pages, found("", {"m.c"}, {"lib"}, std::nullopt, {2, 1, 1}));
    EXPECT_TRUE(state().matches.empty());
    EXPECT_TRUE(state().busy) << "busy belongs to the open";
    EXPECT_EQ(calls(), 2u) << "the walk went no further";

    answer(reader_->pages, page("src", 2, std::nullopt));
    EXPECT_EQ(state().entries.size(), 2u);
    EXPECT_FALSE(state().busy);
}

TEST_F(ProjectControllerTest, ALatePageOfAnEarlierOpenChangesNothing) {
    start(controller_.open(""));
    start(controller_.open("src"));
    const int before = notices_;
    answer(reader_->pages, page("", 3, 3));
    EXPECT_EQ(notices_, before);
    EXPECT_TRUE(state().entries.empty());
    EXPECT_TRUE(state().busy);
    // The late page carried "r1". Adopting it would send the wrong listing's revision with the
    // next page of src.
    EXPECT_FALSE(controller_.revision());
    answer(reader_->pages, page("src", 1, std::nullopt));
    EXPECT_EQ(state().entries.size(), 1u);
    EXPECT_FALSE(state().busy);
}

TEST_F(ProjectControllerTest, OnlyTheCurrentOperationsErrorIsRecorded) {
    opened(2, 2);
    start(controller_.more());
    refuse(reader_->pages, std::make_exception_ptr(LocalCoreError::disconnected()));
    EXPECT_EQ(state().entries.size(), 2u);
    EXPECT_FALSE(state().busy);
    EXPECT_EQ(controller_.failureText(),
              CoreErrorWords::words(std::make_exception_ptr(LocalCoreError::disconnected())));

    start(controller_.preview("a.c", false));
    EXPECT_FALSE(state().failure) << "a new operation clears it";
    start(controller_.open("src"));
    // The preview's read is still pending although open has replaced it, so its error arrives
    // under an older generation and must neither be recorded nor end the busy state of the open.
    refuse(reader_->windows, std::make_exception_ptr(LocalCoreError::wrongResponse()));
    EXPECT_FALSE(state().failure) << "the superseded read's error is dropped";
    EXPECT_TRUE(state().busy);
    answer(reader_->pages, page("src", 1, std::nullopt));
    EXPECT_FALSE(controller_.failureText());
}

TEST_F(ProjectControllerTest, ACancelledViewTaskEndsWithoutAFailure) {
    opened(2, 2);
    asio::cancellation_signal cancel;
    start(controller_.more(), &cancel);
    cancel.emit(asio::cancellation_type::all);
    settle();
    // The first ending is the open made by opened(), the second the cancelled more().
    ASSERT_EQ(endings_.size(), 2u);
    EXPECT_THROW(std::rethrow_exception(endings_.back()), Cancelled);
    EXPECT_FALSE(state().failure);
    // Cancelling the task does not advance the generation, so the operation is still current and
    // has to end busy itself; otherwise more() would refuse from then on.
    EXPECT_FALSE(state().busy);
    EXPECT_EQ(state().entries.size(), 2u);
}

// The read's answer is on its way to the task when the view cancels it: the task still ends
// cancelled, with nothing shown as a failure.
TEST_F(ProjectControllerTest, AViewTaskCancelledAsItsReadIsAnsweredEndsWithoutAFailure) {
    opened(2, 2);
    for (const bool listing : {true, false}) {
        SCOPED_TRACE(listing ? "more" : "preview");
        asio::cancellation_signal cancel;
        start(listing ? controller_.more() : controller_.preview("f0", false), &cancel);
        // The slot is taken by hand because answer would settle at once, and the task would finish
        // before the cancellation could be emitted.
        std::function<void()> deliver;
        if (listing) {
            ASSERT_EQ(reader_->pages.size(), 1u);
            auto slot = reader_->pages.front();
            reader_->pages.pop_front();
            deliver = [slot] { slot->resume(page("", 2, std::nullopt, 2)); };
        } else {
            ASSERT_EQ(reader_->windows.size(), 1u);
            auto slot = reader_->windows.front();
            reader_->windows.pop_front();
            deliver = [slot] { slot->resume(window("f0", 0, std::nullopt)); };
        }
        const std::size_t before = endings_.size();
        // From a handler of the task's own loop, so the cancellation is delivered at once, while
        // the answer waits behind the handler.
        asio::post(io_, [&] {
            deliver();
            cancel.emit(asio::cancellation_type::all);
        });
        settle();
        ASSERT_EQ(endings_.size(), before + 1);
        // A null ending would mean that the answer had won and the cancellation was lost.
        ASSERT_TRUE(endings_.back()) << "the task ended as though it had finished";
        EXPECT_THROW(std::rethrow_exception(endings_.back()), Cancelled);
        EXPECT_FALSE(state().failure);
        EXPECT_FALSE(state().busy);
    }
}

TEST_F(ProjectControllerTest, TheGenerationWrapsAndWorkGoesOnFromZero) {
    // The next operation adds one to the largest 64-bit value and gets 0. The reply must still
    // count as current, so generations are compared for equality and not by size.
    controller_.setGenerationForTesting(std::numeric_limits<std::uint64_t>::max());
    start(controller_.open(""));
    EXPECT_EQ(controller_.generation(), 0u);
    answer(reader_->pages, page("", 1, std::nullopt));
    EXPECT_EQ(state().entries.size(), 1u);
    EXPECT_FALSE(state().busy);
    controller_.cancel();
    EXPECT_EQ(controller_.generation(), 1u);
}

TEST_F(ProjectControllerTest, WritingAnEqualValueTellsNoOneButPreviewsMatchesAndFailuresDo) {
    controller_.cancel(); // busy stays false
    EXPECT_EQ(notices_, 0);
    // Cleared matches, preview and failure are told; the equal notice is not.
    start(controller_.search(""));
    EXPECT_EQ(notices_, 3);
    // Path, entries, next and notice stay as they are; preview, matches, then busy and failure
    // of the first page.
    notices_ = 0;
    start(controller_.open(""));
    EXPECT_EQ(notices_, 4);
    notices_ = 0;
    // An empty root page leaves entries, cursor and notice equal to what they were. A success must
    // not write the preview, matches or failure either, as each such write would be counted.
    answer(reader_->pages, page("", 0, std::nullopt));
    EXPECT_EQ(notices_, 1) << "only busy ending";
}

} // namespace
} // namespace pelko
