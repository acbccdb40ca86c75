#pragma once

// The HostServiceError a call refuses with, or nothing when it succeeds; other errors escape.
//
//   EXPECT_EQ(refusal([&] { HostServiceFiles::path("relative"); }), kPathRefusal);
//   EXPECT_EQ(refusalText([&] { journal.prepare(record); }), "passed");

#include "host-installation/service_files/host_service_error.h"

#include <optional>
#include <string>

namespace pelko::test_support {

template <class Body> std::optional<HostServiceError> refusal(Body&& body) {
    try {
        body();
    } catch (const HostServiceError& error) {
        return error;
    }
    return std::nullopt;
}

// The refusal's message, or "passed" when the call succeeds: one column of a table of cases.
template <class Body> std::string refusalText(Body&& body) {
    auto error = refusal(std::forward<Body>(body));
    return error ? error->message() : std::string("passed");
}

} // namespace pelko::test_support
