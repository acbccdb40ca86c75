#pragma once

// Which case of an area's error a body threw, for tests that compare cases:
//
//   EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { database.open(path); }),
//             CoreDatabaseErrorCase::storage);
//
// Nothing when the body returns; an error of any other type escapes to the test.

#include <optional>
#include <utility>

namespace pelko::test_support {

template <class AreaError, class Body>
std::optional<decltype(std::declval<const AreaError&>().errorCase())> errorCaseOf(Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const AreaError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

} // namespace pelko::test_support
