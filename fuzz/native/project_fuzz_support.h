// The request both project fuzz targets answer: the seeds' session and request id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/project.h>

namespace pelko::fuzz {

inline pelko_native_bytes text(const char* s) {
    return pelko_native_bytes{reinterpret_cast<const uint8_t*>(s),
                              static_cast<ptrdiff_t>(std::strlen(s))};
}

inline pelko_project_request projectRequest(uint32_t query) {
    pelko_project_request request{};
    request.query = query;
    std::memset(request.target.host, 0x11, 16);
    std::memset(request.target.session, 0x22, 16);
    std::memset(request.target.incarnation, 0x33, 16);
    request.id = text("req-1");
    return request;
}

} // namespace pelko::fuzz
