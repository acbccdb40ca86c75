// Any reply bytes through the repository status reader, with a full scratch and a cramped one,
// every text and array of an accepted record read back.
#include "fuzz/native/repo_reader_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <pelko/repo.h>

using namespace pelko::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readTwice<pelko_repo_status_reply>(pelko_repo_status_read, data, size, [](const auto& r) {
        for (const pelko_native_bytes& text :
             {r.message, r.branch, r.head, r.upstream, r.base, r.base_branch, r.merge_base,
              r.push_remote, r.push_branch, r.diff_path, r.diff_text, r.draft_subject, r.draft_body,
              r.revision, r.push_url}) {
            touch(text);
        }
        touch(r.push_risk);
        for (size_t i = 0; i < r.file_count; ++i)
            touch(r.files[i].path);
        for (size_t i = 0; i < r.conflict_count; ++i) {
            touch(r.conflicts[i].path);
            touch(r.conflicts[i].hunks);
        }
    });
    return 0;
}
