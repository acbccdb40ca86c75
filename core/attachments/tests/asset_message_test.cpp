/*
 * Tests the rules for the attachments of one message. encode gives one id text per descriptor or
 * refuses the list, and digest depends on the text and on the order of the list; both stop at ten
 * attachments. descriptorOf and listOf supply descriptors that differ only in asset id and, when
 * asked, in target. The last test fixes how some native statuses map to error cases and how two of
 * them read to the user.
 */
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_message.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace pelko {
namespace {

// Every byte is the seed, so a seed of 0 cannot serve as an asset id: a descriptor refuses one
// that is all zero.
CoreIdentity assetMessageIdentityOf(std::uint8_t seed) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(seed);
    return CoreIdentity(raw);
}

const CoreSessionTarget kAssetMessageTarget{assetMessageIdentityOf(1), assetMessageIdentityOf(2),
                                            assetMessageIdentityOf(3)};
// Only the incarnation differs from kAssetMessageTarget, so comparing host and session alone would
// not tell the two apart.
const CoreSessionTarget kOther{assetMessageIdentityOf(1), assetMessageIdentityOf(2),
                               assetMessageIdentityOf(4)};

CoreAssetDescriptor descriptorOf(std::uint8_t id,
                                 const CoreSessionTarget& target = kAssetMessageTarget) {
    return CoreAssetDescriptor(target, assetMessageIdentityOf(id), Bytes(32, 0xab), 100, "plan.txt",
                               "text/plain");
}

std::vector<CoreAssetDescriptor> listOf(int n) {
    std::vector<CoreAssetDescriptor> list;
    // Counting from 1 avoids the all-zero id, and distinct ids keep the list clear of the
    // duplicate check.
    for (int i = 1; i <= n; ++i)
        list.push_back(descriptorOf(static_cast<std::uint8_t>(i)));
    return list;
}

TEST(CoreAssetMessageEncode, RefusalsAndIds) {
    struct Row {
        const char* name;
        std::vector<CoreAssetDescriptor> list;
        std::optional<CoreAssetErrorCase> error;
    };
    // An empty error means that encode has to accept the list, and an empty list is accepted.
    const Row rows[] = {
        {"none", {}, std::nullopt},
        {"ten", listOf(10), std::nullopt},
        {"eleven", listOf(11), CoreAssetErrorCase::limit},
        {"another target", {descriptorOf(1, kOther)}, CoreAssetErrorCase::wrongTarget},
        {"same id twice",
         {descriptorOf(1), descriptorOf(1)},
         CoreAssetErrorCase::invalidDescriptor},
    };
    for (const auto& row : rows) {
        try {
            const auto ids = asset_message::encode(row.list, kAssetMessageTarget);
            EXPECT_FALSE(row.error) << row.name;
            EXPECT_EQ(ids.size(), row.list.size()) << row.name;
        } catch (const CoreAssetError& error) {
            // Guards the dereference below: ASSERT_TRUE leaves the test at once when a row that
            // expected success throws.
            ASSERT_TRUE(row.error) << row.name << ": " << error.description();
            EXPECT_EQ(error.errorCase(), *row.error) << row.name;
        }
    }
    EXPECT_EQ(asset_message::encode(listOf(1), kAssetMessageTarget),
              std::vector<std::string>{assetMessageIdentityOf(1).text()});
}

TEST(CoreAssetMessageDigest, FollowsTextAndOrder) {
    const auto two = listOf(2);
    const std::vector<CoreAssetDescriptor> swapped{two[1], two[0]};
    const auto a = asset_message::digest("look", kAssetMessageTarget, two);
    EXPECT_EQ(a, asset_message::digest("look", kAssetMessageTarget, two));
    EXPECT_NE(a, asset_message::digest("look", kAssetMessageTarget, swapped));
    EXPECT_NE(a, asset_message::digest("look!", kAssetMessageTarget, two));
    // Text without attachments is accepted, and so are attachments without text; the first row
    // below shows that having neither is refused.
    EXPECT_NE(asset_message::digest("look", kAssetMessageTarget, {}), a);
    EXPECT_NO_THROW(asset_message::digest("", kAssetMessageTarget, listOf(1)));

    struct Row {
        const char* name;
        std::string text;
        std::vector<CoreAssetDescriptor> list;
        CoreAssetErrorCase error;
    };
    // 64 KiB is 65,536 bytes, so 65,537 is one over. The byte 0xff never occurs in UTF-8.
    const Row rows[] = {
        {"nothing at all", "", {}, CoreAssetErrorCase::limit},
        {"eleven", "hi", listOf(11), CoreAssetErrorCase::limit},
        {"text over 64 KiB", std::string(65537, 'x'), listOf(1), CoreAssetErrorCase::limit},
        {"text not UTF-8", "a\xff", listOf(1), CoreAssetErrorCase::invalidDescriptor},
    };
    for (const auto& row : rows) {
        try {
            (void)asset_message::digest(row.text, kAssetMessageTarget, row.list);
            ADD_FAILURE() << row.name << ": no error";
        } catch (const CoreAssetError& error) {
            EXPECT_EQ(error.errorCase(), row.error) << row.name;
        }
    }
}

TEST(CoreAssetErrorTexts, StatusesAndTexts) {
    EXPECT_EQ(CoreAssetError::caseFor(PELKO_REFUSED_STATE), CoreAssetErrorCase::invalidProgress);
    EXPECT_EQ(CoreAssetError::caseFor(PELKO_AUTHENTICATION_FAILED), CoreAssetErrorCase::integrity);
    EXPECT_EQ(CoreAssetError::caseFor(PELKO_CHANGED), CoreAssetErrorCase::changedAsset);
    EXPECT_EQ(CoreAssetError::caseFor(PELKO_MALFORMED), CoreAssetErrorCase::invalidDescriptor);
    EXPECT_EQ(CoreAssetError(CoreAssetErrorCase::limit).description(),
              "Choose a nonempty file smaller than 64 MiB, with at most ten attachments per "
              "message.");
    EXPECT_EQ(CoreAssetError(CoreAssetErrorCase::notFound).description(),
              "This attachment is not available in saved storage.");
}

} // namespace
} // namespace pelko
