// Arbitrary decision commands against fixed reviews of a question and an approval (the first
// byte picks the provider and the kind). The check answers only the family's statuses, never
// sees the unchanged request as changed unless the command names another request, lets no
// approval of a question pass, and gives the same verdict twice.
#include "native/testing/status_reply_builder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/questions.h>
#include <string>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

struct Fixture {
    std::string replies[8];
    pelko_request_review reviews[8];

    Fixture() {
        using pelko::test_support::StatusReplyBuilder;
        std::vector<uint8_t> scratch(PELKO_REVIEW_SCRATCH);
        const pelko_target target = StatusReplyBuilder::target();
        const std::string id = StatusReplyBuilder::kRequestID;
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t provider = i % 4;
            replies[i] = (i < 4 ? StatusReplyBuilder::question(provider)
                                : StatusReplyBuilder::approval(provider))
                             .json();
            require(pelko_request_review_prepare(
                        &target, provider, reinterpret_cast<const uint8_t*>(id.data()),
                        static_cast<ptrdiff_t>(id.size()),
                        reinterpret_cast<const uint8_t*>(replies[i].data()),
                        static_cast<ptrdiff_t>(replies[i].size()), scratch.data(),
                        static_cast<ptrdiff_t>(scratch.size()), &reviews[i]) == PELKO_OK);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static Fixture fixture;
    static std::vector<uint8_t> scratch(PELKO_REVIEW_SCRATCH);
    const uint32_t pick = data[0] % 8;
    const std::string& reply = fixture.replies[pick];
    const pelko_request_review& review = fixture.reviews[pick];
    const std::string id = pelko::test_support::StatusReplyBuilder::kRequestID;
    const auto check = [&] {
        return pelko_request_review_check(
            &review, reinterpret_cast<const uint8_t*>(id.data()), static_cast<ptrdiff_t>(id.size()),
            reinterpret_cast<const uint8_t*>(reply.data()), static_cast<ptrdiff_t>(reply.size()),
            data + 1, static_cast<ptrdiff_t>(size - 1), scratch.data(),
            static_cast<ptrdiff_t>(scratch.size()));
    };
    const pelko_status status = check();
    require(status == PELKO_OK || status == PELKO_BAD_ARGUMENT ||
            status == PELKO_OUTPUT_TOO_SMALL || status == PELKO_OVER_LIMIT ||
            status == PELKO_WRONG_TARGET || status == PELKO_CHANGED || status == 17u);
    const std::string command(reinterpret_cast<const char*>(data + 1), size - 1);
    // The review is current, so "changed" can only come from another request id.
    require(status != PELKO_CHANGED || command.find("provider_request_id") != std::string::npos);
    // Only a denial, an answer to a question or an approval of an approval passes.
    require(status != PELKO_OK || command.find("session.") != std::string::npos);
    require(check() == status);
    return 0;
}
