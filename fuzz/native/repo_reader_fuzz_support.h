// What the repository reply fuzz targets share: the session they expect and a reading of every
// byte a record points at, so a text or array that points outside its buffer is caught.
#pragma once

#include "native/testing/repo_reply_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/json_input.h>
#include <pelko/repo.h>
#include <vector>

namespace pelko::fuzz {

inline std::uint8_t repoSink;

inline void touch(const pelko_native_bytes& bytes) {
    for (ptrdiff_t i = 0; i < bytes.length; ++i)
        repoSink ^= bytes.data[i];
}

inline void touch(const pelko_repo_risk& risk) {
    touch(risk.reason);
    touch(risk.action);
}

// Reads the bytes with a scratch large enough for any tree and with a cramped one, handing each
// accepted record to `touchRecord`.
template <typename Record, typename Reader, typename Touch>
void readTwice(Reader reader, const uint8_t* data, size_t size, Touch touchRecord) {
    const pelko_target target = pelko::test_support::repoFixtureTarget();
    const char* id = pelko::test_support::kRepoRequestId;
    const std::size_t full = pelko_json_scratch_bound(size) + 65536;
    for (const std::size_t scratch_len : {full, full / 3}) {
        std::vector<uint8_t> scratch(scratch_len);
        Record record;
        if (reader(&target, reinterpret_cast<const uint8_t*>(id), std::strlen(id),
                   size == 0 ? nullptr : data, size, scratch.data(), scratch.size(),
                   &record) == PELKO_OK) {
            touchRecord(record);
        }
    }
}

} // namespace pelko::fuzz
