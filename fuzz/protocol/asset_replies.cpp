// Arbitrary bytes as a host's answer about an attachment: read as a status reply and as a
// receipt reply, either gives a status of the asked attachment (or none) or refuses with one of
// the engine's errors; it never crashes and never throws anything else.
#include "core-client/attachments/asset_host_status.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelko::CoreSessionTarget target{pelko::CoreIdentity::fromHex(std::string(32, 'a')),
                                          pelko::CoreIdentity::fromHex(std::string(32, 'b')),
                                          pelko::CoreIdentity::fromHex(std::string(32, 'c'))};
    const auto assetID = pelko::CoreIdentity::fromHex(std::string(32, 'd'));
    pelko::LocalCoreResponse reply;
    try {
        reply = pelko::LocalCoreResponse::decode(pelko::ByteView(data, size));
    } catch (const pelko::Error&) {
        return 0;
    }
    try {
        const auto status = pelko::CoreAssetReplies::hostStatus(reply, assetID, target);
        // What was accepted describes the asked attachment and fits its size.
        if (status.descriptor.assetID() != assetID || status.descriptor.target() != target ||
            status.offset > status.descriptor.size())
            std::abort();
        if (status.phase == pelko::CoreAssetHostStatus::Phase::ready &&
            status.offset != status.descriptor.size())
            std::abort();
    } catch (const pelko::Error&) {
    }
    try {
        if (const auto status = pelko::CoreAssetReplies::receiptStatus(reply, target))
            if (status->descriptor.target() != target || !reply.assetState)
                std::abort();
    } catch (const pelko::Error&) {
    }
    return 0;
}
