// Any query against any path, in both units, with the occurrences checked against the path.
#include <cstddef>
#include <cstdint>
#include <pelko/project.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint32_t unit = data[0] & 1;
    // The query length is cut to what is left: in a 10-byte input, a second byte of 200 gives a
    // query of 8 bytes and an empty path.
    const size_t query_length = data[1] <= size - 2 ? data[1] : size - 2;
    // Copies of exactly their lengths, so a read past either end is caught.
    std::vector<uint8_t> query(data + 2, data + 2 + query_length);
    std::vector<uint8_t> path(data + 2 + query_length, data + size);
    const size_t scratch_size = 96 * query.size() + 4096;
    std::vector<uint8_t> scratch(scratch_size < 327680 ? scratch_size : 327680);
    pelko_project_match_result result;
    // Room for 0 to 15 ranges, from the top four bits, so the number found can exceed the space
    // given.
    std::vector<pelko_project_range> ranges(data[0] >> 4);
    uint64_t count = 0;
    const pelko_status status =
        pelko_project_match(query.data(), static_cast<ptrdiff_t>(query.size()), path.data(),
                            static_cast<ptrdiff_t>(path.size()), unit, scratch.data(),
                            scratch.size(), &result, ranges.data(), ranges.size(), &count);
    if (status != PELKO_OK) {
        // The result has no initial value here, so a refusal must itself have set matched and
        // score to 0.
        if (count != 0 || result.matched != 0 || result.score != 0)
            __builtin_trap();
        return 0;
    }
    if ((count != 0) != (result.matched == 1) || (count == 0 && result.score != 0))
        __builtin_trap();
    uint64_t previous_end = 0;
    // The count may be larger than the array, so the walk stops at whichever ends first.
    for (uint64_t i = 0; i < count && i < ranges.size(); ++i) {
        const pelko_project_range& r = ranges[i];
        // Ranges are half-open, non-empty and in order. They may touch but not overlap: 0 to 2
        // then 2 to 5 passes, 0 to 2 then 1 to 5 traps.
        if (r.start >= r.end || r.end > path.size() || (i != 0 && r.start < previous_end))
            __builtin_trap();
        previous_end = r.end;
    }
    if (result.matched == 1 && (result.best.start >= result.best.end || result.score < 65536))
        __builtin_trap();
    return 0;
}
