/*
 * Hands message attachments to the native library, either to check them for a target or to compute
 * a digest over them and the message text. Both entry points read the JSON descriptors with
 * prepare(), flatten them with nativeList(), convert the target and make one native call. The
 * native structs point into strings owned by the prepared vector, so that vector has to stay alive
 * and unmoved in memory until the call returns.
 */
#include "core-client/attachments/asset_message.h"

#include "core-client/attachments/asset_error.h"
#include "core/json/json_reader.h"

#include <algorithm>
#include <pelko/assets.h>

namespace pelko::CoreAssetMessage {
namespace {

// The descriptor's fields in a form whose addresses stay fixed for the native call.
struct Prepared {
    // Owns the characters that native.name points to. A short string may keep them inside the
    // object itself, so moving a Prepared to another address can leave that pointer stale.
    std::string name;
    std::string mime;
    pelko_asset_descriptor native{};
};

std::vector<Prepared> prepare(std::span<const CoreAssetDescriptor> attachments) {
    // Checked before any JSON is read. Exactly kMaxAttachments descriptors still pass.
    if (attachments.size() > kMaxAttachments)
        throw CoreAssetError(CoreAssetErrorCase::limit);
    std::vector<Prepared> prepared(attachments.size());
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        Prepared& p = prepared[i];
        try {
            const json::ObjectReader r(attachments[i].fields, "asset");
            p.native.version = r.integer<std::uint32_t>("version");
            const auto target = CoreSessionTarget::fromJSON(r.value("target"), r.pathOf("target"));
            std::copy(target.host.bytes.begin(), target.host.bytes.end(), p.native.target.host);
            std::copy(target.session.bytes.begin(), target.session.bytes.end(),
                      p.native.target.session);
            std::copy(target.incarnation.bytes.begin(), target.incarnation.bytes.end(),
                      p.native.target.incarnation);
            const auto id = CoreIdentity::fromJSON(r.value("asset_id"), r.pathOf("asset_id"));
            std::copy(id.bytes.begin(), id.bytes.end(), p.native.id);
            const Bytes sha256 = r.bytes("sha256");
            // Must come before the copy, which takes its length from the source and would write
            // past the fixed array if the hash were longer.
            if (sha256.size() != sizeof p.native.sha256)
                throw CoreAssetError(CoreAssetErrorCase::invalidDescriptor);
            std::copy(sha256.begin(), sha256.end(), p.native.sha256);
            p.native.size = r.integer<std::uint64_t>("size");
            p.name = r.string("name");
            p.mime = r.string("mime");
        } catch (const CoreAssetError&) {
            // Passes on an error that already has its case, such as the one for a hash of the
            // wrong size, before the broader handler below is tried.
            throw;
        } catch (const Error&) {
            // A descriptor whose JSON cannot be read is refused like one the core refuses.
            throw CoreAssetError(CoreAssetErrorCase::invalidDescriptor);
        }
    }
    // The texts are pointed at only once the vector no longer moves.
    for (auto& p : prepared) {
        p.native.name = {reinterpret_cast<const std::uint8_t*>(p.name.data()), p.name.size()};
        p.native.mime = {reinterpret_cast<const std::uint8_t*>(p.mime.data()), p.mime.size()};
    }
    // Returning moves the vector or builds it in place, and either way its elements keep their
    // addresses. A copy would hold pointers into the strings of the original.
    return prepared;
}

// The native calls take one contiguous array of structs, without the strings between them. The
// copied structs still point into prepared, which must therefore outlive this list.
std::vector<pelko_asset_descriptor> nativeList(const std::vector<Prepared>& prepared) {
    std::vector<pelko_asset_descriptor> list;
    list.reserve(prepared.size());
    for (const auto& p : prepared)
        list.push_back(p.native);
    return list;
}

pelko_target nativeTarget(const CoreSessionTarget& target) {
    pelko_target out{};
    std::copy(target.host.bytes.begin(), target.host.bytes.end(), out.host);
    std::copy(target.session.bytes.begin(), target.session.bytes.end(), out.session);
    std::copy(target.incarnation.bytes.begin(), target.incarnation.bytes.end(), out.incarnation);
    return out;
}

} // namespace

std::vector<std::string> encode(std::span<const CoreAssetDescriptor> attachments,
                                const CoreSessionTarget& target) {
    const auto prepared = prepare(attachments);
    const auto list = nativeList(prepared);
    const pelko_target t = nativeTarget(target);
    // With no attachments the native check still runs, with a count of 0, and the list of IDs
    // comes out empty.
    CoreAssetError::check(pelko_message_assets_check(&t, list.data(), list.size()));
    std::vector<std::string> ids;
    ids.reserve(list.size());
    // The IDs come back in the order of the attachments, in the text form of CoreIdentity.
    for (const auto& d : list) {
        std::array<std::uint8_t, 16> raw{};
        std::copy(std::begin(d.id), std::end(d.id), raw.begin());
        ids.push_back(CoreIdentity(raw).text());
    }
    return ids;
}

std::array<std::uint8_t, 32> digest(std::string_view text, const CoreSessionTarget& target,
                                    std::span<const CoreAssetDescriptor> attachments) {
    const auto prepared = prepare(attachments);
    const auto list = nativeList(prepared);
    const pelko_target t = nativeTarget(target);
    std::array<std::uint8_t, 32> out{};
    // The digest is returned only after the native result has gone through the check, so a refusal
    // that throws never hands out the zeroed array.
    CoreAssetError::check(
        pelko_message_assets_digest(&t, reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size(), list.data(), list.size(), out.data()));
    return out;
}

} // namespace pelko::CoreAssetMessage
