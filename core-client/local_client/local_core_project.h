#pragma once

// A session's project through the client of its host, one bounded piece at a time: a page of a
// directory listing (with the progress of a filename search), a window of a file, and a
// reference to a file composed into a draft. Every reply goes through the native project reader
// before anything of it is believed; a reply it refuses, or one the host refused in its page,
// is `wrongResponse`, and nothing is retried here.
//
//   CoreProjectPage page = co_await local_client::project::listProject(*client, target, "src", 0,
//                                                                      std::nullopt);
//   CoreProjectPreview window = co_await local_client::project::readProject(*client, target,
//                                                                           "src/a.c", 0, {});

#include "core-client/local_client/local_core_client.h"
#include "core-client/session_features/feature_records.h"
#include "core/project/project_bindings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelko::local_client::project {

// "project.list" of `path` (empty for the root) from the cursor `after` (0 for a first page),
// with the revision of the listing being paged when the caller has one. With a search, the page
// carries the matching files and the directories to walk, joined with `path`, and the search
// with the counters the reader advanced; without one those stay empty whatever the reply says.
async::Awaitable<CoreProjectPage> listProject(LocalCoreClient& client, CoreSessionTarget target,
                                              std::string path, std::uint64_t after,
                                              std::optional<std::string> revision,
                                              std::optional<CoreProjectSearch> search = {});

// "project.read" of the window of `path` at `offset`.
async::Awaitable<CoreProjectPreview> readProject(LocalCoreClient& client, CoreSessionTarget target,
                                                 std::string path, std::uint64_t offset,
                                                 std::optional<std::string> revision);

// The file `preview` shows read once more, whole, at the revision it was shown at, and its
// reference composed into `draft`: at its end, or at `caret` (UTF-16 code units of `draft`, a
// negative one the start) with the caret just after the reference. Errors of the send reach the
// caller as they are; a reply the reference cannot be composed from is `wrongResponse`.
async::Awaitable<std::string> appendReference(LocalCoreClient& client, CoreProjectPreview preview,
                                              std::string draft);
async::Awaitable<CoreProjectBindings::Inserted> insertReference(LocalCoreClient& client,
                                                                CoreProjectPreview preview,
                                                                std::string draft,
                                                                std::int64_t caret);

} // namespace pelko::local_client::project
