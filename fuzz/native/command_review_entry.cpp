// The review's entries over any typed input, root and phrase buffer. The first byte chooses the
// phrase buffer's length (64 to 127) and how the input is cut for a session's reviewer; the rest
// is the root up to the first zero byte, then the input. Guard bytes around the phrase buffer and
// the result stay as they were, and every answer is empty or a reason of the table whose action
// begins with that reason's phrase and lies in the core's text or the phrase buffer.
#include "native/src/command_review_internal.h"

#include <cstdlib>
#include <cstring>
#include <pelko/command_review.h>
#include <vector>

namespace {

using namespace pelko::native::review;

void check(bool condition) {
    if (!condition)
        std::abort();
}

constexpr std::size_t kGuard = 32;
constexpr std::uint8_t kFill = 0xA5;

Text textOf(const pelko_native_bytes& bytes) {
    check(bytes.data != nullptr && bytes.length >= 0);
    return Text(reinterpret_cast<const char*>(bytes.data), static_cast<std::size_t>(bytes.length));
}

struct Buffers {
    std::vector<std::uint8_t> phrase;
    std::vector<std::uint8_t> result;

    explicit Buffers(std::size_t phraseLength)
        : phrase(phraseLength + 2 * kGuard, kFill),
          result(sizeof(pelko_command_risk) + 2 * kGuard + 8, kFill) {}

    std::uint8_t* phraseStart() { return phrase.data() + kGuard; }
    pelko_command_risk* risk() {
        // Aligned inside its guards.
        auto at = reinterpret_cast<std::uintptr_t>(result.data() + kGuard);
        at = (at + 7) & ~std::uintptr_t{7};
        return reinterpret_cast<pelko_command_risk*>(at);
    }

    void checkAnswer(std::size_t phraseLength) {
        for (std::size_t i = 0; i < kGuard; ++i) {
            check(phrase[i] == kFill);
            check(phrase[kGuard + phraseLength + i] == kFill);
        }
        const auto* start = reinterpret_cast<const std::uint8_t*>(risk());
        for (const std::uint8_t* p = result.data(); p < start; ++p)
            check(*p == kFill);
        for (const std::uint8_t* p = start + sizeof(pelko_command_risk);
             p < result.data() + result.size(); ++p)
            check(*p == kFill);
        const pelko_command_risk& r = *risk();
        const Text reason = textOf(r.reason);
        const Text action = textOf(r.action);
        if (r.destructive == 0) {
            check(reason.empty() && action.empty());
            return;
        }
        check(r.destructive == 1 && isReviewReason(reason));
        check(action.size() <= 64 && startsWith(action, actionPhraseOf(reason)));
        const bool inPhrase = r.action.data >= phraseStart() &&
                              r.action.data + r.action.length <= phraseStart() + phraseLength;
        check(inPhrase || action == actionPhraseOf(reason));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const std::size_t phraseLength = 64 + (flags & 0x3F);
    const std::size_t cut = 1 + (flags >> 6) * 97;
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;
    const void* zero = std::memchr(rest, 0, restSize);
    const std::size_t rootLength =
        zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - rest) : 0;
    const std::uint8_t* input = zero ? rest + rootLength + 1 : rest;
    const std::size_t inputLength = restSize - (zero ? rootLength + 1 : 0);

    {
        Buffers buffers(phraseLength);
        const pelko_status status =
            pelko_command_review(input, inputLength, rest, rootLength, buffers.phraseStart(),
                                 phraseLength, buffers.risk());
        check(status ==
              (inputLength > PELKO_COMMAND_REVIEW_INPUT_MAX ? PELKO_BAD_ARGUMENT : PELKO_OK));
        if (status == PELKO_OK)
            buffers.checkAnswer(phraseLength);
    }

    // The same bytes through a session's reviewer, cut into pieces; each piece without a finding
    // is taken, each with one is let through as typed.
    std::vector<std::uint64_t> block(PELKO_COMMAND_REVIEWER_SIZE / 8);
    check(pelko_command_reviewer_init(block.data(), PELKO_COMMAND_REVIEWER_SIZE) == PELKO_OK);
    for (std::size_t at = 0; at < inputLength; at += cut) {
        const std::size_t piece = inputLength - at < cut ? inputLength - at : cut;
        Buffers buffers(phraseLength);
        check(pelko_command_reviewer_review(block.data(), PELKO_COMMAND_REVIEWER_SIZE, input + at,
                                            piece, rest, rootLength, buffers.phraseStart(),
                                            phraseLength, buffers.risk()) == PELKO_OK);
        buffers.checkAnswer(phraseLength);
        if (buffers.risk()->destructive)
            check(pelko_command_reviewer_typed(block.data(), PELKO_COMMAND_REVIEWER_SIZE,
                                               input + at, piece, rest, rootLength) == PELKO_OK);
    }
    return 0;
}
