#pragma once

// A test hook that keeps the order of the requests: while the control folder holds "record.json"
// (any content), every request's method is appended as one line to "requests.log" beside it.

#include "host-standin/daemon/standin_request.h"

#include <filesystem>

namespace pelko::standin {

inline constexpr const char* kRecordHook = "record.json";
inline constexpr const char* kRequestLog = "requests.log";

void recordRequest(const std::filesystem::path& folder, const StandinRequest& request);

} // namespace pelko::standin
