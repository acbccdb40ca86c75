/*
 * Checks the push notice calls of the pelko C API against records built by a separate test sealer.
 * A PushPlain becomes plaintext bytes, sealPushRecord wraps them under a fixed key and nonce, and
 * pelko_push_notice_open must return either the fields or the exact status for what is wrong.
 * Sealing is checked in the other direction: an opened notice is sealed again and the bytes are
 * compared with the test sealer's. The notice tests share the fixture's key, nonce and identities.
 * The last test covers key derivation alone and needs no fixture.
 */
#include "native/testing/push_notice_sealer.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <pelko/push.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::PushBytes;
using pelko::test_support::pushDedup;
using pelko::test_support::PushHeader;
using pelko::test_support::PushIdentity;
using pelko::test_support::pushIdentity;
using pelko::test_support::PushPlain;
using pelko::test_support::sealPushRecord;

// The nonce runs from 1 to 24 and stays the same for each seal, so equal plaintext gives equal
// bytes and the seal tests can compare whole records. Host 0x11 has to match the host in a default
// PushPlain, or opening would end in PELKO_WRONG_TARGET.
struct Keys {
    std::uint8_t key[32];
    std::uint8_t nonce[24];
    PushIdentity receiver = pushIdentity(0x44);
    PushIdentity host = pushIdentity(0x11);
    Keys() {
        std::memset(key, 0x5a, sizeof key);
        for (int i = 0; i < 24; ++i)
            nonce[i] = static_cast<std::uint8_t>(i + 1);
    }
};

class PushNoticeTest : public ::testing::Test {
  protected:
    PushBytes seal(const PushPlain& plain, PushHeader header = {}) const {
        return sealPushRecord(plain.bytes(), k.key, k.receiver, k.nonce, header);
    }
    // A time of 0 turns the window check off, so tests that are not about time leave it out.
    // Without an out pointer the notice lands in a local that is dropped, and only the status
    // counts.
    pelko_status open(const PushBytes& record, std::uint64_t now = 0,
                      pelko_push_notice* out = nullptr) const {
        pelko_push_notice local{};
        return pelko_push_notice_open(k.key, k.host.data(), k.receiver.data(), now, record.data(),
                                      record.size(), out ? out : &local);
    }
    pelko_status openPlain(const PushPlain& plain, std::uint64_t now = 0) const {
        return open(seal(plain), now);
    }
    Keys k;
};

TEST_F(PushNoticeTest, OpensAnIndependentlySealedRecordIntoItsFields) {
    PushPlain plain;
    plain.worktree = "main";
    plain.requestID = "req-9";
    plain.summary = "Run the tests?";
    pelko_push_notice n;
    // Filling the struct with 0xee first means that a zero found below was written by the open
    // call and was not there beforehand.
    std::memset(&n, 0xee, sizeof n);
    // Time 2000 lies inside the default window, which runs from issue at 1000 to expiry at 4600.
    ASSERT_EQ(open(seal(plain), 2000, &n), PELKO_OK);
    EXPECT_EQ(std::memcmp(n.target.host, plain.host.data(), 16), 0);
    EXPECT_EQ(std::memcmp(n.target.incarnation, plain.incarnation.data(), 16), 0);
    EXPECT_EQ(n.attention_id, 7u);
    EXPECT_EQ(n.issued_at, 1000u);
    EXPECT_EQ(n.expires_at, 4600u);
    EXPECT_EQ(n.kind, 2u);
    EXPECT_EQ(n.approvable, 1u);
    EXPECT_EQ(n.category, 1u);
    // Texts come with a length, so the strings are built from pointer and length instead of being
    // read up to a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n.provider), n.provider_length), "claude");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n.summary), n.summary_length), "Run the tests?");
    // The rest of every text buffer is zero.
    EXPECT_EQ(n.provider[6], 0);
    EXPECT_EQ(n.decided_by_length, 0u);
    EXPECT_EQ(n.decided_by[0], 0);
    EXPECT_EQ(
        std::memcmp(n.dedup_id, pushDedup("pelko-push-attention-v1", plain.host, 7).data(), 32), 0);
}

TEST_F(PushNoticeTest, RefusesMalformedRecordsAndHeaders) {
    const PushBytes good = seal(PushPlain{});
    // A record starts with 48 clear bytes: 8 of header, 16 of receiver and 24 of nonce. Both
    // wrong-sized records keep a good prefix, so it is their size that gets them refused. 762
    // bytes is still accepted, as the longest notice shows.
    PushBytes shortest(155, 0);
    std::memcpy(shortest.data(), good.data(), 48);
    PushBytes longest(763, 0);
    std::memcpy(longest.data(), good.data(), 48);
    PushBytes zeroReceiver = good;
    std::memset(zeroReceiver.data() + 8, 0, 16);
    PushBytes zeroNonce = good;
    std::memset(zeroNonce.data() + 24, 0, 24);
    PushBytes magic = good;
    magic[3] = 'F';
    struct Row {
        const char* name;
        PushBytes record;
    } rows[] = {
        {"155 bytes", shortest},
        {"763 bytes", longest},
        {"version 2", seal(PushPlain{}, PushHeader{2, {}})},
        {"reserved byte", seal(PushPlain{}, PushHeader{1, {0, 1, 0}})},
        {"zero receiver", zeroReceiver},
        {"zero nonce", zeroNonce},
        {"magic", magic},
        {"empty", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The status must be PELKO_MALFORMED and not an authentication failure, even where the
        // altered bytes would also spoil decryption. The receiver call below takes no key and must
        // agree, so these faults have to show in the size and the clear prefix.
        EXPECT_EQ(open(row.record), PELKO_MALFORMED);
        std::uint8_t receiver[16];
        EXPECT_EQ(pelko_push_notice_receiver(row.record.data(), row.record.size(), receiver),
                  PELKO_MALFORMED);
    }
}

TEST_F(PushNoticeTest, TellsAnotherReceiverHostOrAlteredCiphertext) {
    const PushBytes good = seal(PushPlain{});
    PushBytes flipped = good;
    // Byte 60 is 12 bytes past the clear prefix, so the change hits encrypted data and leaves the
    // header valid.
    flipped[60] ^= 0x01;
    EXPECT_EQ(open(flipped), PELKO_AUTHENTICATION_FAILED);
    PushBytes tag = good;
    tag.back() ^= 0x80;
    EXPECT_EQ(open(tag), PELKO_AUTHENTICATION_FAILED);
    // The same key with receiver 0x45 in the prefix: the mismatch is reported as a wrong target,
    // which callers can tell apart from a damaged record.
    const PushBytes other = sealPushRecord(PushPlain{}.bytes(), k.key, pushIdentity(0x45), k.nonce);
    EXPECT_EQ(open(other), PELKO_WRONG_TARGET);
    PushPlain otherHost;
    // The host is not in the clear prefix but in the encrypted plaintext, so this mismatch can
    // only be found after decryption.
    otherHost.host = pushIdentity(0x12);
    EXPECT_EQ(openPlain(otherHost), PELKO_WRONG_TARGET);
    std::uint8_t receiver[16];
    // Reading the receiver needs no key and makes no judgement about whose record it is, so it
    // succeeds here although opening the same record fails.
    ASSERT_EQ(pelko_push_notice_receiver(other.data(), other.size(), receiver), PELKO_OK);
    EXPECT_EQ(std::memcmp(receiver, pushIdentity(0x45).data(), 16), 0);
}

TEST_F(PushNoticeTest, OpensOnlyInsideItsTimeWindow) {
    const PushBytes record = seal(PushPlain{});
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // The default notice is issued at 1000 and expires at 4600. It opens up to 300 early, so 700
    // passes and 699 does not, and the expiry itself is already too late: 4599 passes, 4600 does
    // not. Early and late both report PELKO_EXPIRED, and 0 skips the check.
    struct Row {
        std::uint64_t now;
        pelko_status status;
    } rows[] = {{699, PELKO_EXPIRED},  {700, PELKO_OK},       {1000, PELKO_OK}, {4599, PELKO_OK},
                {4600, PELKO_EXPIRED}, {kMax, PELKO_EXPIRED}, {0, PELKO_OK}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.now);
        EXPECT_EQ(open(record, row.now), row.status);
    }
    PushPlain far;
    far.issued = 5'000'000;
    far.expires = 5'000'100;
    EXPECT_EQ(openPlain(far, 0), PELKO_OK);
    PushPlain top;
    // Guards the early allowance against wrapping. Adding 300 to kMax - 5 in 64 bits gives 294,
    // which would look far earlier than the issue time and refuse a notice that is inside its
    // window.
    top.issued = kMax - 10;
    top.expires = kMax;
    EXPECT_EQ(openPlain(top, kMax - 5), PELKO_OK);
}

TEST_F(PushNoticeTest, RefusesNoticesThatBreakARule) {
    // Each row starts from a valid default notice and bends it before sealing, so the record
    // decrypts properly and the refusal comes from the rules on the plaintext. The limits are just
    // exceeded: the default lifetime is 3600 and the row uses 3601. The longer texts bury the bad
    // byte among good ones, so a scan that takes several bytes at once must still find it.
    struct Row {
        const char* name;
        void (*bend)(PushPlain&);
    } rows[] = {
        {"lifetime 3,601", [](PushPlain& p) { p.expires = p.issued + 3601; }},
        {"issued at expiry", [](PushPlain& p) { p.expires = p.issued; }},
        {"attention 0", [](PushPlain& p) { p.attention = 0; }},
        {"sequence 0", [](PushPlain& p) { p.sequence = 0; }},
        {"issued 0", [](PushPlain& p) { p.issued = 0; }},
        {"zero session", [](PushPlain& p) { p.session = pushIdentity(0); }},
        {"kind 0", [](PushPlain& p) { p.kind = 0; }},
        {"kind 5", [](PushPlain& p) { p.kind = 5; }},
        {"risk 3", [](PushPlain& p) { p.risk = 3; }},
        {"outcome 7", [](PushPlain& p) { p.outcome = 7; }},
        {"flags 8", [](PushPlain& p) { p.flags = 8; }},
        {"clearing with upgrade", [](PushPlain& p) { p.outcome = 1, p.flags = 4; }},
        {"decided locally without outcome", [](PushPlain& p) { p.flags = 2; }},
        {"decided by without outcome", [](PushPlain& p) { p.decidedBy = "phone"; }},
        {"request id with a space", [](PushPlain& p) { p.requestID = "req 9"; }},
        {"request id of 129", [](PushPlain& p) { p.requestID = std::string(129, 'r'); }},
        {"empty provider", [](PushPlain& p) { p.provider.clear(); }},
        {"provider of 65", [](PushPlain& p) { p.provider = std::string(65, 'p'); }},
        {"project of 97", [](PushPlain& p) { p.project = std::string(97, 'p'); }},
        {"summary of 161", [](PushPlain& p) { p.summary = std::string(161, 's'); }},
        {"control byte", [](PushPlain& p) { p.project = "a\tb"; }},
        {"delete byte", [](PushPlain& p) { p.worktree = "a\x7f"; }},
        {"bad UTF-8", [](PushPlain& p) { p.summary = "\xc3"; }},
        {"control byte inside a word", [](PushPlain& p) { p.project = "abcdef\x01hijklmn"; }},
        {"delete inside a word",
         [](PushPlain& p) {
             // The literal is split because a hex escape takes in all hex digits that follow it;
             // joined up, the e and f would become part of the escape.
             p.summary = "abc\x7f"
                         "efghijklmnop";
         }},
        {"space inside a word", [](PushPlain& p) { p.requestID = "req-0001 abcdefg"; }},
        {"delete in a request id", [](PushPlain& p) { p.requestID = "abcdefghijk\x7fmnop"; }},
        {"non-ASCII request id", [](PushPlain& p) { p.requestID = "abcdefg\xc3\xa9ijklmn"; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PushPlain plain;
        row.bend(plain);
        EXPECT_EQ(openPlain(plain), PELKO_MALFORMED);
    }
    // Flag 2 and a decided-by text were refused above without an outcome. With outcome 1 the same
    // pair is valid, while flag 4 needs the outcome to be 0.
    PushPlain clearing;
    clearing.outcome = 1;
    clearing.flags = 2;
    clearing.decidedBy = "Ada's phone";
    EXPECT_EQ(openPlain(clearing), PELKO_OK);
    PushPlain upgrade;
    upgrade.flags = 4;
    EXPECT_EQ(openPlain(upgrade), PELKO_OK);
    // Long texts at the edges of what is allowed.
    PushPlain edges;
    // Summaries may hold spaces and multi-byte UTF-8. Request ids are limited to visible ASCII,
    // and the next line uses both ends of that range, '!' (0x21) and '~' (0x7e).
    edges.summary = "caf\xc3\xa9 au lait, d\xc3\xa9j\xc3\xa0 vu ~~~~";
    edges.requestID = "!~req-0123456789ABCDEF~!";
    EXPECT_EQ(openPlain(edges), PELKO_OK);
}

TEST_F(PushNoticeTest, RefusesPlaintextLengthsThatDoNotMeetItsEnd) {
    PushBytes longer = PushPlain{}.bytes();
    longer.push_back('x');
    PushBytes shorter = PushPlain{}.bytes();
    shorter.pop_back();
    PushBytes overrun = PushPlain{}.bytes();
    // This one keeps its total size and changes a byte inside, so that the lengths claim more text
    // than the plaintext holds. The other two change the size and keep the lengths. All three are
    // sealed properly, so authentication passes first.
    overrun[89] = 200;
    for (const auto* p : {&longer, &shorter, &overrun})
        EXPECT_EQ(open(sealPushRecord(*p, k.key, k.receiver, k.nonce)), PELKO_MALFORMED);
}

TEST_F(PushNoticeTest, DerivesCategoryFromOutcomeKindRiskAndApproval) {
    // An outcome other than 0 gives category 4 whatever the kind. Otherwise kind 2 gives 1 only
    // with risk 1 and flag 1 set, and 2 in the other cases: {2, 1, 0, 1} is 1, while risk 2 or
    // flags 0 turns it into 2. Kind 1 gives 3, and kinds 3 and 4 give 0 even when flag 1 is set.
    struct Row {
        std::uint8_t kind, risk, outcome, flags;
        std::uint32_t category;
    } rows[] = {
        {2, 1, 0, 1, 1}, {2, 2, 0, 1, 2}, {2, 1, 0, 0, 2}, {2, 0, 0, 1, 2}, {1, 0, 0, 0, 3},
        {3, 0, 0, 0, 0}, {4, 2, 0, 1, 0}, {2, 1, 3, 1, 4}, {1, 0, 6, 0, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.kind) << int(row.risk) << int(row.outcome));
        PushPlain plain;
        plain.kind = row.kind, plain.risk = row.risk, plain.outcome = row.outcome,
        plain.flags = row.flags;
        pelko_push_notice n{};
        ASSERT_EQ(open(seal(plain), 0, &n), PELKO_OK);
        EXPECT_EQ(n.category, row.category);
    }
}

TEST_F(PushNoticeTest, DedupIdentifiersOfNoticeUpgradeAndClearingDifferAndIgnoreTheSequence) {
    // Returns the identifier the library computes while opening. The attention id and host keep
    // their defaults, so differences between results come from the three arguments.
    auto dedupOf = [&](std::uint8_t outcome, std::uint8_t flags, std::uint64_t sequence) {
        PushPlain plain;
        plain.outcome = outcome, plain.flags = flags, plain.sequence = sequence;
        pelko_push_notice n{};
        EXPECT_EQ(open(seal(plain), 0, &n), PELKO_OK);
        return std::vector<std::uint8_t>(n.dedup_id, n.dedup_id + 32);
    };
    const auto notice = dedupOf(0, 1, 1);
    // Flags 5 is the approvable flag 1 plus the upgrade flag 4. The upgrade needs its own
    // identifier, or it would be taken for a repeat of the first notice.
    const auto upgrade = dedupOf(0, 5, 2);
    const auto cleared = dedupOf(2, 0, 3);
    EXPECT_NE(notice, upgrade);
    EXPECT_NE(notice, cleared);
    EXPECT_NE(upgrade, cleared);
    // Sequence 99 instead of 1 leaves the identifier alone, so a notice sent again under a new
    // sequence still counts as the same one.
    EXPECT_EQ(notice, dedupOf(0, 1, 99));
    EXPECT_EQ(cleared, dedupOf(2, 0, 42));
    const auto want = pushDedup("pelko-push-cleared-v1", pushIdentity(0x11), 7);
    EXPECT_EQ(cleared, std::vector<std::uint8_t>(want.begin(), want.end()));
    const auto up = pushDedup("pelko-push-upgrade-v1", pushIdentity(0x11), 7);
    EXPECT_EQ(upgrade, std::vector<std::uint8_t>(up.begin(), up.end()));
}

TEST_F(PushNoticeTest, SealsTheRecordAnIndependentSealerWrites) {
    PushPlain plain;
    plain.requestID = "req-1";
    plain.summary = "Deploy?";
    pelko_push_notice n{};
    ASSERT_EQ(open(seal(plain), 0, &n), PELKO_OK);
    std::uint8_t out[1024];
    // Starts at a value that is not the answer, so the comparison below proves the call wrote the
    // length.
    std::size_t length = 99;
    ASSERT_EQ(
        pelko_push_notice_seal(k.key, k.receiver.data(), k.nonce, &n, out, sizeof out, &length),
        PELKO_OK);
    const PushBytes expected = seal(plain);
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(PushBytes(out, out + length), expected);
    // The upgrade flag never leaves a sealer's hands.
    PushPlain upgrade;
    // Flags 5 goes in, and the resealed record equals a default one, whose flags are 1: bit 4 is
    // dropped and the approvable bit is kept.
    upgrade.flags = 5;
    ASSERT_EQ(open(seal(upgrade), 0, &n), PELKO_OK);
    ASSERT_EQ(
        pelko_push_notice_seal(k.key, k.receiver.data(), k.nonce, &n, out, sizeof out, &length),
        PELKO_OK);
    EXPECT_EQ(PushBytes(out, out + length), seal(PushPlain{}));
}

TEST_F(PushNoticeTest, SealRefusesOutOfRangeBadNoticesZeroKeysAndShortBuffers) {
    pelko_push_notice good{};
    ASSERT_EQ(open(seal(PushPlain{}), 0, &good), PELKO_OK);
    std::uint8_t out[1024];
    std::size_t length = 5;
    // Resets length to 5 before each call so that a 0 afterwards shows the refusal cleared it.
    // Capacity 0 also passes a null buffer.
    auto sealWith = [&](const pelko_push_notice& n, std::size_t capacity = 1024,
                        const std::uint8_t* key = nullptr) {
        length = 5;
        return pelko_push_notice_seal(key ? key : k.key, k.receiver.data(), k.nonce, &n,
                                      capacity ? out : nullptr, capacity, &length);
    };
    // A value outside what its field can hold, such as a length of 65 for a 64-byte text, is
    // PELKO_BAD_ARGUMENT. Values that fit their fields but break a notice rule, such as an empty
    // provider or a lifetime of 3601, are PELKO_MALFORMED, as they are on opening.
    struct Row {
        const char* name;
        void (*bend)(pelko_push_notice&);
        pelko_status status;
    } rows[] = {
        {"kind 5", [](pelko_push_notice& n) { n.kind = 5; }, PELKO_BAD_ARGUMENT},
        {"provider 65", [](pelko_push_notice& n) { n.provider_length = 65; }, PELKO_BAD_ARGUMENT},
        {"approvable 2", [](pelko_push_notice& n) { n.approvable = 2; }, PELKO_BAD_ARGUMENT},
        {"summary 161", [](pelko_push_notice& n) { n.summary_length = 161; }, PELKO_BAD_ARGUMENT},
        {"provider 0", [](pelko_push_notice& n) { n.provider_length = 0; }, PELKO_MALFORMED},
        {"lifetime", [](pelko_push_notice& n) { n.expires_at = n.issued_at + 3601; },
         PELKO_MALFORMED},
        {"decided locally", [](pelko_push_notice& n) { n.decided_locally = 1; }, PELKO_MALFORMED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pelko_push_notice n = good;
        row.bend(n);
        EXPECT_EQ(sealWith(n), row.status);
        EXPECT_EQ(length, 0u);
    }
    // One 32-byte array serves as the key, the 16-byte receiver and the 24-byte nonce in turn.
    const std::uint8_t zero[32] = {};
    EXPECT_EQ(sealWith(good, 1024, zero), PELKO_AUTHENTICATION_FAILED);
    EXPECT_EQ(pelko_push_notice_seal(k.key, zero, k.nonce, &good, out, sizeof out, &length),
              PELKO_AUTHENTICATION_FAILED);
    EXPECT_EQ(
        pelko_push_notice_seal(k.key, k.receiver.data(), zero, &good, out, sizeof out, &length),
        PELKO_AUTHENTICATION_FAILED);
    // The separate sealer supplies the exact size. One byte less is refused with length 0, and
    // exactly that size is enough.
    const std::size_t need = seal(PushPlain{}).size();
    EXPECT_EQ(sealWith(good, need - 1), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(length, 0u);
    // A null buffer with capacity 0 counts as too small and not as a bad argument.
    EXPECT_EQ(sealWith(good, 0), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(sealWith(good, need), PELKO_OK);
    EXPECT_EQ(length, need);
}

TEST_F(PushNoticeTest, SealsAndOpensTheLongestNotice) {
    // The decided-by text is full here, and that text needs an outcome, so the longest notice is a
    // clearing one. The output array below has exactly 762 bytes, leaving no slack.
    const PushBytes record = seal(PushPlain::longest());
    ASSERT_EQ(record.size(), 762u);
    pelko_push_notice n{};
    ASSERT_EQ(open(record, 0, &n), PELKO_OK);
    EXPECT_EQ(n.decided_by_length, 64u);
    std::uint8_t out[762];
    std::size_t length = 0;
    ASSERT_EQ(
        pelko_push_notice_seal(k.key, k.receiver.data(), k.nonce, &n, out, sizeof out, &length),
        PELKO_OK);
    EXPECT_EQ(PushBytes(out, out + length), record);
}

TEST_F(PushNoticeTest, RefusesMissingPointersAndOverlaps) {
    PushBytes record = seal(PushPlain{});
    pelko_push_notice n{};
    EXPECT_EQ(pelko_push_notice_open(nullptr, k.host.data(), k.receiver.data(), 0, record.data(),
                                     record.size(), &n),
              PELKO_BAD_ARGUMENT);
    // A null record is a bad argument only when it claims bytes. With size 0, as in the next call,
    // it is an empty record and therefore malformed.
    EXPECT_EQ(pelko_push_notice_open(k.key, k.host.data(), k.receiver.data(), 0, nullptr, 4, &n),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_push_notice_open(k.key, k.host.data(), k.receiver.data(), 0, nullptr, 0, &n),
              PELKO_MALFORMED);
    std::vector<std::uint8_t> shared(1024);
    std::memcpy(shared.data(), record.data(), record.size());
    // The output struct starts 8 bytes into the record. Writing fields there would overwrite
    // input, so the overlap is refused.
    EXPECT_EQ(pelko_push_notice_open(k.key, k.host.data(), k.receiver.data(), 0, shared.data(),
                                     record.size(),
                                     reinterpret_cast<pelko_push_notice*>(shared.data() + 8)),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_push_notice_seal(k.key, k.receiver.data(), k.nonce, &n, nullptr, 0, nullptr),
              PELKO_BAD_ARGUMENT);
    std::uint8_t receiver[16];
    EXPECT_EQ(pelko_push_notice_receiver(record.data(), record.size(), nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_push_notice_receiver(nullptr, 3, receiver), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_push_notice_receiver(record.data(), record.size(), record.data() + 4),
              PELKO_BAD_ARGUMENT);
}

TEST(PushKeyTest, DerivesTheSameKeyOnBothSidesAndRefusesZeroes) {
    std::uint8_t hostSecret[32], deviceSecret[32], hostPublic[32], devicePublic[32];
    std::memset(hostSecret, 0x21, 32);
    std::memset(deviceSecret, 0x43, 32);
    // Each side combines its own secret with the other's public key. X25519 gives both the same
    // shared value, which is why the two derived keys must match.
    crypto_scalarmult_base(hostPublic, hostSecret);
    crypto_scalarmult_base(devicePublic, deviceSecret);
    const auto host = pushIdentity(0x11), receiver = pushIdentity(0x44);
    std::uint8_t onDevice[32], onHost[32];
    ASSERT_EQ(pelko_push_key(deviceSecret, hostPublic, host.data(), receiver.data(), onDevice),
              PELKO_OK);
    ASSERT_EQ(pelko_push_key(hostSecret, devicePublic, host.data(), receiver.data(), onHost),
              PELKO_OK);
    EXPECT_EQ(std::memcmp(onDevice, onHost, 32), 0);
    // The layout: HMAC-SHA-256 keyed by the shared value over the label and both identities.
    std::uint8_t shared[32], want[32];
    ASSERT_EQ(crypto_scalarmult(shared, deviceSecret, hostPublic), 0);
    // Spelled as characters so that no terminating zero gets in. The HMAC input is 17 label bytes
    // plus two 16-byte identities, 49 in all, with the host first.
    PushBytes input = {'p', 'e', 'l', 'k', 'o', '-', 'p', 'u', 's',
                       'h', '-', 'k', 'e', 'y', '-', 'v', '1'};
    input.insert(input.end(), host.begin(), host.end());
    input.insert(input.end(), receiver.begin(), receiver.end());
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, shared, 32);
    crypto_auth_hmacsha256_update(&state, input.data(), input.size());
    crypto_auth_hmacsha256_final(&state, want);
    EXPECT_EQ(std::memcmp(onDevice, want, 32), 0);
    // The order of the identities matters.
    std::uint8_t swapped[32];
    ASSERT_EQ(pelko_push_key(deviceSecret, hostPublic, receiver.data(), host.data(), swapped),
              PELKO_OK);
    EXPECT_NE(std::memcmp(onDevice, swapped, 32), 0);

    const std::uint8_t zero[32] = {};
    std::uint8_t key[32];
    // An all-zero public key makes the X25519 result zero, which is reported as an authentication
    // failure. Zero identities are a matter of form and give PELKO_MALFORMED.
    EXPECT_EQ(pelko_push_key(deviceSecret, zero, host.data(), receiver.data(), key),
              PELKO_AUTHENTICATION_FAILED);
    EXPECT_EQ(pelko_push_key(deviceSecret, hostPublic, zero, receiver.data(), key),
              PELKO_MALFORMED);
    EXPECT_EQ(pelko_push_key(deviceSecret, hostPublic, host.data(), zero, key), PELKO_MALFORMED);
    EXPECT_EQ(pelko_push_key(deviceSecret, hostPublic, host.data(), receiver.data(), nullptr),
              PELKO_BAD_ARGUMENT);
    // The output may not be the secret itself, since the derived key would overwrite it.
    EXPECT_EQ(pelko_push_key(deviceSecret, hostPublic, host.data(), receiver.data(), deviceSecret),
              PELKO_BAD_ARGUMENT);
}

} // namespace
