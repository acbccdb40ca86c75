/*
 * Reads a host's setup step by step into state_ and calls changed() as the state alters. Each read
 * holds the generation_ it began under as its token; cancel() raises the number, and answers with
 * an old token are dropped. refresh() comes first, as openFolder() needs the catalog it loads.
 * While busy, selectProvider() and openFolder() do nothing, whereas refresh() abandons the running
 * read and starts over.
 */
#include "core-client/host_facade/core_host_setup_controller.h"

#include "core-client/host_facade/core_error_words.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"

namespace pelko {

using async::Awaitable;

void CoreHostSetupController::setBusy(bool busy) {
    if (state_.busy == busy)
        return;
    state_.busy = busy;
    changed();
}

void CoreHostSetupController::setError(std::optional<std::string> error) {
    if (state_.error == error)
        return;
    state_.error = std::move(error);
    changed();
}

// An outdated read must not show its error or clear the busy flag of the read that replaced it.
// The error is set before busy falls, so an observer told of the idle state already finds it.
void CoreHostSetupController::fail(std::uint64_t token, const std::exception_ptr& error) {
    if (!current(token))
        return;
    setError(CoreErrorWords::words(error));
    setBusy(false);
}

// Gives a value only if the read succeeded, the task was not cancelled and the token is still
// current. On nullopt the caller just returns, as any error that matters has been set by fail().
template <class T>
Awaitable<std::optional<T>>
CoreHostSetupController::readCurrent(std::uint64_t token, std::function<Awaitable<T>()> read) {
    std::optional<T> value;
    try {
        value = co_await read();
        // Turns a cancellation that the read itself did not report into an exception, so it takes
        // the same path as a failure.
        co_await async::throwIfCancelled();
    } catch (...) {
        fail(token, std::current_exception());
        co_return std::nullopt;
    }
    if (!current(token))
        co_return std::nullopt;
    co_return value;
}

// Does not stop a running read but makes its token outdated. That read will no longer clear busy,
// so it is cleared here.
void CoreHostSetupController::cancel() {
    ++generation_;
    setBusy(false);
}

Awaitable<void> CoreHostSetupController::refresh() {
    cancel();
    setBusy(true);
    // Taken after cancel() raised the number: if it went from 4 to 5, this read holds 5 and an
    // answer for 4 is dropped.
    const std::uint64_t token = generation_;
    setError(std::nullopt);
    state_.installation.reset();
    state_.catalog.reset();
    state_.folder.reset();
    state_.directories.clear();
    changed();

    std::optional<CoreHostCatalog> catalog =
        co_await readCurrent<CoreHostCatalog>(token, [&] { return reader_->catalog(); });
    if (!catalog)
        co_return;
    // Published before the folder is read, so the catalog can be shown while busy is still set.
    state_.catalog = *catalog;
    changed();

    std::optional<CoreHostDirectoryPage> page = co_await readCurrent<CoreHostDirectoryPage>(
        token, [&] { return reader_->directories(catalog->home, 0, std::nullopt); });
    if (!page)
        co_return;
    // A page from another host than the catalog's is dropped without an error, and busy still
    // ends.
    if (page->host == catalog->host) {
        state_.directories = page->entries;
        state_.folder = std::move(*page);
        changed();
    }
    setBusy(false);
}

Awaitable<void> CoreHostSetupController::selectProvider(std::string id) {
    if (state_.busy)
        co_return;
    const std::uint64_t token = generation_;
    setBusy(true);
    setError(std::nullopt);
    state_.installation.reset();
    changed();

    std::optional<CoreProviderInstallation> installation =
        co_await readCurrent<CoreProviderInstallation>(
            token, [&] { return reader_->provider(std::move(id)); });
    if (!installation)
        co_return;
    state_.installation = std::move(installation);
    changed();
    setBusy(false);
}

Awaitable<void> CoreHostSetupController::openFolder(std::string path, bool more) {
    if (state_.busy || !state_.catalog)
        co_return;
    // Asking for more needs an open folder whose last page named a next position.
    if (more && (!state_.folder || !state_.folder->next))
        co_return;
    const CoreIdentity host = state_.catalog->host;
    const std::uint64_t token = generation_;
    setBusy(true);
    setError(std::nullopt);

    std::uint64_t after = 0;
    std::optional<std::string> revision;
    if (more) {
        // The position and revision both come from the last page, so they have to be read as a
        // pair before the wait.
        after = *state_.folder->next;
        revision = state_.folder->revision;
    } else {
        // A newly opened folder starts from an empty list, so entries of the previous one do not
        // mix with its own.
        state_.folder.reset();
        state_.directories.clear();
        changed();
    }

    std::optional<CoreHostDirectoryPage> page = co_await readCurrent<CoreHostDirectoryPage>(
        token, [&] { return reader_->directories(std::move(path), after, std::move(revision)); });
    if (!page)
        co_return;
    if (page->host == host) {
        // Checked before anything is added, so a page that goes over leaves the list as it was.
        // With a limit of 10 and 8 entries held, 2 more fit and 3 fail.
        if (state_.directories.size() + page->entries.size() > kMostDirectories) {
            fail(token, std::make_exception_ptr(LocalCoreError::host("ProjectDirectoryLimit")));
            co_return;
        }
        state_.directories.insert(state_.directories.end(), page->entries.begin(),
                                  page->entries.end());
        // Replaces the folder with the newest page, whose next position the following call for
        // more will use.
        state_.folder = std::move(*page);
        changed();
    }
    setBusy(false);
}

} // namespace pelko
