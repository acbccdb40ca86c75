#pragma once

// The observable controller behind a view of a session's project: one directory at a time,
// loaded page by page up to a cap, one window of one file, and a filename search that walks the
// project breadth-first through the directories the native reader says to descend. Confined to
// the main executor; pages and windows come from a CoreProjectReading (normally the session).
//
//   CoreProjectController browser(session);
//   auto seen = browser.observe([](const CoreProjectController::State& s) { render(s); });
//   co_spawn(main, browser.open(""), detached);
//   co_spawn(main, browser.search("main"), detached);
//
// Only one operation is current: each one that starts work advances the generation, and a
// reply for an older generation is dropped with no effect at all, `busy` included. Operations
// never throw at the caller except to end a cancelled task; their errors land in `failure`. The
// view owns the tasks the operations run in and keeps the controller until they have ended.

#include "core-client/session_actor/core_project_reading.h"
#include "core/async/observable.h"
#include "core/platform/strings_table.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelko {

namespace project_browser_texts {
inline constexpr platform::LocalizedText kOmittedNames{
    "g.1239e6f2ddbcc31b6d92", "Some filenames cannot be displayed as Unicode.",
    "CoreProjectController: more."};
inline constexpr platform::LocalizedText kListingCap{
    "g.f335e45f550fcadc0390",
    "Showing the first 4,096 entries. Narrow the directory or use filename search.",
    "CoreProjectController: more."};
inline constexpr platform::LocalizedText kSearchLimit{
    "g.d0fc5d2fe479c1373991",
    "Search limit reached. These are partial results; search a narrower directory.",
    "CoreProjectController: walk. Breadth-first through the directories the core says to "
    "descend, one bounded page at a time."};
} // namespace project_browser_texts

class CoreProjectController {
  public:
    // The most entries one directory's listing holds.
    static constexpr std::size_t kListingCap = 4096;
    // The cursor of a directory's first page.
    static constexpr std::uint64_t kFirstCursor = 0;

    // One search result, identified by its project-relative path.
    struct Match {
        std::string path;
        friend bool operator==(const Match&, const Match&) = default;
    };

    struct State {
        // The directory shown; the empty path is the project root.
        std::string path;
        // Its entries loaded so far, in page order.
        std::vector<CoreProjectEntry> entries;
        std::optional<CoreProjectPreview> preview;
        // The current search's results so far, in the order found.
        std::vector<Match> matches;
        // An operation of the current generation is in flight.
        bool busy = false;
        // The error of the last operation that failed.
        std::exception_ptr failure;
        // A line about limits or omitted names.
        std::optional<std::string> notice;
        // The cursor of the shown directory's next page; absent when it is complete or paging
        // stopped at the cap.
        std::optional<std::uint64_t> next;
    };

    explicit CoreProjectController(std::shared_ptr<CoreProjectReading> reader);
    CoreProjectController(const CoreProjectController&) = delete;
    CoreProjectController& operator=(const CoreProjectController&) = delete;

    const State& state() const { return state_; }
    // Writing `path`, `entries`, `busy`, `notice` or `next` as they are tells no one; `preview`,
    // `matches` and `failure` are announced whenever they are written.
    [[nodiscard]] async::Subscription observe(std::function<void(const State&)> callback) {
        return observers_.add(std::move(callback));
    }
    const std::shared_ptr<CoreProjectReading>& reader() const { return reader_; }
    std::uint64_t generation() const { return generation_; }
    // The project revision of the listing being paged, handed back with each further page.
    const std::optional<std::string>& revision() const { return revision_; }
    // The failure in people's words; nothing without one.
    std::optional<std::string> failureText() const;

    // Supersedes all work, shows `path` and loads its first page.
    async::Awaitable<void> open(std::string path);
    // The next page of the shown directory; nothing while busy or once the directory is
    // complete.
    async::Awaitable<void> more();
    // The first window of `path`, or with `continuing` the window after the one shown (nothing
    // unless a window of that very file with a following one is shown). Windows replace each
    // other, never joined.
    async::Awaitable<void> preview(std::string path, bool continuing);
    // Supersedes all work and searches from the shown directory; an empty query only clears.
    async::Awaitable<void> search(std::string query);
    // Supersedes all work: the generation advances (wrapping to 0) and nothing is busy.
    void cancel();

    // Starts counting generations at `generation`.
    void setGenerationForTesting(std::uint64_t generation) { generation_ = generation; }

  private:
    bool current(std::uint64_t token) const { return generation_ == token; }
    // The end of an operation: an error other than cancellation becomes the failure, and busy
    // ends, both only while the operation is still current. A cancellation is rethrown.
    void finish(std::uint64_t token, const std::exception_ptr& error);
    // Whether `page` answers the listing of the shown directory: the reader's session, the
    // shown path, and no name already listed or repeated.
    bool belongsHere(const CoreProjectPage& page) const;
    void append(const std::vector<CoreProjectEntry>& entries, std::size_t count);
    async::Awaitable<void> walk(CoreProjectSearch search, std::uint64_t token);

    void setPath(std::string path);
    void setEntries(std::vector<CoreProjectEntry> entries);
    void setBusy(bool busy);
    void setNotice(std::optional<std::string> notice);
    void setNext(std::optional<std::uint64_t> next);
    void setPreview(std::optional<CoreProjectPreview> preview);
    void setMatches(std::vector<Match> matches);
    void setFailure(std::exception_ptr failure);
    template <class T> void assign(T State::*field, T value) {
        observers_.assignIfChanged(state_.*field, std::move(value), state_);
    }
    template <class T> void announce(T State::*field, T value) {
        state_.*field = std::move(value);
        observers_.notify(state_);
    }

    const std::shared_ptr<CoreProjectReading> reader_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> revision_;
    // The names in `entries`, so a page repeating one is told at once.
    std::set<std::string> names_;
    State state_;
    async::ObserverList<State> observers_;
};

} // namespace pelko
