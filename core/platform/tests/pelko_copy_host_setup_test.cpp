/*
 * Checks the host setup sentences that carry versions, counts or error reasons. The first tests
 * look for the arguments inside the finished sentence, so they don't depend on its full wording,
 * while the later ones compare whole sentences to fix the lookup key and the agreement between a
 * count and its words. The texts come from the shared strings table, which only the lookup test
 * replaces, and only for its own scope.
 */
#include "core/platform/pelko_copy.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Arguments are kept whole, even when they look like placeholders themselves.
TEST(PelkoCopyHostSetupTest, SentencesKeepTheirArgumentsWhole) {
    // Holds both a placeholder and a lone percent sign. If a sentence were scanned again after
    // filling, "%@" would be taken for a placeholder and the reason would no longer be found
    // whole.
    const std::string reason = "Pelko Host isn’t answering. (%@ 100%)";
    const std::vector<std::string> unconfirmed{
        PelkoCopy::pelkoCouldnTConfirmCreatingA_a3170b(reason),
        PelkoCopy::pelkoCouldnTConfirmApprovingThe_c95dcd(reason),
        PelkoCopy::pelkoCouldnTConfirmRemovingThe_7e73ee(reason),
        PelkoCopy::pelkoCouldnTConfirmRevokingThe_3667a9(reason),
        PelkoCopy::pelkoCouldnTConfirmUpgradingThe_fa33d7(reason),
        PelkoCopy::pelkoCouldnTConfirmRetiringThe_12b52d(reason),
    };
    for (const auto& sentence : unconfirmed) {
        EXPECT_TRUE(contains(sentence, reason)) << sentence;
        EXPECT_TRUE(sentence.starts_with("Pelko couldn’t confirm ")) << sentence;
    }

    EXPECT_TRUE(contains(PelkoCopy::updatePelkoHostTo_c4aaed("2.0 beta"), "2.0 beta"));
    EXPECT_TRUE(contains(PelkoCopy::updatingPelkoHostTo_e0ba1f("2.0 beta"), "2.0 beta"));
    // The largest signed 64-bit value shows that the count is neither narrowed nor grouped on its
    // way into the text.
    EXPECT_TRUE(contains(PelkoCopy::endsRunningSessions_42ddca(9223372036854775807),
                         "9223372036854775807"));
    EXPECT_TRUE(contains(PelkoCopy::andMore_ff95fc("3"), "3"));
    for (const auto& sentence : {PelkoCopy::pelkoHostStopsAndEndsThe_b557fe(12),
                                 PelkoCopy::uninstallingRemovesTheLoginServiceAnd_be9416(12),
                                 PelkoCopy::recoveringPutsBackThePelkoHost_739d49(12)})
        EXPECT_TRUE(contains(sentence, "12")) << sentence;

    const std::string reinstall =
        PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_50987c("1.4", "1.5", 6);
    EXPECT_TRUE(contains(reinstall, "1.4") && contains(reinstall, "1.5") &&
                contains(reinstall, "6"));
    const std::string fromTo =
        PelkoCopy::fromToPelkoHostRestartsWith_e3b1d6("1.4", "1.5", "1.6", 7);
    // Each find gives the first position of a version, so the two comparisons require the order
    // 1.4, 1.5, 1.6 in the sentence.
    EXPECT_LT(fromTo.find("1.4"), fromTo.find("1.5"));
    EXPECT_LT(fromTo.find("1.5"), fromTo.find("1.6"));
    EXPECT_TRUE(contains(fromTo, "7"));
    EXPECT_TRUE(contains(PelkoCopy::pelkoHostRestartsWithAndEnds_547b8e("1.5", 8), "8"));
}

TEST(PelkoCopyHostSetupTest, SentencesAreLookedUpByKey) {
    auto table = std::make_shared<platform::MemoryStringsTable>();
    platform::ScopedStringsTable scoped(table);
    // The table is installed but still empty, so the lookup misses and the English default is
    // used.
    const std::string english = PelkoCopy::updatePelkoHostTo_c4aaed("2.0");
    EXPECT_EQ(english, "Update Pelko Host to 2.0?");
    // Filled after installation, which shows that the table is asked at each call and no earlier
    // answer is kept. The key does not start with the function's suffix c4aaed, so it can't be
    // worked out from the name.
    table->set("g.169760b7952f7af0158f", "Pelko Host auf %@ aktualisieren?");
    EXPECT_EQ(PelkoCopy::updatePelkoHostTo_c4aaed("2.0"), "Pelko Host auf 2.0 aktualisieren?");
}

// A count of one device reads in the singular; any other count in the plural.
TEST(PelkoCopyHostSetupTest, OneDeviceReadsInTheSingular) {
    // The count arrives as text, and "1" selects another sentence: noun and verb both change, from
    // "devices hold" to "device holds". Zero takes the plural.
    EXPECT_EQ(PelkoCopy::previousGrants_df1141("1"),
              "1 device holds access through the previous key");
    EXPECT_EQ(PelkoCopy::previousGrants_df1141("2"),
              "2 devices hold access through the previous key");
    EXPECT_EQ(PelkoCopy::approvedForNewKey_fbc2a7("1"), "1 device is approved for the new key");
    EXPECT_EQ(PelkoCopy::approvedForNewKey_fbc2a7("0"), "0 devices are approved for the new key");
}

// Every count of the erasure's lines agrees with its number: 0 and 2 in the plural, 1 in the
// singular.
TEST(PelkoCopyHostSetupTest, ErasureCountsAgreeWithTheirNumbers) {
    struct Case {
        std::string actual;
        std::string expected;
    };
    // Counts in one line choose their form separately, and each is printed as given: "1,024"
    // arrives already grouped and stays so. In the size line the noun changes for files, bytes and
    // receipts, while "can" serves both forms.
    const std::vector<Case> cases{
        {PelkoCopy::erasureSessions_823d8f("0", "0"), "0 sessions · 0 command receipts"},
        {PelkoCopy::erasureSessions_823d8f("1", "1"), "1 session · 1 command receipt"},
        {PelkoCopy::erasureSessions_823d8f("2", "1,024"), "2 sessions · 1,024 command receipts"},
        {PelkoCopy::erasureUnresolved_f9fce1("0"), "0 uncertain receipts"},
        {PelkoCopy::erasureUnresolved_f9fce1("1"), "1 uncertain receipt"},
        {PelkoCopy::erasureUnresolved_f9fce1("2"), "2 uncertain receipts"},
        {PelkoCopy::erasureSize_b46897("0", "0", "0"),
         "Deletes 0 files (0 bytes); 0 uncertain receipts can no longer be resolved."},
        {PelkoCopy::erasureSize_b46897("1", "1", "1"),
         "Deletes 1 file (1 byte); 1 uncertain receipt can no longer be resolved."},
        {PelkoCopy::erasureSize_b46897("2", "2", "2"),
         "Deletes 2 files (2 bytes); 2 uncertain receipts can no longer be resolved."},
        {PelkoCopy::previousGrants_df1141("0"), "0 devices hold access through the previous key"},
        {PelkoCopy::previousGrants_df1141("1"), "1 device holds access through the previous key"},
        {PelkoCopy::previousGrants_df1141("2"), "2 devices hold access through the previous key"},
        {PelkoCopy::approvedForNewKey_fbc2a7("2"), "2 devices are approved for the new key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

} // namespace
} // namespace pelko
