#pragma once

// The HostServiceError a call refuses with, or nothing when it succeeds; other errors escape.
//
//   EXPECT_EQ(refusal([&] { HostServiceFiles::path("relative"); }), kPathRefusal);

#include "host-installation/service_files/host_service_error.h"

#include <optional>

namespace pelko::test_support {

template <class Body> std::optional<HostServiceError> refusal(Body&& body) {
    try {
        body();
    } catch (const HostServiceError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace pelko::test_support
