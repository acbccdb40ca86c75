/*
 * Exercises opening, sealing and key derivation for push records, and the text of each notice
 * kind. Records come either from the test-support sealer, which takes raw field values, or from
 * `CorePushCrypto::seal`, and both are opened with one shared key, host and receiver. Refusals are
 * compared by error case through `failureOf`, so a failure of the wrong kind also breaks a test.
 */
#include "core/push/core_push_crypto.h"
#include "native/testing/push_notice_sealer.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace pelko {
namespace {

using test_support::pushIdentity;
using test_support::PushPlain;
using test_support::sealPushRecord;
using Case = CorePushError::Case;

const Bytes kKey(32, 0x5a);
// Bytes 1 to 24 in order: a fixed nonce makes sealed records repeatable, and it must not be all
// zero because sealing refuses that.
const Bytes kNonce = [] {
    Bytes n(24);
    for (std::size_t i = 0; i < n.size(); ++i)
        n[i] = static_cast<std::uint8_t>(i + 1);
    return n;
}();
const CoreIdentity kHost(pushIdentity(0x11));
const CoreIdentity kReceiver(pushIdentity(0x44));

// Goes through the test sealer and not `CorePushCrypto::seal`, so `open` can be checked without
// relying on its counterpart, and with field values that `seal` might refuse.
Bytes sealed(const PushPlain& plain) {
    return sealPushRecord(plain.bytes(), kKey.data(), kReceiver.bytes, kNonce.data());
}

// Gives nullopt when the step completes. Only CorePushError is caught, so another exception type
// escapes and fails the test instead of passing as a refusal.
std::optional<Case> failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const CorePushError& e) {
        return e.errorCase();
    }
    return std::nullopt;
}

TEST(PushCryptoTest, OpensIntoTheNoticeWithAbsentEmptyTextsAndItsDestination) {
    PushPlain plain;
    plain.requestID = "req-3";
    const CorePushNotice notice = CorePushCrypto::open(sealed(plain), kKey, kHost, kReceiver, 0);
    EXPECT_EQ(notice.target.host, kHost);
    EXPECT_EQ(notice.kind, CorePushNotice::Kind::approval);
    EXPECT_EQ(notice.risk, CorePushNotice::Risk::normal);
    EXPECT_TRUE(notice.approvable);
    EXPECT_EQ(notice.category, CorePushNotice::Category::approval);
    EXPECT_EQ(notice.provider, "claude");
    EXPECT_EQ(notice.requestID, "req-3");
    // The plain sets only `requestID`; the other optional texts must come back as nullopt, not as
    // empty strings, or equality between notices would depend on how absence was written.
    EXPECT_EQ(notice.summary, std::nullopt);
    EXPECT_EQ(notice.worktree, std::nullopt);
    EXPECT_EQ(notice.clearing, std::nullopt);
    EXPECT_EQ(notice.destination(),
              CoreContinuationDestination::conversation(notice.target, std::nullopt, 7));
    EXPECT_EQ(CorePushCrypto::keyID(sealed(plain)), kReceiver);
}

TEST(PushCryptoTest, SealThenOpenGivesAnEqualNotice) {
    PushPlain plain;
    // Raw numbers as they travel in the record: outcome 3 opens as `answered`, and flags 2 opens
    // as a clearing with `decidedLocally` true.
    plain.outcome = 3;
    plain.flags = 2;
    plain.decidedBy = "Ada";
    plain.summary = "Answered";
    plain.worktree = "feature";
    const CorePushNotice opened = CorePushCrypto::open(sealed(plain), kKey, kHost, kReceiver, 0);
    ASSERT_TRUE(opened.clearing);
    EXPECT_EQ(opened.clearing->outcome, CorePushNotice::Outcome::answered);
    EXPECT_EQ(opened.clearing->decidedBy, "Ada");
    EXPECT_TRUE(opened.clearing->decidedLocally);
    EXPECT_EQ(opened.category, CorePushNotice::Category::cleared);
    // Byte equality can hold only because key, receiver and nonce are all the same as in `sealed`;
    // a different nonce would change the record while the notice stayed equal.
    const Bytes again = CorePushCrypto::seal(opened, kKey, kReceiver, kNonce);
    EXPECT_EQ(again, sealed(plain));
    // Passes a real clock value, unlike the calls with 0, so the time window is checked on this
    // record too.
    EXPECT_EQ(CorePushCrypto::open(again, kKey, kHost, kReceiver, 1500), opened);

    // A notice made by hand: category and identifier are recomputed on opening.
    CorePushNotice made(opened.target, 9, 4, 100, 200, CorePushNotice::Kind::question, "codex",
                        "site", {});
    // An empty summary is sealed like an absent one, so the opened notice has nullopt here.
    made.summary = "";
    const CorePushNotice back = CorePushCrypto::open(
        CorePushCrypto::seal(made, kKey, kReceiver, kNonce), kKey, kHost, kReceiver, 0);
    EXPECT_EQ(back.category, CorePushNotice::Category::question);
    // The identifier depends on the host and attention number 9, not on the zero bytes `made` was
    // built with.
    EXPECT_EQ(back.dedupID, test_support::pushDedup("pelko-push-attention-v1", kHost.bytes, 9));
    EXPECT_EQ(back.summary, std::nullopt);
    // Brings `made` into line with the three fields that the round trip changes: identifier, empty
    // summary and category. The comparison below then proves that all the others survived
    // unchanged.
    made.dedupID = back.dedupID;
    made.summary.reset();
    made.category = CorePushNotice::Category::question;
    EXPECT_EQ(back, made);
}

TEST(PushCryptoTest, MapsEveryRefusalToItsCase) {
    const Bytes good = sealed(PushPlain{});
    Bytes flipped = good;
    // Changes one bit of byte 70 and leaves the length alone, so the refusal comes from
    // authentication (`untrusted`) and not from the size check (`invalid`).
    flipped[70] ^= 4;
    PushPlain lifetime;
    // One second over the longest accepted lifetime of 3600. The row opens it with `now` 0, which
    // shows that the lifetime rule holds even when the clock check is skipped.
    lifetime.expires = lifetime.issued + 3601;
    PushPlain spaced;
    spaced.requestID = "a b";
    const CoreIdentity otherHost(pushIdentity(0x12));
    const CoreIdentity otherReceiver(pushIdentity(0x45));
    // An empty `failure` means the step must succeed. The same good record opens at 4599 but is
    // `expired` at 4600, so the end of the window is exclusive; 699 is refused as too early, under
    // the same case.
    struct Row {
        const char* name;
        std::function<void()> step;
        std::optional<Case> failure;
    } rows[] = {
        {"good", [&] { CorePushCrypto::open(good, kKey, kHost, kReceiver, 4599); }, {}},
        {"flipped bit", [&] { CorePushCrypto::open(flipped, kKey, kHost, kReceiver, 0); },
         Case::untrusted},
        {"other host", [&] { CorePushCrypto::open(good, kKey, otherHost, kReceiver, 0); },
         Case::untrusted},
        {"other receiver", [&] { CorePushCrypto::open(good, kKey, kHost, otherReceiver, 0); },
         Case::untrusted},
        {"expired", [&] { CorePushCrypto::open(good, kKey, kHost, kReceiver, 4600); },
         Case::expired},
        {"too early", [&] { CorePushCrypto::open(good, kKey, kHost, kReceiver, 699); },
         Case::expired},
        {"lifetime", [&] { CorePushCrypto::open(sealed(lifetime), kKey, kHost, kReceiver, 0); },
         Case::invalid},
        {"spaced id", [&] { CorePushCrypto::open(sealed(spaced), kKey, kHost, kReceiver, 0); },
         Case::invalid},
        {"short record",
         [&] {
             // A prefix of 155 bytes is refused as `invalid`: a record too short to be one is told
             // apart from a full one whose tag is wrong.
             CorePushCrypto::open(Bytes(good.begin(), good.begin() + 155), kKey, kHost, kReceiver,
                                  0);
         },
         Case::invalid},
        {"short key", [&] { CorePushCrypto::open(good, Bytes(31, 1), kHost, kReceiver, 0); },
         Case::invalid},
        {"empty record", [&] { CorePushCrypto::keyID({}); }, Case::invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // `SCOPED_TRACE` adds the row's name to a failure message, since all rows share this one
        // assertion.
        EXPECT_EQ(failureOf(row.step), row.failure);
    }
}

TEST(PushCryptoTest, SealRefusesBadSizesLongTextsAndZeroNonces) {
    // Starts from a notice that opened successfully, so each copy below differs from a sealable
    // one in a single respect and its refusal can be put down to that.
    CorePushNotice notice = CorePushCrypto::open(sealed(PushPlain{}), kKey, kHost, kReceiver, 0);
    CorePushNotice longSummary = notice;
    // One character past the 160 allowed for a summary.
    longSummary.summary = std::string(161, 's');
    CorePushNotice longDecidedBy = notice;
    // The clearing is otherwise complete; only the 65-character `decidedBy`, one over its limit of
    // 64, should cause the refusal.
    longDecidedBy.clearing =
        CorePushNotice::Clearing{CorePushNotice::Outcome::seen, std::string(65, 'd'), false};
    CorePushNotice unclearedLocal = notice;
    // The row using this copy tests an empty provider, which is a required text, unlike the
    // optional ones that may be empty.
    unclearedLocal.provider = "";
    struct Row {
        const char* name;
        std::function<void()> step;
    } rows[] = {
        {"key of 33", [&] { CorePushCrypto::seal(notice, Bytes(33, 1), kReceiver, kNonce); }},
        {"nonce of 23", [&] { CorePushCrypto::seal(notice, kKey, kReceiver, Bytes(23, 1)); }},
        {"summary of 161", [&] { CorePushCrypto::seal(longSummary, kKey, kReceiver, kNonce); }},
        {"decided by of 65", [&] { CorePushCrypto::seal(longDecidedBy, kKey, kReceiver, kNonce); }},
        {"empty provider", [&] { CorePushCrypto::seal(unclearedLocal, kKey, kReceiver, kNonce); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Sizes and lengths are the caller's mistakes and share `invalid`; the zero checks after
        // the loop stand apart because they expect another case.
        EXPECT_EQ(failureOf(row.step), Case::invalid);
    }
    // The core refuses an all-zero nonce or key as it refuses a wrong tag.
    EXPECT_EQ(failureOf([&] { CorePushCrypto::seal(notice, kKey, kReceiver, Bytes(24, 0)); }),
              Case::untrusted);
    EXPECT_EQ(failureOf([&] { CorePushCrypto::seal(notice, Bytes(32, 0), kReceiver, kNonce); }),
              Case::untrusted);
}

TEST(PushCryptoTest, DerivesOneKeyOnBothSides) {
    // `sodium_init` returns 1 when the library is already initialised, so only a negative result
    // is a failure.
    ASSERT_GE(sodium_init(), 0);
    const Bytes hostSecret(32, 0x21), deviceSecret(32, 0x43);
    Bytes hostPublic(32), devicePublic(32);
    // Each public key is computed from its private key, so the two derivations below start from
    // matching pairs.
    crypto_scalarmult_base(hostPublic.data(), hostSecret.data());
    crypto_scalarmult_base(devicePublic.data(), deviceSecret.data());
    const Bytes onDevice = CorePushCrypto::derive(deviceSecret, hostPublic, kHost, kReceiver);
    EXPECT_EQ(onDevice.size(), 32u);
    // The host's side swaps in its own secret and the device's public key but passes the
    // identities in the same order, host first. Swapping those as well would describe a different
    // pairing.
    EXPECT_EQ(onDevice, CorePushCrypto::derive(hostSecret, devicePublic, kHost, kReceiver));
    EXPECT_EQ(
        failureOf([&] { CorePushCrypto::derive(Bytes(31, 1), hostPublic, kHost, kReceiver); }),
        Case::invalid);
    EXPECT_EQ(
        failureOf([&] { CorePushCrypto::derive(deviceSecret, Bytes(32, 0), kHost, kReceiver); }),
        Case::invalid);
    // A default-constructed host identity is refused before a key can be bound to it.
    EXPECT_EQ(failureOf([&] {
                  CorePushCrypto::derive(deviceSecret, hostPublic, CoreIdentity(), kReceiver);
              }),
              Case::invalid);
}

TEST(PushNoticeTextTest, EachKindShowsItsOwnEnglishText) {
    const std::pair<CorePushNotice::Kind, std::string_view> rows[] = {
        {CorePushNotice::Kind::question, "An agent has a question."},
        {CorePushNotice::Kind::approval, "An agent needs approval."},
        {CorePushNotice::Kind::finished, "An agent finished."},
        {CorePushNotice::Kind::failed, "An agent needs attention."},
    };
    // Ties the rows to `allKinds`, so a kind added there without a text here fails at once, before
    // the loop indexes both by the same position.
    ASSERT_EQ(std::size(rows), CorePushNotice::allKinds.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(CorePushNotice::allKinds[i], rows[i].first);
        EXPECT_EQ(message(rows[i].first), rows[i].second);
        // Pins the numeric values, 1 for `question` up to 4 for `failed`, since renumbering them
        // would change what a stored or sent number means.
        EXPECT_EQ(static_cast<int>(rows[i].first), static_cast<int>(i) + 1);
    }
}

} // namespace
} // namespace pelko
