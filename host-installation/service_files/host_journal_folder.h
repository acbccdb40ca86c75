#pragma once

// What the review journals of an installation share: a private folder of "<id>.json" files,
// listed newest first, and saved entries read with the same private-file checks whose two
// storage failures are worded alike.
//
//   auto saved = HostJournalFolder::entries<Intent>(dir, kMax, tooMany, load);
//   Bytes bytes = files::readChecked(file, HostJournalFolder::entryCheck(kMaxFileBytes));

#include "core/files/atomic_file.h"
#include "core/platform/strings_table.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace pelko {

struct HostJournalFolder {
    // The ".json" files of `directory`, none while it does not exist yet. A link is refused, the
    // folder must be owner-only, and more than `maxFiles` calls `refuseTooMany`, which throws.
    static std::vector<std::filesystem::path>
    entryFiles(const std::filesystem::path& directory, std::size_t maxFiles,
               const std::function<void()>& refuseTooMany);

    // Every file loaded, newest `createdAt` first; equal times keep the listing's order.
    template <class Entry, class Load>
    static std::vector<Entry> entries(const std::filesystem::path& directory, std::size_t maxFiles,
                                      const std::function<void()>& refuseTooMany, Load&& load) {
        auto found = entryFiles(directory, maxFiles, refuseTooMany);
        std::vector<Entry> loaded;
        loaded.reserve(found.size());
        for (const auto& file : found)
            loaded.push_back(load(file));
        std::stable_sort(loaded.begin(), loaded.end(),
                         [](const Entry& a, const Entry& b) { return a.createdAt > b.createdAt; });
        return loaded;
    }

    // A saved entry: private, one link, 1 to `limit` bytes, read whole.
    static files::ReadCheck entryCheck(std::size_t limit);

    // A read that fails after the checks passes through as the system's, and a file read back
    // unlike what was written is `unavailable` with `uncertain`; any other error returns for the
    // journal to word.
    static void rethrowStorageFailure(const files::FileError& error,
                                      const platform::LocalizedText& uncertain);
};

} // namespace pelko
