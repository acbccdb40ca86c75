// What the repository reply fuzz targets share: the session they expect and a reading of every
// byte a record points at, so a text or array that points outside its buffer is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/repo.h>

namespace pelko::fuzz {

inline const char kRepoId[] = "req-7f2a";

inline pelko_target repoTarget() {
    pelko_target target{};
    std::memset(target.host, 0x11, 16);
    std::memset(target.session, 0x22, 16);
    std::memset(target.incarnation, 0x33, 16);
    return target;
}

inline std::uint8_t repoSink;

inline void touch(const pelko_native_bytes& bytes) {
    for (ptrdiff_t i = 0; i < bytes.length; ++i)
        repoSink ^= bytes.data[i];
}

inline void touch(const pelko_repo_risk& risk) {
    touch(risk.reason);
    touch(risk.action);
}

} // namespace pelko::fuzz
