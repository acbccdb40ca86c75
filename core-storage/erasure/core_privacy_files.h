#pragma once

// Files and folders that an erasure removes, with a fingerprint of what a review saw. The
// fingerprint and the removal never follow a symbolic link: a link anywhere in the data makes
// both refuse (`unavailable`), so the erasure cannot be led outside the listed items.
//
//   CorePrivacyFiles files{{{dataFolder, true}, {storeFile, false}}};
//   auto seen = files.revision();             // shown with the review
//   ... begin the erasure ...
//   files.remove();

#include "core-storage/privacy/core_privacy_error.h"
#include "core/base/bytes.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace pelko::storage {

struct CorePrivacyFiles {
    struct Entry {
        std::filesystem::path url;
        bool directory = false; // a folder whose whole content belongs to the entry
    };

    struct Revision {
        std::uint64_t count = 0;
        Bytes digest = Bytes(32, 0);
        friend bool operator==(const Revision&, const Revision&) = default;
    };

    std::vector<Entry> entries;

    // Counts and digests every existing item (a byte-wise sum of SHA-256 digests, so the order
    // of the list and of the walk does not matter). Throws `unavailable` for a wrong owner or
    // kind, a special file, a link or an extra hard link, and `changed` for an item that
    // vanished during the walk.
    Revision revision() const;

    // Computes the revision (its errors remove nothing), then removes each existing entry and
    // syncs its parent folder.
    void remove() const;
};

} // namespace pelko::storage
