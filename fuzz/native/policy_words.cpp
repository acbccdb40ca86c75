// The policy entries over words a host sends: failure codes, session words, receipt states,
// provider names, labels and device names.
#include <cstddef>
#include <cstdint>
#include <pelko/carrier_policy.h>
#include <pelko/client_policy.h>
#include <pelko/method.h>
#include <vector>

// Statuses and outputs are dropped, so a refusal counts as much as a success: a run fails when an
// entry crashes or a sanitizer stops it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The copy is as long as the input, so a read past the end leaves its heap block.
    std::vector<uint8_t> copy(data, data + size);
    const uint8_t* text = copy.data();
    const auto length = static_cast<ptrdiff_t>(size);
    // One input serves as three adjoining words, the last taking the remainder: 8 bytes split into
    // 2, 2 and 4. Below 3 bytes the first two words are empty.
    const size_t third = size / 3;
    uint32_t out = 0;
    (void)pelko_failure_class_entry(text, length, &out);
    (void)pelko_display_name_valid(text, length, &out);
    (void)pelko_provider_kind(text, length, &out);
    pelko_session_summary_out summary;
    (void)pelko_session_group(text, static_cast<ptrdiff_t>(third), text + third,
                              static_cast<ptrdiff_t>(third), text + 2 * third,
                              static_cast<ptrdiff_t>(size - 2 * third), 1, -1, 1, &summary);
    (void)pelko_session_activity(
        text, static_cast<ptrdiff_t>(third), text + third, static_cast<ptrdiff_t>(third),
        text + 2 * third, static_cast<ptrdiff_t>(size - 2 * third), 0, 0, uint64_t{1} << 32, &out);
    pelko_receipt_retry_out retry;
    (void)pelko_receipt_retry(0, 0, text, static_cast<ptrdiff_t>(third), text + third,
                              static_cast<ptrdiff_t>(size - third), 0, 3, &retry);
    // The verb buffer grows with the input but never falls below 16 bytes, so short words still
    // have room for an answer.
    std::vector<uint8_t> verb(size < 16 ? 16 : size);
    ptrdiff_t written = 0;
    (void)pelko_action_verb(text, length, verb.data(), static_cast<ptrdiff_t>(verb.size()),
                            &written);
    uint8_t found = 0, code = 0, flag = 0;
    (void)pelko_method_code(text, length, &found, &code);
    (void)pelko_command_known(text, length, &flag);
    return 0;
}
