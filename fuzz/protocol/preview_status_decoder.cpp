// Arbitrary bytes as the "preview" member of a host's reply: decoding gives a wire record or one
// of the engine's errors, and checking a decoded grant against a fixed review never crashes and
// never throws anything else.
#include "core-client/preview/preview_wire.h"
#include "core/base/error.h"
#include "core/json/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

pelko::CorePreviewReview fixedReview() {
    pelko::CorePreviewReview review;
    std::array<std::uint8_t, 16> id{};
    id.fill(0x21);
    review.grantID = pelko::CoreIdentity(id);
    id.fill(0x11);
    review.scope.target.host = pelko::CoreIdentity(id);
    id.fill(0x12);
    review.scope.target.session = pelko::CoreIdentity(id);
    id.fill(0x13);
    review.scope.target.incarnation = pelko::CoreIdentity(id);
    review.scope.port = 5173;
    review.scope.lifetime = 300;
    review.scope.path = "/";
    review.browser.publicKey = pelko::Bytes(32, 0x31);
    review.browser.hostPublicKey = pelko::Bytes(32, 0xAB);
    return review;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const pelko::CorePreviewReview review = fixedReview();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto value = pelko::json::parse(text);
        const auto wire = pelko::CorePreviewStatusWire::fromJSON(value);
        (void)pelko::previewStatusOf(review, wire.generation, wire.grant);
    } catch (const pelko::Error&) {
        // Refused: the engine's own error.
    }
    return 0;
}
