// Any reply bytes through the forge status reader, with a full scratch and a cramped one, every
// text and check of an accepted record read back.
#include "repo_reader_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <pelko/json_input.h>
#include <pelko/repo.h>
#include <vector>

using namespace pelko::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pelko_target target = repoTarget();
    const std::size_t full = pelko_json_scratch_bound(size) + 65536;
    for (const std::size_t scratch_len : {full, full / 3}) {
        std::vector<uint8_t> scratch(scratch_len);
        pelko_repo_forge_reply r;
        if (pelko_repo_forge_read(&target, reinterpret_cast<const uint8_t*>(kRepoId),
                                  sizeof kRepoId - 1, size == 0 ? nullptr : data, size,
                                  scratch.data(), scratch.size(), &r) != PELKO_OK) {
            continue;
        }
        for (const pelko_native_bytes& text :
             {r.message, r.url, r.title, r.state, r.base, r.head, r.mergeable, r.review}) {
            touch(text);
        }
        touch(r.merge_risk);
        for (size_t i = 0; i < r.check_count; ++i) {
            touch(r.checks[i].name);
            touch(r.checks[i].workflow);
            touch(r.checks[i].url);
            touch(r.checks[i].log);
        }
    }
    return 0;
}
