// Arbitrary bytes as the daemon's state-data answers: an inspection, and a record or null. Each
// reader either gives a value or refuses with the JSON layer's error; `validate` refuses only
// with the installer's error. A value that is read must survive the saved form unchanged.
#include "core/base/error.h"
#include "core/json/json_reader.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/service_files/host_service_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::json::value answer;
    try {
        answer = pelko::json::parse(pelko::ByteView(data, size));
    } catch (const pelko::Error&) {
        return 0;
    }
    try {
        auto inspection = pelko::HostDataInspection::fromDaemonJSON(answer);
        if (!(pelko::HostDataInspection::fromJSON(inspection.toJSON()) == inspection))
            std::abort();
        (void)pelko::isLowercaseHex(inspection.host, 16);
    } catch (const pelko::Error&) {
    }
    try {
        auto record = pelko::HostDataErasureRecord::optionalFromDaemonJSON(answer);
        if (record) {
            if (!(pelko::HostDataErasureRecord::fromJSON(record->toJSON()) == *record))
                std::abort();
            try {
                pelko::Uuid id;
                pelko::validate(*record, id, record->review.stateDirectory);
            } catch (const pelko::HostServiceError&) {
            }
        }
    } catch (const pelko::Error&) {
    }
    return 0;
}
