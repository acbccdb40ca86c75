/*
 * Derives the replacement's home and state directory from the original's installation and the
 * operation id. Both functions resolve links in an existing parent folder and append a name made
 * from the id, so the same input gives the same path while the folders and links stay put. The
 * service calls them once to fill a new record and again to compare a saved one.
 */
#include "host-installation/replacement/host_replacement_paths.h"

#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/replacement/host_replacement_journal.h"
#include "host-installation/replacement/host_replacement_paths_texts.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

namespace pelko {

namespace {

std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
    // With a null buffer `realpath` allocates the result with malloc, so it is owned by a pointer
    // that calls `free`. It fails when a component of the path does not exist.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved)
        return std::nullopt;
    return std::filesystem::path(resolved.get());
}

} // namespace

std::filesystem::path HostReplacementPaths::home(const std::filesystem::path& originalInstall,
                                                 const Uuid& id) {
    const auto journal = originalInstall / HostReplacementJournal::kFolderName;
    // Must come before the resolving, which would fail on a folder that is still missing.
    HostServiceFiles::directory(journal, /*ownerOnly=*/true);
    auto resolved = realPath(journal);
    if (!resolved)
        throw HostServiceError::invalid(
            platform::localized(host_replacement_paths_texts::kJournalUnavailable));
    return *resolved / id.string();
}

std::filesystem::path HostReplacementPaths::state(const HostServiceRecord& original,
                                                  const Uuid& id) {
    auto originalState = std::filesystem::path(original.stateDirectory).lexically_normal();
    // For "/a/b/", `parent_path` alone gives "/a/b", which would put the replacement inside the
    // original's state; trimmed to "/a/b", the parent becomes "/a".
    if (originalState.filename().empty())
        originalState = originalState.parent_path(); // a trailing "/" names the same folder
    auto parent = realPath(originalState.parent_path());
    if (!parent)
        throw HostServiceError::invalid(
            platform::localized(host_replacement_paths_texts::kStateParentUnavailable));
    auto state = *parent / ("r-" + operationIdText(id));
    // The appended "/r-", 32 digits and "/host.sock" take 3 + 32 + 10 = 45 bytes, so a resolved
    // parent of 58 bytes just fits and one of 59 is refused.
    if (socket(state).native().size() > kMaxSocketPathBytes)
        throw HostServiceError::invalid(
            platform::localized(host_replacement_paths_texts::kStateParentTooLong));
    return state;
}

} // namespace pelko
