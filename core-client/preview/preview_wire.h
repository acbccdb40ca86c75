#pragma once

// A host's answer about one preview grant as it arrives, and its conversion into a status that
// was checked field by field against the reviewed grant. A mismatch anywhere means the host spoke
// of another grant, session or key, and the answer is refused.
//
//   auto wire = CorePreviewStatusWire::fromJSON(reply.at("preview"));   // wrongResponse
//   auto status = CorePreviewStatus(review, wire.generation, wire.grant) // or previewStatusOf

#include "core/preview/preview_grant.h"
#include "core/preview/preview_status.h"

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CorePreviewGrantWire {
    // The session's address as the host writes it: three texts of 32 hexadecimal digits.
    struct Target {
        std::string host;
        std::string session;
        std::string incarnation;
        friend bool operator==(const Target&, const Target&) = default;
    };

    std::string id;
    Target target;
    std::string browserKey;
    std::string hostKey;
    std::uint16_t port = 0;
    bool ipv6 = false;
    std::uint64_t issuedAt = 0;
    std::uint64_t expiresAt = 0;
    bool active = false;
    std::optional<std::string> mailboxToken; // a secret: never logged or put in an error

    // A missing or mistyped key is the JSON layer's error.
    static CorePreviewGrantWire fromJSON(const boost::json::value& value,
                                         std::string_view path = {});

    friend bool operator==(const CorePreviewGrantWire&, const CorePreviewGrantWire&) = default;
};

struct CorePreviewStatusWire {
    CorePreviewGrantWire grant;
    std::optional<CorePreviewGeneration> generation;

    // The versioned shape (version 2 with the generation beside a nested grant) or the flat one
    // (the grant's keys alone); any mixture throws LocalCoreError wrongResponse.
    static CorePreviewStatusWire fromJSON(const boost::json::value& value,
                                          std::string_view path = {});

    friend bool operator==(const CorePreviewStatusWire&, const CorePreviewStatusWire&) = default;
};

// The grant checked against `review`: a disagreeing field throws LocalCoreError wrongResponse, an
// access of the wrong form or out of time CorePreviewError, and the status must then pass its
// own comparison with the review.
CorePreviewStatus previewStatusOf(const CorePreviewReview& review,
                                  const std::optional<CorePreviewGeneration>& generation,
                                  const CorePreviewGrantWire& grant);

} // namespace pelko
