/*
 * Turns a host's JSON answer into a status in two stages: parsing picks the versioned or the flat
 * shape and copies the fields as texts, then previewStatusOf compares them with the review.
 * Parsing knows no review, so a well-formed answer about another grant gets through it and is
 * refused only in the second stage. The checks made through require share one error, which is
 * given no field name or value.
 */
#include "core-client/preview/preview_wire.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"

#include <boost/json/value.hpp>

namespace pelko {
namespace {

constexpr std::size_t kTokenLength = 32;

void require(bool fits) {
    if (!fits)
        throw LocalCoreError::wrongResponse();
}

CorePreviewGrantWire::Target targetOf(const json::ObjectReader& r) {
    return {r.string("host"), r.string("session"), r.string("incarnation")};
}

} // namespace

CorePreviewGrantWire CorePreviewGrantWire::fromJSON(const boost::json::value& value,
                                                    std::string_view path) {
    json::ObjectReader r(value, path);
    CorePreviewGrantWire g;
    g.id = r.string("id");
    g.target = targetOf(r.object("target"));
    g.port = r.integer<std::uint16_t>("port");
    g.ipv6 = r.boolean("ipv6");
    g.active = r.boolean("active");
    g.browserKey = r.string("browser_key");
    g.hostKey = r.string("host_key");
    g.issuedAt = r.integer<std::uint64_t>("issued_at");
    g.expiresAt = r.integer<std::uint64_t>("expires_at");
    g.mailboxToken = r.optionalString("mailbox_token");
    return g;
}

CorePreviewStatusWire CorePreviewStatusWire::fromJSON(const boost::json::value& value,
                                                      std::string_view path) {
    json::ObjectReader r(value, path);
    CorePreviewStatusWire wire;
    // The mere presence of version picks the shape, so version 1 is refused instead of being read
    // as flat.
    if (r.contains("version")) {
        require(r.integer<std::int64_t>("version") == 2);
        require(!r.contains("id") && !r.contains("target") && !r.contains("browser_key") &&
                !r.contains("host_key"));
        wire.generation = CorePreviewGeneration::fromJSON(value, path);
        wire.grant = CorePreviewGrantWire::fromJSON(r.value("grant"), r.pathOf("grant"));
        return wire;
    }
    require(!r.contains("trust") && !r.contains("creator") && !r.contains("grant"));
    wire.grant = CorePreviewGrantWire::fromJSON(value, path);
    return wire;
}

CorePreviewStatus previewStatusOf(const CorePreviewReview& review,
                                  const std::optional<CorePreviewGeneration>& generation,
                                  const CorePreviewGrantWire& grant) {
    const CorePreviewScope& scope = review.scope;
    require(grant.id == review.grantID.text());
    // A text that is not 32 hexadecimal digits is the identity parser's own error.
    const CoreSessionTarget target(CoreIdentity::fromHex(grant.target.host),
                                   CoreIdentity::fromHex(grant.target.session),
                                   CoreIdentity::fromHex(grant.target.incarnation));
    require(target == scope.target);
    // Both keys are compared as text with the lower-case form, so the same bytes written in upper
    // case are refused.
    require(grant.browserKey == coreHexString(review.browser.publicKey));
    require(grant.hostKey == coreHexString(review.browser.hostPublicKey));
    require(grant.port == scope.port && grant.ipv6 == scope.ipv6);
    // The order test comes first because the subtraction is unsigned: issued at 10 and expiring at
    // 5 would wrap to a huge number.
    require(grant.issuedAt < grant.expiresAt && grant.expiresAt - grant.issuedAt == scope.lifetime);

    std::optional<Bytes> token;
    if (grant.mailboxToken) {
        require(grant.active);
        token = coreDataFromHex(*grant.mailboxToken);
        // Encoding the bytes again leaves one accepted spelling: 64 digits C would come back as
        // lower case and differ.
        require(token && token->size() == kTokenLength &&
                coreHexString(*token) == *grant.mailboxToken);
    } else {
        require(!grant.active);
    }

    CorePreviewAccess access{review.grantID, scope, review.browser.publicKey, grant.issuedAt,
                             grant.expiresAt};
    // The time handed over is the grant's own issue time, not the local clock.
    access.check(grant.issuedAt, true);

    CorePreviewStatus status{std::move(access), grant.active, std::move(token), generation};
    // The generation has only been carried along until here; one that differs from the review's
    // therefore ends as changed, not as wrongResponse.
    status.verify(review);
    return status;
}

} // namespace pelko
