/*
 * Looks for the hook file at each call, so logging starts and stops with that file, without a
 * restart.
 */
#include "host-standin/daemon/standin_request_log.h"

#include <fstream>
#include <system_error>

namespace pelko::standin {

void recordRequest(const std::filesystem::path& folder, const StandinRequest& request) {
    std::error_code missing;
    // With the error_code, a check that fails reads as no hook instead of throwing.
    if (!std::filesystem::exists(folder / kRecordHook, missing))
        return;
    std::ofstream(folder / kRequestLog, std::ios::app) << request.op << '\n';
}

} // namespace pelko::standin
