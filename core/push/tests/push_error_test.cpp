/*
 * Checks each push error case against its exact English sentence, both through `errorDescription`
 * and through the `description` override that callers holding a plain Error use.
 */
#include "core/push/core_push_error.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Case = CorePushError::Case;

TEST(PushErrorTest, EachCaseShowsItsOwnEnglishText) {
    struct Row {
        Case errorCase;
        std::string_view text;
    } rows[] = {
        {Case::invalid,
         "This notification could not be verified. Open the attention inbox to refresh."},
        {Case::expired, "This notification expired. Open the attention inbox to refresh."},
        {Case::untrusted, "This notification does not belong to an enabled, paired host."},
        {Case::unavailable, "Remote notifications are not configured for this host."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        CorePushError error(row.errorCase);
        EXPECT_EQ(error.errorDescription(), row.text);
        EXPECT_EQ(error.description(), row.text);
        // Reason and suggestion stay absent because the sentence already says what to do; text
        // appearing here would be shown in addition to it.
        EXPECT_EQ(error.reason(), std::nullopt);
        EXPECT_EQ(error.suggestion(), std::nullopt);
        // Equality looks at the case alone, so a separately built error of the same case must
        // match.
        EXPECT_EQ(error, CorePushError(row.errorCase));
    }
    EXPECT_FALSE(CorePushError(Case::invalid) == CorePushError(Case::expired));
}

} // namespace
} // namespace pelko
