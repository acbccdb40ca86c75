// Any reply bytes through the ship result reader, with a full scratch and a cramped one, every
// text of an accepted record read back.
#include "fuzz/native/repo_reader_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/repo.h>

using namespace pelko::fuzz;

namespace {

// The reader asked for the seeds' command, in the shape the shared reading calls.
pelko_status shipRead(const pelko_target* target, const uint8_t* id, size_t id_len,
                      const uint8_t* reply, size_t reply_len, void* scratch, size_t scratch_len,
                      pelko_repo_ship_reply* out) {
    const char* command = pelko::test_support::kRepoCommandId;
    return pelko_repo_ship_read(target, id, id_len, reinterpret_cast<const uint8_t*>(command),
                                std::strlen(command), reply, reply_len, scratch, scratch_len, out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readTwice<pelko_repo_ship_reply>(shipRead, data, size, [](const auto& r) {
        for (const pelko_native_bytes& text :
             {r.message, r.sha, r.branch, r.remote, r.pull_request_url, r.detail, r.url}) {
            touch(text);
        }
        touch(r.risk);
    });
    return 0;
}
