// The repository reply reader over any reply bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/repo_reply.h>
#include <vector>

// Parses the input once, then puts the resulting root through the request check, the target reader
// and three field getters. Their statuses are discarded, so a refusal there is as acceptable as a
// success and does not stop the later calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> arena(pelko_json_scratch_bound(size));
    const pelko_json_value* root = nullptr;
    if (pelko_repo_reply_parse(arena.data(), arena.size(), data, static_cast<ptrdiff_t>(size),
                               &root) != PELKO_REPO_OK) {
        return 0;
    }
    pelko_repo_reply_result result;
    // The length passed with it is 5, the characters of req-1 without the terminating zero.
    const char id[] = "req-1";
    (void)pelko_repo_reply_check(root, reinterpret_cast<const uint8_t*>(id), 5, &result);
    for (ptrdiff_t i = 0; i < result.error_length; ++i)
        (void)result.error[i];
    pelko_target expected{};
    (void)pelko_repo_reply_target(root, &expected);
    const uint8_t* text = nullptr;
    ptrdiff_t length = 0;
    uint64_t count = 0;
    uint8_t present = 0;
    // Each name goes through all three getters, so a getter can meet a member of another type or
    // none at all.
    for (const char* name : {"branch", "count", "path", "ahead"}) {
        const auto* n = reinterpret_cast<const uint8_t*>(name);
        const auto nl = static_cast<ptrdiff_t>(std::strlen(name));
        (void)pelko_repo_reply_string(root, n, nl, &text, &length);
        (void)pelko_repo_reply_count(root, n, nl, &count, &present);
        (void)pelko_repo_reply_text(root, n, nl, 64, &text, &length, &present);
    }
    return 0;
}
