// Any reply bytes through the repository status reader, with a full scratch and a cramped one,
// every text and array of an accepted record read back.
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
        pelko_repo_status_reply r;
        if (pelko_repo_status_read(&target, reinterpret_cast<const uint8_t*>(kRepoId),
                                   sizeof kRepoId - 1, size == 0 ? nullptr : data, size,
                                   scratch.data(), scratch.size(), &r) != PELKO_OK) {
            continue;
        }
        for (const pelko_native_bytes& text :
             {r.message, r.branch, r.head, r.upstream, r.base, r.base_branch, r.merge_base,
              r.push_remote, r.push_branch, r.diff_path, r.diff_text, r.draft_subject,
              r.draft_body, r.revision, r.push_url}) {
            touch(text);
        }
        touch(r.push_risk);
        for (size_t i = 0; i < r.file_count; ++i)
            touch(r.files[i].path);
        for (size_t i = 0; i < r.conflict_count; ++i) {
            touch(r.conflicts[i].path);
            touch(r.conflicts[i].hunks);
        }
    }
    return 0;
}
