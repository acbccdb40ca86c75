// Any reply body appended or inserted into any draft at any cursor in either unit.
#include "fuzz/native/project_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/project.h>
#include <vector>

using pelko::fuzz::projectRequest;
using pelko::fuzz::text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    // Bit 0 chooses insert or append, and bit 1 a roomy or a tight output. The bits from 2 up give
    // the spare bytes of a tight one, and bit 7 is also the unit of an insert.
    const uint8_t mode = data[0];
    const size_t draft_length = data[1] <= size - 3 ? data[1] : size - 3;
    // The cursor is not tied to the draft length, so it may lie past the end of the draft.
    const uint64_t cursor = data[2];
    std::vector<uint8_t> draft(data + 3, data + 3 + draft_length);
    std::vector<uint8_t> reply(data + 3 + draft_length, data + size);
    pelko_project_request request = projectRequest(PELKO_PROJECT_REFERENCE);
    request.path = text("a.txt");
    request.revision = text("rev-1");
    std::vector<uint8_t> scratch(2 * reply.size() + 262144);
    // Sometimes too short, so the output bound is exercised too.
    std::vector<uint8_t> output(mode & 2 ? draft.size() + 65536 : draft.size() + (mode >> 2));
    uint64_t written = 0, new_cursor = 0;
    pelko_status status;
    if (mode & 1) {
        status = pelko_project_reference_insert(
            &request, reply.data(), static_cast<ptrdiff_t>(reply.size()), draft.data(),
            static_cast<ptrdiff_t>(draft.size()), cursor, (mode >> 7) & 1, scratch.data(),
            scratch.size(), output.data(), output.size(), &written, &new_cursor);
        // The new cursor may stand at the very end of the written text but not beyond it.
        if (status == PELKO_OK && new_cursor > written)
            __builtin_trap();
    } else {
        status = pelko_project_reference_append(
            &request, reply.data(), static_cast<ptrdiff_t>(reply.size()), draft.data(),
            static_cast<ptrdiff_t>(draft.size()), scratch.data(), scratch.size(), output.data(),
            output.size(), &written);
        // Appending must leave the draft as an unchanged prefix. The output is never shorter than
        // the draft, so this comparison stays inside it.
        if (status == PELKO_OK && std::memcmp(output.data(), draft.data(), draft.size()) != 0)
            __builtin_trap();
    }
    // A refusal must report 0 bytes, and a success must add at least one. With a 10-byte draft and
    // mode 20 the output holds 15 bytes, so 11 to 15 is accepted.
    if (status != PELKO_OK ? written != 0 : written <= draft.size() || written > output.size())
        __builtin_trap();
    return 0;
}
