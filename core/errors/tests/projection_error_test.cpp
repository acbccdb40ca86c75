/*
 * Checks the name, code and domain of each projection error case against one table.
 */
#include "core/errors/projection_error.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(CoreProjectionError, CasesAndNames) {
    using Case = CoreProjectionErrorCase;
    const std::pair<Case, const char*> cases[] = {
        {Case::invalidConfiguration, "invalidConfiguration"},
        {Case::invalidState, "invalidState"},
        {Case::wrongTarget, "wrongTarget"},
        {Case::sequenceGap, "sequenceGap"},
        {Case::memoryOrRecordLimit, "memoryOrRecordLimit"},
        {Case::historyNeeded, "historyNeeded"},
        {Case::unsupportedVersion, "unsupportedVersion"},
        {Case::malformedRecord, "malformedRecord"},
        {Case::busy, "busy"},
    };
    // Counts along with the rows, so they must stay in enum order: invalidConfiguration is 0 and
    // busy is 8.
    int code = 0;
    for (const auto& [c, name] : cases) {
        const CoreProjectionError error(c);
        EXPECT_EQ(CoreProjectionError::name(c), name);
        EXPECT_EQ(error.code(), code++);
        EXPECT_EQ(error.domain(), "CoreProjectionError");
        // An error compares directly with a case, without a call to errorCase().
        EXPECT_EQ(error, c);
    }
}

} // namespace
} // namespace pelko
