// Arbitrary bytes as a host's answer about an attachment: read as a status reply, as a receipt
// reply and as the reply to a read of 4 bytes at offset 4, each gives a status of the asked
// attachment (or none) or exactly the bytes asked for, or refuses with one of the engine's
// errors; it never crashes and never throws anything else.
#include "core-client/attachments/asset_host_status.h"
#include "core/json/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pelko::CoreSessionTarget target{pelko::CoreIdentity::fromHex(std::string(32, 'a')),
                                          pelko::CoreIdentity::fromHex(std::string(32, 'b')),
                                          pelko::CoreIdentity::fromHex(std::string(32, 'c'))};
    const auto assetID = pelko::CoreIdentity::fromHex(std::string(32, 'd'));
    static const auto descriptor = pelko::CoreAssetDescriptor::fromJSON(pelko::json::parse(
        R"({"version":1,"target":{"host":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","session":)"
        R"("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","incarnation":"cccccccccccccccccccccccccccccccc"},)"
        R"("asset_id":"dddddddddddddddddddddddddddddddd","sha256":)"
        R"("0000000000000000000000000000000000000000000000000000000000000000","size":100,)"
        R"("name":"plan.txt","mime":"text/plain"})"));
    pelko::LocalCoreResponse reply;
    try {
        reply = pelko::LocalCoreResponse::decode(pelko::ByteView(data, size));
    } catch (const pelko::Error&) {
        return 0;
    }
    try {
        const auto status = pelko::asset_replies::hostStatus(reply, assetID, target);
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
        if (const auto status = pelko::asset_replies::receiptStatus(reply, target))
            if (status->descriptor.target() != target || !reply.assetState)
                std::abort();
    } catch (const pelko::Error&) {
    }
    try {
        if (pelko::asset_replies::chunkData(reply, descriptor, 4, 4).size() != 4 ||
            reply.asset != descriptor || reply.offset != 4u)
            std::abort();
    } catch (const pelko::Error&) {
    }
    return 0;
}
