// Arbitrary bytes as one saved replacement. The reader either gives a record or refuses with the
// JSON layer's error, and a stored readout is checked against its record with the installer's
// error only; it never crashes and never throws anything else. A record that is read must be
// written pretty and sorted and read back equal, its date included.
#include "core/base/error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/replacement_records/host_replacement_records.h"
#include "host-installation/service_files/host_service_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto record =
            pelko::HostReplacementRecord::fromJSON(pelko::json::parse(pelko::ByteView(data, size)));
        auto written =
            pelko::json::writeBytes(record.toJSON(), pelko::json::WriteOptions::prettySorted());
        auto back = pelko::HostReplacementRecord::fromJSON(pelko::json::parse(written));
        if (!(back == record) ||
            back.createdAt.secondsSinceReference != record.createdAt.secondsSinceReference)
            std::abort();
        if (record.creation) {
            try {
                record.creation->validate(record);
            } catch (const pelko::HostServiceError&) {
            }
        }
        try {
            (void)record.configuration();
        } catch (const pelko::HostServiceError&) {
        }
    } catch (const pelko::Error&) {
    }
    return 0;
}
