/*
 * Checks the status translation of the Noise and sync errors, and that codes follow the order of
 * the enumerators. Each table row goes through check(), the path that throws, and the caught case
 * is compared with the expected one.
 */
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

struct NoiseRow {
    pelko_status status;
    NoiseErrorCase expected;
};

TEST(NoiseErrorCheck, TranslatesEveryStatus) {
    // Plain numbers are used instead of the PELKO_ constants, so a renumbered constant fails here.
    // The last row is the largest 32-bit value, which must take the default as well.
    const NoiseRow rows[] = {
        {1, NoiseErrorCase::malformed},
        {2, NoiseErrorCase::malformed},
        {3, NoiseErrorCase::outOfOrder},
        {4, NoiseErrorCase::decryptionFailed},
        {5, NoiseErrorCase::replay},
        {6, NoiseErrorCase::malformed},
        {7, NoiseErrorCase::malformed},
        {8, NoiseErrorCase::malformed},
        {9, NoiseErrorCase::entropyFailed},
        {10, NoiseErrorCase::malformed},
        {11, NoiseErrorCase::malformed},
        {12, NoiseErrorCase::malformed},
        {17, NoiseErrorCase::malformed},
        {20, NoiseErrorCase::malformed},
        {0xffffffffu, NoiseErrorCase::malformed},
    };
    for (const auto& row : rows) {
        // Adds the status to a failure message, since all rows share the same assertions.
        SCOPED_TRACE(row.status);
        try {
            NoiseError::check(row.status);
            // FAIL() leaves the whole test, so the rows after a status that does not throw are not
            // tried.
            FAIL() << "no error";
        } catch (const NoiseError& e) {
            EXPECT_EQ(e.errorCase(), row.expected);
        }
    }
    EXPECT_NO_THROW(NoiseError::check(0));
}

struct SyncRow {
    pelko_status status;
    CoreSyncErrorCase expected;
};

TEST(CoreSyncErrorCheck, TranslatesEveryStatus) {
    using C = CoreSyncErrorCase;
    // Statuses 2 to 12 each have a case of their own; 1 and those from 13 up fall back to
    // invalidBatch. Status 6 is limit here but malformed for NoiseError.
    const SyncRow rows[] = {
        {1, C::invalidBatch},
        {2, C::bufferTooSmall},
        {3, C::stalePlan},
        {4, C::authenticationFailed},
        {5, C::replay},
        {6, C::limit},
        {7, C::wrongTarget},
        {8, C::sequenceGap},
        {9, C::entropyFailed},
        {10, C::busy},
        {11, C::malformedMessage},
        {12, C::controlFrame},
        {13, C::invalidBatch},
        {16, C::invalidBatch},
        {17, C::invalidBatch},
        {20, C::invalidBatch},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        try {
            CoreSyncError::check(row.status);
            FAIL() << "no error";
        } catch (const CoreSyncError& e) {
            EXPECT_EQ(e.errorCase(), row.expected);
        }
    }
    EXPECT_NO_THROW(CoreSyncError::check(0));
}

TEST(CoreSyncErrorCheck, CodesFollowCaseOrderAndNameTheCase) {
    const CoreSyncError first(CoreSyncErrorCase::invalidTarget);
    const CoreSyncError last(CoreSyncErrorCase::bufferTooSmall);
    // The code is the enumerator's position: bufferTooSmall is the eighteenth, hence 17. Moving an
    // enumerator changes the codes.
    EXPECT_EQ(first.code(), 0);
    EXPECT_EQ(last.code(), 17);
    EXPECT_EQ(first.domain(), "CoreSyncError");
    EXPECT_NE(last.description().find("bufferTooSmall"), std::string::npos);
    EXPECT_EQ(NoiseError(NoiseErrorCase::entropyFailed).code(), 5);
}

} // namespace
} // namespace pelko
