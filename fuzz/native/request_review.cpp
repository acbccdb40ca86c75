// The request review over arbitrary status replies, for a fixed session and request id and a
// provider picked by the first byte. A review holds the caller's target and provider, grants
// approval only to an approval, is made the same again from the same reply, and the reply it was
// made from is never seen as changed.
#include "../../native/testing/status_reply_builder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/questions.h>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    using pelko::test_support::StatusReplyBuilder;
    const uint32_t provider = data[0] % 4;
    const pelko_target target = StatusReplyBuilder::target();
    const auto* id = reinterpret_cast<const uint8_t*>(StatusReplyBuilder::kRequestID);
    const auto id_length = static_cast<ptrdiff_t>(std::strlen(StatusReplyBuilder::kRequestID));
    const uint8_t* reply = data + 1;
    const auto reply_length = static_cast<ptrdiff_t>(size - 1);
    static std::vector<uint8_t> scratch(PELKO_REVIEW_SCRATCH);
    pelko_request_review review;
    std::memset(&review, 0xa5, sizeof review);
    const pelko_status status = pelko_request_review_prepare(
        &target, provider, id, id_length, reply, reply_length, scratch.data(),
        static_cast<ptrdiff_t>(scratch.size()), &review);
    if (status != PELKO_OK) {
        require(status == PELKO_BAD_ARGUMENT || status == PELKO_OUTPUT_TOO_SMALL ||
                status == PELKO_OVER_LIMIT || status == PELKO_WRONG_TARGET ||
                status == PELKO_CHANGED);
        return 0;
    }
    require(std::memcmp(&review.target, &target, sizeof target) == 0);
    require(review.provider == provider && review.kind <= 1);
    require(review.can_approve <= review.kind);
    pelko_request_review again;
    require(pelko_request_review_prepare(&target, provider, id, id_length, reply, reply_length,
                                         scratch.data(), static_cast<ptrdiff_t>(scratch.size()),
                                         &again) == PELKO_OK);
    require(std::memcmp(&again, &review, sizeof review) == 0);
    pelko_voice_question_list list{nullptr, 0};
    const pelko_status questions =
        pelko_request_review_questions(&review, id, id_length, reply, reply_length, scratch.data(),
                                       static_cast<ptrdiff_t>(scratch.size()), &list);
    require(questions == PELKO_OK ||
            (review.kind == PELKO_REQUEST_KIND_QUESTION &&
             (questions == PELKO_BAD_ARGUMENT || questions == PELKO_OUTPUT_TOO_SMALL)));
    require(questions != PELKO_OK || review.kind == PELKO_REQUEST_KIND_QUESTION || list.count == 0);
    return 0;
}
