/*
 * Lists a project directory page by page, reads windows of a file and searches file names, all
 * through one reader. The generation number ties these together: opening, searching or starting a
 * file window raises it, and a coroutine that resumes with an older number drops its result.
 * Loading more of a listing keeps the number and instead gives way while something is busy. The
 * visible state changes through the setters, while the known names and the listing's revision are
 * kept beside it.
 */
#include "core-client/project_browser/core_project_controller.h"

#include "core-client/host_facade/core_error_words.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/base/error.h"

#include <algorithm>
#include <utility>

namespace pelko {

using async::Awaitable;
namespace texts = project_browser_texts;

CoreProjectController::CoreProjectController(std::shared_ptr<CoreProjectReading> reader)
    : reader_(std::move(reader)) {}

std::optional<std::string> CoreProjectController::failureText() const {
    if (!state_.failure)
        return std::nullopt;
    return CoreErrorWords::words(state_.failure);
}

// ---- Observed fields ----------------------------------------------------------------------------

void CoreProjectController::setPath(std::string path) {
    assign(&State::path, std::move(path));
}
void CoreProjectController::setEntries(std::vector<CoreProjectEntry> entries) {
    assign(&State::entries, std::move(entries));
}
void CoreProjectController::setBusy(bool busy) {
    assign(&State::busy, busy);
}
void CoreProjectController::setNotice(std::optional<std::string> notice) {
    assign(&State::notice, std::move(notice));
}
void CoreProjectController::setNext(std::optional<std::uint64_t> next) {
    assign(&State::next, next);
}
void CoreProjectController::setPreview(std::optional<CoreProjectPreview> preview) {
    announce(&State::preview, std::move(preview));
}
void CoreProjectController::setMatches(std::vector<Match> matches) {
    announce(&State::matches, std::move(matches));
}
void CoreProjectController::setFailure(std::exception_ptr failure) {
    announce(&State::failure, std::move(failure));
}

// ---- Generations --------------------------------------------------------------------------------

void CoreProjectController::cancel() {
    // The pending call is not stopped; its number merely stops matching. Such a coroutine may no
    // longer touch the busy mark, so the mark is cleared here.
    ++generation_; // unsigned: the largest value wraps to 0
    setBusy(false);
}

// Only the current operation may show a failure or clear the busy mark; otherwise a late one would
// clear the mark of its successor. A cancellation is thrown on even for an outdated token, and
// last, so that the state is settled first.
void CoreProjectController::finish(std::uint64_t token, const std::exception_ptr& error) {
    // Asio's aborted operation, thrown at an await once the view cancelled the task, is the same
    // cancellation: never a failure to show, and the task ends as pelko::Cancelled.
    const bool cancelled = async::isCancellation(error);
    if (current(token)) {
        if (error && !cancelled)
            setFailure(error);
        setBusy(false);
    }
    if (cancelled)
        async::rethrowNormalized(error);
}

// ---- The shown directory ------------------------------------------------------------------------

Awaitable<void> CoreProjectController::open(std::string path) {
    // Must come before more, which returns at once while busy. The clearing matters to more as
    // well: no entries and no cursor ask for the first page, whereas entries without a cursor mean
    // a finished listing.
    cancel();
    setPath(std::move(path));
    names_.clear();
    setEntries({});
    setNext(std::nullopt);
    revision_.reset();
    setPreview(std::nullopt);
    setMatches({});
    setNotice(std::nullopt);
    co_await more();
}

// Names are checked against the earlier pages and within the page itself, and one repeat refuses
// the whole page. Nothing is changed here, so a refused page leaves the listing as it was.
bool CoreProjectController::belongsHere(const CoreProjectPage& page) const {
    if (page.target != reader_->target() || page.path != state_.path)
        return false;
    std::set<std::string> seen;
    for (const auto& entry : page.entries) {
        if (names_.count(entry.name) != 0 || !seen.insert(entry.name).second)
            return false;
    }
    return true;
}

// The count must not exceed the number of entries. The grown list is built aside and set once,
// after names_ has been brought up to date with it.
void CoreProjectController::append(const std::vector<CoreProjectEntry>& entries,
                                   std::size_t count) {
    if (count == 0)
        return;
    std::vector<CoreProjectEntry> grown = state_.entries;
    grown.insert(grown.end(), entries.begin(),
                 entries.begin() + static_cast<std::ptrdiff_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        names_.insert(entries[i].name);
    setEntries(std::move(grown));
}

Awaitable<void> CoreProjectController::more() {
    if (state_.busy)
        co_return;
    // With no entries yet the call goes ahead even without a cursor, so a first page that failed
    // can be asked for again.
    if (!state_.entries.empty() && !state_.next)
        co_return;
    setBusy(true);
    setFailure(nullptr);
    const std::uint64_t token = generation_;

    std::optional<CoreProjectPage> page;
    std::exception_ptr error;
    try {
        // Copies are handed over because open may replace the path and the revision while the call
        // is suspended.
        std::string path = state_.path;
        const std::uint64_t after = state_.next.value_or(kFirstCursor);
        std::optional<std::string> revision = revision_;
        page = co_await reader_->list(std::move(path), after, std::move(revision));
        co_await async::throwIfCancelled();
    } catch (...) {
        error = std::current_exception();
    }
    // An outdated page arrives here without an error, and finish then changes nothing.
    if (error || !current(token)) {
        finish(token, error);
        co_return;
    }
    if (!belongsHere(*page)) {
        finish(token, std::make_exception_ptr(LocalCoreError::wrongResponse()));
        co_return;
    }

    // The inner minimum keeps the unsigned subtraction from wrapping. Three entries short of the
    // cap, a page of five leaves room for 3, so 3 are taken and 2 dropped.
    const std::size_t room = kListingCap - std::min(kListingCap, state_.entries.size());
    const std::size_t taken = std::min(room, page->entries.size());
    append(page->entries, taken);
    setNext(page->next);
    revision_ = page->revision;
    if (page->omittedNames > 0)
        setNotice(platform::localized(texts::kOmittedNames));
    // A list that is exactly full gets the notice only if something is left over: a further cursor
    // or entries that did not fit. This notice replaces the one about omitted names, and clearing
    // the cursor makes later calls of more return at once.
    if (state_.entries.size() == kListingCap && (state_.next || page->entries.size() > room)) {
        setNotice(platform::localized(texts::kListingCap));
        setNext(std::nullopt);
    }
    finish(token, nullptr);
}

// ---- File windows -------------------------------------------------------------------------------

Awaitable<void> CoreProjectController::preview(std::string path, bool continuing) {
    std::uint64_t offset = 0;
    std::optional<std::string> revision;
    // Continuing needs a shown window of the same path with a cursor. Without one the call returns
    // before cancel, so a running operation is left alone. The new window replaces the shown one
    // and is not joined to it.
    if (continuing) {
        const auto& shown = state_.preview;
        if (!shown || shown->path != path || !shown->next)
            co_return;
        offset = *shown->next;
        revision = shown->revision;
    } else {
        setPreview(std::nullopt);
    }
    cancel();
    setBusy(true);
    setFailure(nullptr);
    const std::uint64_t token = generation_;

    std::optional<CoreProjectPreview> window;
    std::exception_ptr error;
    try {
        window = co_await reader_->read(std::move(path), offset, std::move(revision));
        co_await async::throwIfCancelled();
    } catch (...) {
        error = std::current_exception();
    }
    if (error || !current(token)) {
        finish(token, error);
        co_return;
    }
    // A window of another session is dropped without a failure.
    if (window->target == reader_->target())
        setPreview(std::move(window));
    finish(token, nullptr);
}

// ---- Filename search ----------------------------------------------------------------------------

Awaitable<void> CoreProjectController::search(std::string query) {
    cancel();
    setMatches({});
    setPreview(std::nullopt);
    setNotice(std::nullopt);
    setFailure(nullptr);
    // An empty query still ends the running operation and clears the earlier results before it
    // stops here.
    if (query.empty())
        co_return;
    setBusy(true);
    const std::uint64_t token = generation_;

    std::exception_ptr error;
    try {
        CoreProjectSearch started{std::move(query), {}};
        co_await walk(std::move(started), token);
    } catch (...) {
        error = std::current_exception();
    }
    finish(token, error);
}

// Searches breadth first from the shown directory, carrying the reader's search progress from page
// to page. If the start yields a and b, and a yields a/c, the order is start, a, b, a/c. An
// outdated token or a page of another target ends the walk quietly, and the caller's finish
// settles the state.
Awaitable<void> CoreProjectController::walk(CoreProjectSearch search, std::uint64_t token) {
    // Directories in the order they were queued; the queue only grows and is read by `head`.
    std::vector<std::string> queue{state_.path};
    std::size_t head = 0;
    std::uint64_t after = kFirstCursor;
    std::optional<std::string> revision;
    for (;;) {
        co_await async::throwIfCancelled();
        if (!current(token))
            co_return;
        // The call consumes these copies, so the queue, revision and progress stay intact for the
        // next round.
        std::string directory = queue[head];
        std::optional<std::string> pageRevision = revision;
        CoreProjectSearch progress = search;
        const CoreProjectPage page = co_await reader_->list(
            std::move(directory), after, std::move(pageRevision), std::move(progress));
        if (!current(token) || page.target != reader_->target())
            co_return;

        if (page.omittedNames > 0)
            setNotice(platform::localized(texts::kOmittedNames));
        if (!page.matched.empty()) {
            std::vector<Match> found = state_.matches;
            for (const auto& path : page.matched)
                found.push_back(Match{path});
            setMatches(std::move(found));
        }
        queue.insert(queue.end(), page.descend.begin(), page.descend.end());
        if (page.search)
            search = *page.search;
        // Checked after the matches were added, so what a partial page found is still shown,
        // though the queued directories are given up.
        if (page.partial) {
            setNotice(platform::localized(texts::kSearchLimit));
            co_return;
        }
        // A cursor of 0 counts as no further page, like an absent one. Any other value asks for
        // the same directory again, with the revision of this page.
        if (page.next && *page.next != 0) {
            after = *page.next;
            revision = page.revision;
            continue;
        }
        if (++head == queue.size())
            co_return;
        // Cursor and revision belong to a single directory and start afresh, while the search
        // progress carries on.
        after = kFirstCursor;
        revision.reset();
    }
}

} // namespace pelko
