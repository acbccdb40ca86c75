#pragma once

// The records of a web preview grant: what it reaches, the access a host issues, the grant the
// owner reviews and the host-key trust generation it is bound to, with their JSON codings and the
// checks the native core runs on them. Every check throws CorePreviewError.
//
//   review.validate();                               // invalid or changed
//   access.check(access.issuedAt, /*active=*/true);  // expired or invalid
//   auto generation = CorePreviewGeneration(trust, deviceKey);

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/trust/core_trust_context.h"

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <pelko/preview.h>
#include <string>
#include <string_view>

namespace pelko {

struct CorePreviewAccess;

struct CorePreviewScope {
    CoreSessionTarget target;
    std::uint16_t port = 0;
    bool ipv6 = false;
    std::uint16_t lifetime = 0; // seconds
    std::string path;

    // Whether this scope can be granted under `grantID` to `browserKey`; throws invalid.
    void checkRequest(const CoreIdentity& grantID, ByteView browserKey) const;

    boost::json::value toJSON() const;
    static CorePreviewScope fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CorePreviewScope&, const CorePreviewScope&) = default;
};

struct CorePreviewAccess {
    CoreIdentity id;
    CorePreviewScope scope;
    Bytes browser; // 32 bytes in a usable access
    std::uint64_t issuedAt = 0;
    std::uint64_t expiresAt = 0;

    // The zero-filled native record; invalid unless `browser` has 32 bytes.
    pelko_preview_access native(bool active = true) const;
    // Throws expired outside the access's window or when it is no longer active, and invalid
    // for an access of the wrong form.
    void check(std::uint64_t now, bool active) const;

    boost::json::value toJSON() const;
    static CorePreviewAccess fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CorePreviewAccess&, const CorePreviewAccess&) = default;
};

struct CorePreviewGeneration {
    struct Selector {
        std::uint32_t kind = 0; // 1 legacy, 2 a generation proper
        std::string id;         // 32 lower-case hexadecimal digits
        std::uint32_t serial = 0;
        friend bool operator==(const Selector&, const Selector&) = default;
    };
    struct Creator {
        std::string device; // 64 lower-case hexadecimal digits
        Selector generation;
        friend bool operator==(const Creator&, const Creator&) = default;
    };

    CoreTrustContext trust;
    Creator creator;

    CorePreviewGeneration() = default;
    CorePreviewGeneration(CoreTrustContext t, Creator c)
        : trust(std::move(t)), creator(std::move(c)) {}
    // Bound to the trust context's candidate generation; invalid for a device key that is not 32
    // bytes.
    CorePreviewGeneration(const CoreTrustContext& trust, ByteView deviceKey);

    // Whether this generation binds `access` to `hostPublicKey`; invalid for a key that is not 32
    // bytes, changed for everything else the native check or the candidate refuses.
    void verify(const CorePreviewAccess& access, ByteView hostPublicKey) const;

    boost::json::value toJSON() const;
    static CorePreviewGeneration fromJSON(const boost::json::value& value,
                                          std::string_view path = {});

    friend bool operator==(const CorePreviewGeneration&, const CorePreviewGeneration&) = default;
};

struct CorePreviewReview {
    struct Browser {
        Bytes publicKey;
        Bytes hostPublicKey; // 32 bytes
        Bytes relay;         // opaque, at most 4,096 bytes
        std::optional<CorePreviewGeneration> generation;

        // The flat form without a generation, the versioned form with one.
        boost::json::value toJSON() const;
        static Browser fromJSON(const boost::json::value& value, std::string_view path = {});

        friend bool operator==(const Browser&, const Browser&) = default;
    };
    struct Labels {
        std::string agent;   // at most 256 bytes
        std::string project; // at most 4,096 bytes
        std::string host;    // at most 256 bytes

        boost::json::value toJSON() const;
        static Labels fromJSON(const boost::json::value& value, std::string_view path = {});

        friend bool operator==(const Labels&, const Labels&) = default;
    };

    static constexpr std::size_t kRelayMax = 4096;
    static constexpr std::size_t kShortLabelMax = 256;
    static constexpr std::size_t kProjectLabelMax = 4096;

    Uuid id;
    CoreIdentity grantID;
    CorePreviewScope scope;
    Browser browser;
    Labels labels;

    // The access this review would be issued as at time 1, as the checks form it.
    CorePreviewAccess formedAccess() const;
    // Sizes, then the scope, then the generation; the first failure is thrown.
    void validate() const;

    boost::json::value toJSON() const;
    static CorePreviewReview fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CorePreviewReview&, const CorePreviewReview&) = default;
};

} // namespace pelko
