// The request review over arbitrary status replies, for a fixed session and request id and a
// provider picked by the first byte. A review holds the caller's target and provider, grants
// approval only to an approval, is made the same again from the same reply, and the reply it was
// made from is never seen as changed. The review builds only what it reads of the reply, so the
// whole reply is also parsed here: whatever that parse refuses, review refuses too, and a review's
// digest is that of its entry's tree written again.
#include "native/src/json_canonical_internal.h"
#include "native/testing/status_reply_builder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/digest.h>
#include <pelko/json_input.h>
#include <pelko/questions.h>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// The digest of the first entry with the id, its tree parsed whole and written again; false when
// the whole parse refuses the reply (a syntax, nesting or UTF-8 fault, not the size).
bool tree_digest(const uint8_t* reply, size_t length, const uint8_t* id, size_t id_length,
                 uint8_t* digest, bool* found) {
    *found = false;
    static std::vector<uint8_t> scratch;
    scratch.resize(pelko_json_scratch_bound(length) + 64);
    const pelko_json_value* root = nullptr;
    const uint32_t error = pelko_json_parse(scratch.data(), scratch.size(), reply,
                                            static_cast<ptrdiff_t>(length), &root);
    if (error != 0)
        return error == PELKO_JSON_NOT_OBJECT;
    const pelko_json_value* pending = nullptr;
    if (pelko_json_object_member(root, reinterpret_cast<const uint8_t*>("pending_requests"), 16,
                                 &pending) != 0)
        return true;
    for (const pelko_json_value* entry = pelko_json_first(pending); entry != nullptr;
         entry = pelko_json_next(entry)) {
        const uint8_t* text = nullptr;
        ptrdiff_t text_length = 0;
        if (pelko_json_string_member(entry, reinterpret_cast<const uint8_t*>("id"), 2, &text,
                                     &text_length) != 0 ||
            static_cast<size_t>(text_length) != id_length ||
            std::memcmp(text, id, id_length) != 0) {
            continue;
        }
        static std::vector<uint8_t> encoding(262144);
        pelko::native::JsonWriter writer(encoding.data(), encoding.size());
        require(pelko::native::pelko_projection_validate_item(writer, entry) == 0);
        require(pelko_digest_sha256(writer.data(), static_cast<ptrdiff_t>(writer.length()),
                                    digest) == PELKO_OK);
        *found = true;
        break;
    }
    return true;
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
    uint8_t digest[32];
    bool found = false;
    const bool parsed = reply_length <= static_cast<ptrdiff_t>(PELKO_JSON_MAX_INPUT) &&
                        tree_digest(reply, static_cast<size_t>(reply_length), id,
                                    static_cast<size_t>(id_length), digest, &found);
    if (!parsed && reply_length > 0 && reply_length <= static_cast<ptrdiff_t>(PELKO_JSON_MAX_INPUT))
        require(status == PELKO_BAD_ARGUMENT);
    if (status == PELKO_OK)
        require(found && std::memcmp(digest, review.digest, 32) == 0);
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
