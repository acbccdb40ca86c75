#pragma once

// Where the project browser reads a session's project from: pages of directory listings and
// windows of files of one session. CoreSession reads them over the client of its host; tests may
// hand in a double.

#include "core-client/session_features/feature_records.h"
#include "core/async/task_context.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace pelko {

class CoreProjectReading {
  public:
    virtual ~CoreProjectReading() = default;

    // The session read; fixed, and read without waiting.
    virtual const CoreSessionTarget& target() const = 0;
    virtual async::Awaitable<CoreProjectPage> list(std::string path, std::uint64_t after,
                                                   std::optional<std::string> revision,
                                                   std::optional<CoreProjectSearch> search) = 0;
    virtual async::Awaitable<CoreProjectPreview> read(std::string path, std::uint64_t offset,
                                                      std::optional<std::string> revision) = 0;

    // A plain listing.
    async::Awaitable<CoreProjectPage> list(std::string path, std::uint64_t after,
                                           std::optional<std::string> revision) {
        return list(std::move(path), after, std::move(revision), std::nullopt);
    }
};

} // namespace pelko
