// The question payload reader over arbitrary bytes for every provider. A refused payload leaves
// the output untouched; a read one holds 1 to 32 questions within every text limit, with flags of
// 0 or 1 and distinct answer keys, and reads the same again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/questions.h>
#include <vector>

namespace {

bool fits(pelko_native_bytes text, ptrdiff_t maximum) {
    // A null pointer is accepted only with a length of zero; a negative length fails first.
    return text.length >= 0 && text.length <= maximum && (text.length == 0 || text.data != nullptr);
}

bool same(pelko_native_bytes a, pelko_native_bytes b) {
    // Lengths are compared first, so memcmp stays within both texts, and empty texts are equal
    // without their pointers being read.
    return a.length == b.length &&
           (a.length == 0 || std::memcmp(a.data, b.data, static_cast<size_t>(a.length)) == 0);
}

// Unlike assert, this check also works in builds with NDEBUG, and the abort is what the fuzzer
// reports as a crash.
void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte only picks the provider, so the reader gets size - 1 bytes, possibly none.
    const uint32_t provider = data[0] % 5; // 4 is no provider
    static std::vector<uint8_t> scratch(PELKO_QUESTION_SCRATCH);
    // A marker that is only compared, not followed: a non-null pointer and a count of 99 show
    // whether a refusal wrote to the output, even if it wrote null or 0.
    pelko_voice_question_list list{reinterpret_cast<const pelko_voice_question*>(&scratch), 99};
    const pelko_voice_question_list untouched = list;
    const pelko_status status =
        pelko_voice_questions_read(provider, data + 1, static_cast<ptrdiff_t>(size - 1),
                                   scratch.data(), static_cast<ptrdiff_t>(scratch.size()), &list);
    if (status != PELKO_OK) {
        require(list.questions == untouched.questions && list.count == untouched.count);
        require(status == PELKO_BAD_ARGUMENT || status == PELKO_OUTPUT_TOO_SMALL ||
                status == PELKO_OVER_LIMIT);
        return 0;
    }
    // Success is itself an error for ACP and for the value that names no provider.
    require(provider != PELKO_AGENT_ACP && provider <= PELKO_AGENT_OPENCODE);
    require(list.count >= 1 && list.count <= PELKO_QUESTION_MAX_COUNT);
    for (uint64_t i = 0; i < list.count; ++i) {
        const pelko_voice_question& q = list.questions[i];
        require(fits(q.answer_key, 16384) && q.answer_key.length > 0);
        require(fits(q.title, 16384) && q.title.length > 0);
        require(fits(q.header, 256));
        require(q.secret <= 1 && q.multiple <= 1 && q.custom <= 1);
        require(q.max_text_bytes == PELKO_QUESTION_MAX_TEXT_BYTES);
        require(q.option_count <= 32 && (q.option_count == 0 || q.options != nullptr));
        for (uint64_t k = 0; k < q.option_count; ++k)
            require(fits(q.options[k].label, 4096) && fits(q.options[k].description, 16384));
        // Compares each key with the earlier ones, so every pair is checked once: 3 questions take
        // 0 + 1 + 2 = 3 comparisons.
        for (uint64_t k = 0; k < i; ++k)
            require(!same(list.questions[k].answer_key, q.answer_key));
        require(provider != PELKO_AGENT_OPENCODE || q.secret == 0);
        require(provider != PELKO_AGENT_CODEX || q.multiple == 0);
    }
    // The same bytes read into a second scratch give the same records.
    static std::vector<uint8_t> again(PELKO_QUESTION_SCRATCH);
    pelko_voice_question_list second{nullptr, 0};
    require(pelko_voice_questions_read(provider, data + 1, static_cast<ptrdiff_t>(size - 1),
                                       again.data(), static_cast<ptrdiff_t>(again.size()),
                                       &second) == PELKO_OK);
    // The counts must match before the loop, which uses the first list's count to index the
    // second.
    require(second.count == list.count);
    for (uint64_t i = 0; i < list.count; ++i) {
        const pelko_voice_question& a = list.questions[i];
        const pelko_voice_question& b = second.questions[i];
        // Texts are compared by content, as the two reads were given different buffers. Of the
        // options, only their number is compared.
        require(same(a.answer_key, b.answer_key) && same(a.title, b.title) &&
                same(a.header, b.header) && a.secret == b.secret && a.multiple == b.multiple &&
                a.custom == b.custom && a.option_count == b.option_count);
    }
    return 0;
}
