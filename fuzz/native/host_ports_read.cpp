// Any reply bytes through the host ports reader, with a full scratch and a cramped one, every
// text of every socket of an accepted record read back.
#include "fuzz/native/repo_reader_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <pelko/repo.h>

using namespace pelko::fuzz;

namespace {

// The reader checked against the host of the seeds' session.
pelko_status portsRead(const pelko_target* target, const uint8_t* id, size_t id_len,
                       const uint8_t* reply, size_t reply_len, void* scratch, size_t scratch_len,
                       pelko_host_ports_reply* out) {
    return pelko_host_ports_read(target->host, id, id_len, reply, reply_len, scratch, scratch_len,
                                 out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    readTwice<pelko_host_ports_reply>(portsRead, data, size, [](const auto& r) {
        touch(r.message);
        for (size_t i = 0; i < r.port_count; ++i) {
            touch(r.ports[i].process);
            touch(r.ports[i].agent);
            touch(r.ports[i].project);
            repoSink ^= r.ports[i].target.host[0];
        }
    });
    return 0;
}
