#include "core/redaction/redaction.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(CoreRedaction, CopiesWithSecretsReplacedAndCounts) {
    const std::string line = "curl -H 'Authorization: Bearer Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7bC0' "
                             "https://alice:pw@example.com/";
    EXPECT_EQ(coreRedactedForTrace(line),
              "curl -H 'Authorization: Bearer [redacted]' https://[redacted]@example.com/");
    EXPECT_EQ(coreSecretCount(line), 2u);
    EXPECT_EQ(coreRedactedForTrace(""), "");
    EXPECT_EQ(coreSecretCount("nothing here"), 0u);
    // A long text without secrets comes back unchanged.
    std::string many;
    for (int i = 0; i < 4000; ++i)
        many += "word ";
    EXPECT_TRUE(coreRedactedForTrace(many) == many);
    // A long hexadecimal run is one span, however long.
    EXPECT_EQ(coreRedactedForTrace(std::string(20000, 'a')), "[redacted]");
}

} // namespace
} // namespace pelko
