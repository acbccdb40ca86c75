// Arbitrary bytes as the daemon's fresh-host answer. The reader either gives a readout or refuses
// with the JSON layer's error; `validate` refuses only with the installer's error. A readout that
// is read must survive the journal form unchanged, and one that a record accepts must still be
// accepted after that round trip.
#include "core/base/error.h"
#include "core/json/json_reader.h"
#include "host-installation/replacement_records/host_replacement_records.h"
#include "host-installation/service_files/host_service_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto creation = pelko::HostFreshCreation::fromDaemonJSON(
            pelko::json::parse(pelko::ByteView(data, size)));
        auto back = pelko::HostFreshCreation::fromJSON(creation.toJSON());
        if (!(back == creation))
            std::abort();
        // A record built to fit the readout's own claims, so that the identity rules are reached.
        pelko::HostReplacementRecord record;
        std::string hyphenated = creation.operationId;
        if (hyphenated.size() == 32)
            for (std::size_t at : {20, 16, 12, 8})
                hyphenated.insert(at, "-");
        if (auto id = pelko::Uuid::parse(hyphenated))
            record.id = *id;
        record.replacementState = creation.stateDirectory;
        record.originalIdentity.host = creation.originalHost;
        record.originalIdentity.publicKey = creation.originalPublicKey;
        bool accepted = true;
        try {
            creation.validate(record);
        } catch (const pelko::HostServiceError&) {
            accepted = false;
        }
        if (accepted) {
            try {
                back.validate(record);
            } catch (const pelko::HostServiceError&) {
                std::abort();
            }
            if (back.isComplete() && (!back.host || !back.publicKey || !back.directoryInode))
                std::abort();
        }
    } catch (const pelko::Error&) {
    }
    return 0;
}
