/*
 * Tests decoding, encoding and acceptance of attention items and the pages that carry them. An
 * item is decoded against a given clock time, because the wire holds seconds remaining while the
 * item holds a deadline. A page goes through two steps: fromJSON reads its shape, then accept
 * checks it against the subscription's scope and host and hands on its lists. Broken JSON shapes
 * give JsonError, bad identities CoreSyncError, and well-formed content that breaks a rule gives a
 * wrongResponse.
 */
#include "core-client/protocol/attention_page.h"
#include "core-client/protocol/local_core_attention.h"
#include "core-client/protocol/tests/test_support.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/testing/error_case.h"
#include "core/errors/sync_error.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using json::JsonError;
using json::JsonErrorCase;
using test_support::hex;
using Clock = LocalCoreAttention::Clock;
using namespace std::chrono_literals;

// A fixed time is passed to the calls that need a clock, so deadlines can be compared exactly.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'800'000'000));

// The default host digit 1 matches kHost below, so an item with the default target belongs to the
// host its page is accepted for.
std::string targetJSON(char h = '1', char s = '2', char i = '3') {
    return R"({"host":")" + hex(h) + R"(","session":")" + hex(s) + R"(","incarnation":")" + hex(i) +
           R"("})";
}

// The extra text is pasted straight after the target, so it has to begin with a comma when it is
// not empty.
std::string item(std::uint64_t id, std::string_view extra = "", std::string target = targetJSON()) {
    return R"({"id":)" + std::to_string(id) + R"(,"sequence":9,"kind":"approval","target":)" +
           target + std::string(extra) + "}";
}

// The path "attention[0]" is the prefix that the error paths in the tests below are expected to
// start with.
LocalCoreAttention decodeItem(const std::string& text) {
    return LocalCoreAttention::fromJSON(json::parse(text), "attention[0]", kNow);
}

void expectWrongResponse(const std::function<void()>& body) {
    EXPECT_EQ(test_support::errorCaseOf<LocalCoreError>(body), LocalCoreError::Case::wrongResponse);
}

// Unknown action and risk words are dropped, since an item is still useful without them. An
// unknown kind or delivery word is an error, and a null delivery counts as absent.
TEST(LocalCoreAttentionTest, LenientDetailStrictKindAndDelivery) {
    auto a = decodeItem(item(7, R"(,"action":"open_browser","risk":"catastrophic",
                                   "delivery":null,"action_label":"Switch")"));
    EXPECT_FALSE(a.action.has_value());
    EXPECT_FALSE(a.risk.has_value());
    EXPECT_FALSE(a.delivery.has_value());
    EXPECT_EQ(a.actionLabel, "Switch");

    auto b = decodeItem(item(7, R"(,"action":"continue_on_another_account","risk":"destructive",
                                   "delivery":"quiet","request_state":"uncertain")"));
    EXPECT_EQ(b.action, LocalCoreAttention::Action::continueOnAnotherAccount);
    EXPECT_EQ(b.risk, CoreApprovalRisk::Level::destructive);
    EXPECT_EQ(b.delivery, LocalCoreAttention::Delivery::quiet);
    EXPECT_TRUE(b.isRequestUncertain());
    // The state word is compared exactly, so a capital letter makes it a different word.
    EXPECT_FALSE(decodeItem(item(7, R"(,"request_state":"Uncertain")")).isRequestUncertain());
    EXPECT_FALSE(decodeItem(item(7)).isRequestUncertain());

    struct Row {
        std::string body;
        JsonErrorCase error;
        std::string_view path;
    };
    // The veto seconds must lie between 0 and 65535, so 65536 and -1 are the nearest values
    // outside on either side. The paths show that an error names the key at fault, including a key
    // that is missing.
    const Row rows[] = {
        {R"({"id":1,"sequence":1,"kind":"alert","target":)" + targetJSON() + "}",
         JsonErrorCase::invalidValue, "attention[0].kind"},
        {item(1, R"(,"delivery":"silent")"), JsonErrorCase::invalidValue, "attention[0].delivery"},
        {item(1, R"(,"veto_seconds_remaining":65536)"), JsonErrorCase::outOfRange,
         "attention[0].veto_seconds_remaining"},
        {item(1, R"(,"veto_seconds_remaining":-1)"), JsonErrorCase::outOfRange,
         "attention[0].veto_seconds_remaining"},
        {R"({"id":1,"kind":"notify","target":)" + targetJSON() + "}", JsonErrorCase::missingKey,
         "attention[0].sequence"},
        {item(1, R"(,"approvable":"yes")"), JsonErrorCase::wrongType, "attention[0].approvable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        try {
            decodeItem(row.body);
            ADD_FAILURE();
        } catch (const JsonError& e) {
            EXPECT_EQ(e.errorCase(), row.error);
            EXPECT_EQ(e.path(), row.path);
        }
    }
    // Index 10 is the second digit of the host text, after the nine characters of {"host":" and
    // the first digit. Removing it leaves 31 digits, which is valid JSON but no identity, hence a
    // CoreSyncError and not a JsonError.
    EXPECT_THROW(decodeItem(item(1, "", targetJSON('1', '2', '3').replace(10, 1, ""))),
                 CoreSyncError);
}

// Zero is a well-formed number, so it passes the JSON layer and is refused as a wrong response.
TEST(LocalCoreAttentionTest, ZeroIdOrSequenceIsAWrongResponse) {
    expectWrongResponse([] { decodeItem(item(0)); });
    expectWrongResponse([] {
        decodeItem(R"({"id":4,"sequence":0,"kind":"notify","target":)" + targetJSON() + "}");
    });
}

// The remaining seconds are added to the decoding time to give a deadline, and toJSON subtracts
// its own time again. Zero seconds is a real deadline at that very moment, not the absence of one.
TEST(LocalCoreAttentionTest, VetoDeadlineIsAnchoredAtDecoding) {
    EXPECT_EQ(decodeItem(item(1, R"(,"veto_seconds_remaining":0)")).vetoDeadline, kNow);
    EXPECT_EQ(decodeItem(item(1, R"(,"veto_seconds_remaining":65535)")).vetoDeadline,
              kNow + 65535s);
    auto a = decodeItem(item(1));
    EXPECT_FALSE(a.toJSON(kNow).contains("veto_seconds_remaining"));
    a.vetoDeadline = kNow + 2200ms;
    // A part of a second is rounded up, so 2.2 seconds is written as 3 and the time left is not
    // understated.
    EXPECT_EQ(a.toJSON(kNow).at("veto_seconds_remaining").as_int64(), 3);
    a.vetoDeadline = kNow - 5s;
    // A deadline already past is written as 0, because a negative number would be refused when
    // decoded again.
    EXPECT_EQ(a.toJSON(kNow).at("veto_seconds_remaining").as_int64(), 0);
    // A deadline further out than the wire can say is written as the longest time it can say,
    // so the stored item still decodes.
    a.vetoDeadline = kNow + 70000s;
    auto stored = a.toJSON(kNow);
    EXPECT_EQ(stored.at("veto_seconds_remaining").as_int64(), 65535);
    EXPECT_EQ(LocalCoreAttention::fromJSON(stored, "", kNow).vetoDeadline, kNow + 65535s);
}

TEST(LocalCoreAttentionTest, RoundTripEqualityAndIdentity) {
    auto a = decodeItem(item(5, R"(,"summary":"Run tests?","provider":"claude","project":"/p",
        "provider_request_id":"r1","risk":"normal","approvable":true,"outside_approvable":false,
        "delivery":"loud","time_sensitive":true,"risk_reason":"why","veto_seconds_remaining":30)"));
    // Encoding and decoding use the same time. With two different times the 30 seconds would land
    // on another deadline and the items would not be equal.
    auto back = LocalCoreAttention::fromJSON(a.toJSON(kNow), "", kNow);
    EXPECT_EQ(back, a);
    auto b = a;
    b.summary = "Other";
    // Equality covers the content and not just the id, so a changed summary is noticed while the
    // id still ties the two versions together.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);
    EXPECT_TRUE(LocalCoreAttention::isNotice(LocalCoreAttention::Kind::finished));
    EXPECT_FALSE(LocalCoreAttention::isNotice(LocalCoreAttention::Kind::approval));
}

// A page with the given items and extra keys, pushed for host 1.
LocalCoreAttentionPage page(const std::vector<std::string>& items, std::string_view extra = "",
                            std::uint64_t after = 0) {
    // Items are joined with commas, and the first one gets none because the list is still empty at
    // that point.
    std::string list;
    for (const auto& i : items)
        list += (list.empty() ? "" : ",") + i;
    return LocalCoreAttentionPage::fromJSON(json::parse(R"({"attention":[)" + list +
                                                        R"(],"after":)" + std::to_string(after) +
                                                        std::string(extra) + "}"),
                                            kNow);
}

const CoreIdentity kHost = test_support::identity('1');

TEST(AttentionPageTest, ItemLimitAndCursor) {
    std::vector<std::string> items;
    // Ids start at 1 because zero is refused, and because the page's cursor defaults to 0 and ids
    // have to lie above it.
    for (std::uint64_t id = 1; id <= 256; ++id)
        items.push_back(item(id));
    EXPECT_EQ(page(items).accept(std::nullopt, kHost).attention.size(), 256u);
    // Item 257 is valid by itself, so only the limit of 256 can refuse this page.
    items.push_back(item(257));
    expectWrongResponse([&] { page(items).accept(std::nullopt, kHost); });

    // The cursor is exclusive: with after at 5, id 5 is refused and id 6 would be the first
    // allowed.
    expectWrongResponse([] { page({item(5), item(6)}, "", 5).accept(std::nullopt, kHost); });
    // The ids descend here, so a page need not be sorted; it is enough that they are above the
    // cursor and distinct.
    EXPECT_EQ(page({item(9), item(7), item(6)}, "", 5).accept(std::nullopt, kHost).attention.size(),
              3u);
    expectWrongResponse([] { page({item(6), item(6)}).accept(std::nullopt, kHost); });
    expectWrongResponse([] { page({item(6, "", targetJSON('9'))}).accept(std::nullopt, kHost); });
}

// The page's scope and the subscription's scope must both be absent or name the same target. A
// scope on one side alone is refused in either direction, and so is one that differs only in its
// incarnation.
TEST(AttentionPageTest, ScopeMustMatchTheSubscription) {
    const auto scope = test_support::target('1', '2', '3');
    const std::string scopeKey = R"(,"scope":)" + targetJSON();
    expectWrongResponse([&] { page({}, scopeKey).accept(std::nullopt, kHost); });
    expectWrongResponse([&] { page({}).accept(scope, kHost); });
    expectWrongResponse(
        [&] { page({}, R"(,"scope":)" + targetJSON('1', '2', '4')).accept(scope, kHost); });
    EXPECT_NO_THROW(page({item(3)}, scopeKey).accept(scope, kHost));
    // The scope itself matches here, but the item belongs to session 5 instead of session 2, so a
    // scoped page may not carry another session's items.
    expectWrongResponse(
        [&] { page({item(3, "", targetJSON('1', '5', '3'))}, scopeKey).accept(scope, kHost); });
    EXPECT_THROW(
        page({}, R"(,"scope":{"host":"x","session":"y","incarnation":"z"})").accept(scope, kHost),
        CoreSyncError);
}

std::string contact() {
    return R"({"account":"a","name":"n","envelope":"e","direction":"in","verb":"ask",
               "text_preview":"hi","truncated":false,"expires_ms":5})";
}

std::string confirmation(int n, std::string_view target = "") {
    // Two hexadecimal digits and the terminating zero fill the three bytes, which holds for n from
    // 0 to 255. Together with the 30 zeros the id has 32 digits; for n = 16 it ends in "10".
    char suffix[3];
    std::snprintf(suffix, sizeof suffix, "%02x", n);
    return R"({"id":")" + std::string(30, '0') + suffix +
           R"(","operation":"session.approve","phrase":"red fox",
               "requester":{"pid":3,"name":"agent"},"expires_in":30)" +
           std::string(target) + "}";
}

TEST(AttentionPageTest, ContactsAndOwnerConfirmations) {
    const auto scope = test_support::target('1', '2', '3');
    const std::string scopeKey = R"(,"scope":)" + targetJSON();
    // Even an empty contact list is refused on a scoped page. The next call shows that null counts
    // as absent and is accepted.
    expectWrongResponse([&] { page({}, scopeKey + R"(,"contacts":[])").accept(scope, kHost); });
    auto scoped = page({}, scopeKey + R"(,"contacts":null)").accept(scope, kHost);
    EXPECT_TRUE(scoped.contactMessages.empty());

    // The same contact is repeated 64 times, so contacts are limited by number but may be equal.
    // One more exceeds the limit.
    std::string many;
    for (int i = 0; i < 64; ++i)
        many += (i ? "," : "") + contact();
    EXPECT_EQ(page({}, R"(,"contacts":[)" + many + "]")
                  .accept(std::nullopt, kHost)
                  .contactMessages.size(),
              64u);
    expectWrongResponse([&] {
        page({}, R"(,"contacts":[)" + many + "," + contact() + "]").accept(std::nullopt, kHost);
    });

    // The ids run from 0 to 15 and are distinct, because repeated confirmations are refused.
    // Sixteen is the most a page may hold.
    std::string confirmations;
    for (int i = 0; i < 16; ++i)
        confirmations += (i ? "," : "") + confirmation(i);
    auto accepted =
        page({}, R"(,"owner_confirmations":[)" + confirmations + "]").accept(std::nullopt, kHost);
    EXPECT_EQ(accepted.ownerConfirmations.size(), 16u);
    // Number 16 has an id of its own, so the page fails on the count of 17 and not on a repeated
    // id.
    expectWrongResponse([&] {
        page({}, R"(,"owner_confirmations":[)" + confirmations + "," + confirmation(16) + "]")
            .accept(std::nullopt, kHost);
    });
    expectWrongResponse([&] {
        page({}, R"(,"owner_confirmations":[)" + confirmation(1) + "," + confirmation(1) + "]")
            .accept(std::nullopt, kHost);
    });
    // A confirmation may go without a target, as above, but one that it does name must be on the
    // page's host; this one is on host 7.
    expectWrongResponse([&] {
        page({}, R"(,"owner_confirmations":[)" +
                     confirmation(1, R"(,"target":)" + targetJSON('7')) + "]")
            .accept(std::nullopt, kHost);
    });
}

TEST(AttentionPageTest, AcceptedPageHandsOnItsLists) {
    auto accepted =
        page({item(4)}, R"(,"probe":12,"using_now":true,"cleared":[{"attention_id":2,"target":)" +
                            targetJSON() + R"(,"resolution":"approved","at":100,"sequence":3}])")
            .accept(std::nullopt, kHost);
    EXPECT_EQ(accepted.probe, 12u);
    EXPECT_EQ(accepted.usingNow, true);
    // Stops the test if the list is not of the expected size, since the next lines index its first
    // entry.
    ASSERT_EQ(accepted.cleared.size(), 1u);
    EXPECT_EQ(accepted.cleared[0].resolution, CoreAttentionCleared::Resolution::approved);
    EXPECT_FALSE(accepted.cleared[0].deviceKey.has_value());
    EXPECT_TRUE(page({}).accept(std::nullopt, kHost).cleared.empty());
    // The unknown resolution already fails in page, while decoding, so accept is not needed to
    // refuse it.
    EXPECT_THROW(page({}, R"(,"cleared":[{"attention_id":2,"target":)" + targetJSON() +
                              R"(,"resolution":"ignored","at":1,"sequence":3}])"),
                 JsonError);
}

// A missing "ok" fails in decoding with a JsonError. A missing "after" decodes and is refused only
// by accept, as is an "ok" of false.
TEST(AttentionPageTest, Acknowledgements) {
    auto ack = [](std::string_view text) {
        return LocalCoreAttentionAck::fromJSON(json::parse(text));
    };
    EXPECT_NO_THROW(ack(R"({"ok":true,"after":7})").accept());
    expectWrongResponse([&] { ack(R"({"ok":true})").accept(); });
    expectWrongResponse([&] { ack(R"({"ok":false,"after":7})").accept(); });
    EXPECT_THROW(ack(R"({"after":7})"), JsonError);
}

} // namespace
} // namespace pelko
