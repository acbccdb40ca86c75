// Any reply body against each kind of request, with every string of the record read back.
#include "fuzz/native/project_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/project.h>
#include <vector>

namespace {

uint8_t sink;

// Reads each byte of a returned string, so a pointer or length that leaves valid memory shows up
// under a sanitizer. The global sink gives the reads a use; a length of 0 reads nothing.
void touch(const pelko_native_bytes& b) {
    for (ptrdiff_t i = 0; i < b.length; ++i)
        sink ^= b.data[i];
}

} // namespace

using pelko::fuzz::projectRequest;
using pelko::fuzz::text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    std::vector<uint8_t> reply(data + 1, data + size);
    // The low two bits choose the query, 0 to 3. The higher bits switch on optional fields, and
    // some mean different things for different queries.
    pelko_project_request request = projectRequest(flags & 3);
    if (flags & 4)
        request.path = text(request.query == 0 ? "src" : "src/a.txt");
    else if (request.query == 1 || request.query == 2)
        request.path = text("a.txt");
    if (flags & 8) {
        request.revision =
            text(request.query == 3 ? "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                                      "aaaaaaaaaaaaaaaaaa:1:0:0"
                                    : "rev-1");
    }
    // Query 2 gets a revision even when bit 3 is clear, just as queries 1 and 2 get a path without
    // bit 2.
    if (request.query == 2 && request.revision.length == 0)
        request.revision = text("rev-1");
    // Declared outside the block because the request keeps a pointer into it until the decode
    // call.
    std::vector<uint8_t> seen;
    if (request.query == 0 && (flags & 8)) {
        request.after = 4;
        // One to four entries of 32 bytes, from the top two bits: flags of 0xc8 give four entries,
        // 128 bytes.
        seen.assign(32 * ((flags >> 6) + 1), 0x5a);
        request.seen = seen.data();
        request.seen_count = seen.size() / 32;
    }
    if (request.query == 0 && (flags & 16)) {
        request.search = text("ma");
        request.progress = {flags & 32 ? 8190u : 0u, 3, flags & 32 ? 255u : 0u};
    }
    std::vector<uint8_t> scratch(2 * reply.size() + 262144);
    pelko_project_reply out;
    if (pelko_project_reply_decode(&request, reply.data(), static_cast<ptrdiff_t>(reply.size()),
                                   scratch.data(), scratch.size(), &out) != PELKO_OK) {
        return 0;
    }
    // A string field added to the reply has to be listed here, or its bytes are not read back.
    for (const pelko_native_bytes* b :
         {&out.path, &out.revision, &out.text, &out.reference, &out.head, &out.status, &out.staged,
          &out.unstaged, &out.next_cursor}) {
        touch(*b);
    }
    if (out.entry_count > 128)
        __builtin_trap();
    for (uint64_t i = 0; i < out.entry_count; ++i) {
        touch(out.entries[i].name);
        touch(out.entries[i].path);
        // An entry may have matches or descend set, or neither, but not both.
        if (out.entries[i].kind > 3 || out.entries[i].matches + out.entries[i].descend > 1)
            __builtin_trap();
    }
    return 0;
}
