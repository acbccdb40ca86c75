// Any reply bytes through the forge status reader, with a full scratch and a cramped one, every
// text and check of an accepted record read back.
#include "fuzz/native/repo_reader_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <pelko/repo.h>

using namespace pelko::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readTwice<pelko_repo_forge_reply>(pelko_repo_forge_read, data, size, [](const auto& r) {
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
    });
    return 0;
}
