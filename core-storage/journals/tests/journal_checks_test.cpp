/*
 * Checks the rules that enrollment, relay-upgrade and trust-adoption attempts must meet, the
 * questions an enrollment journal answers from its events, the JSON form of these records and the
 * texts of their errors. The validity checks are tables: a row starts from a value that passes,
 * changes a field or a few, and names the expected result. outcomeOf turns the thrown error into
 * an Outcome that rows can compare. reviewedAttempt is the common base, and AdoptionFields
 * combines it with a test trust record that has to agree with it.
 */
#include "core-storage/journals/journal_errors.h"
#include "core-storage/journals/journal_records.h"
#include "core/errors/noise_error.h"
#include "core/json/json_error.h"
#include "core/json/json_values.h"
#include "native/testing/trust_record_builder.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace pelko {
namespace {

using Origin = CoreEnrollmentAttempt::Origin;
using Evidence = CoreTrustContext::Evidence;

Uuid uuid(std::uint8_t n) {
    Uuid::Octets o{};
    o.fill(n);
    return Uuid(o);
}

// A reviewed attempt that passes, enrolling with the candidate key of the default test record.
CoreEnrollmentAttempt reviewedAttempt() {
    CoreEnrollmentAttempt a;
    a.id = uuid(1);
    // The host and the host key are not free choices: the default trust record must name the same
    // host and carry this key, 0x66 repeated, as its candidate, or the adoption rows that expect a
    // pass would fail.
    a.host = CoreIdentity(Bytes(16, 0x11));
    a.hostPublicKey = Bytes(32, 0x66);
    a.credentialReference = uuid(2);
    a.commandID = uuid(3);
    a.profile = Bytes(100, 'p');
    a.deviceName = "Studio Mac";
    a.invitationID = Bytes(16, 9);
    a.permission = "control";
    a.expiresAt = 1.0; // in the past: only its presence counts
    a.origin = Origin::reviewed;
    a.createdAt = 800000000.0;
    return a;
}

// Starts from the reviewed attempt and takes away the four fields that the reviewed origin
// requires. Its passing row shows that the existing origin does without them.
CoreEnrollmentAttempt existingAttempt() {
    CoreEnrollmentAttempt a = reviewedAttempt();
    a.origin = Origin::existing;
    a.deviceName.clear();
    a.invitationID.reset();
    a.permission.reset();
    a.expiresAt.reset();
    return a;
}

// Each check's own refusal, or `unexpected` for any other case of the same errors, which no row
// expects: a check that refuses with the wrong case fails its row.
enum class Outcome {
    passes,
    enrollmentInvalid,
    upgradeChanged,
    adoptionChanged,
    noiseMalformed,
    unexpected
};

// An error of any other type is not caught here: it leaves the test body, and the test framework
// then fails the whole test instead of one row.
Outcome outcomeOf(const std::function<void()>& body) {
    try {
        body();
        return Outcome::passes;
    } catch (const CoreEnrollmentRecoveryError& e) {
        return e.errorCase() == CoreEnrollmentRecoveryErrorCase::invalid
                   ? Outcome::enrollmentInvalid
                   : Outcome::unexpected;
    } catch (const CoreRelayUpgradeError& e) {
        return e.errorCase() == CoreRelayUpgradeErrorCase::changed ? Outcome::upgradeChanged
                                                                   : Outcome::unexpected;
    } catch (const CoreTrustAdoptionError& e) {
        return e.errorCase() == CoreTrustAdoptionErrorCase::changed ? Outcome::adoptionChanged
                                                                    : Outcome::unexpected;
    } catch (const NoiseError& e) {
        return e.errorCase() == NoiseErrorCase::malformed ? Outcome::noiseMalformed
                                                          : Outcome::unexpected;
    }
}

TEST(EnrollmentCheck, Cases) {
    struct Case {
        const char* name;
        std::function<CoreEnrollmentAttempt()> make;
        Outcome expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Both the base and the change are copied into the returned function, which is mutable because
    // it edits its own copy. A second call would start from the already changed copy: pop_back
    // would then turn a 31-byte key into 30 bytes. The loop below calls each one once.
    auto with = [](CoreEnrollmentAttempt base, auto change) {
        return [base, change]() mutable {
            change(base);
            return base;
        };
    };
    // Limits are tested from both sides: a profile of 8192 bytes passes and one of 8193 fails, and
    // host keys of 31 and 33 bytes fail around the 32 that pass. The invitation rows on an
    // existing attempt show that the field may be absent there, but when present it is still held
    // to its length.
    const Case cases[] = {
        {"reviewed, complete", reviewedAttempt, Outcome::passes},
        {"existing, bare", existingAttempt, Outcome::passes},
        {"existing made reviewed",
         with(existingAttempt(), [](auto& a) { a.origin = Origin::reviewed; }),
         Outcome::enrollmentInvalid},
        {"host key 31 bytes", with(reviewedAttempt(), [](auto& a) { a.hostPublicKey.pop_back(); }),
         Outcome::enrollmentInvalid},
        {"profile 8192 bytes", with(reviewedAttempt(), [](auto& a) { a.profile = Bytes(8192, 1); }),
         Outcome::passes},
        {"profile 8193 bytes", with(reviewedAttempt(), [](auto& a) { a.profile = Bytes(8193, 1); }),
         Outcome::enrollmentInvalid},
        {"empty profile", with(reviewedAttempt(), [](auto& a) { a.profile.clear(); }),
         Outcome::enrollmentInvalid},
        {"reserved device name",
         with(reviewedAttempt(), [](auto& a) { a.deviceName = "This Computer"; }),
         Outcome::enrollmentInvalid},
        {"predecessor equal to id", with(reviewedAttempt(), [](auto& a) { a.predecessor = a.id; }),
         Outcome::enrollmentInvalid},
        {"other predecessor", with(reviewedAttempt(), [](auto& a) { a.predecessor = uuid(7); }),
         Outcome::passes},
        {"permission view", with(reviewedAttempt(), [](auto& a) { a.permission = "view"; }),
         Outcome::passes},
        {"permission Control", with(reviewedAttempt(), [](auto& a) { a.permission = "Control"; }),
         Outcome::enrollmentInvalid},
        {"invitation 15 bytes, existing",
         with(existingAttempt(), [](auto& a) { a.invitationID = Bytes(15, 1); }),
         Outcome::enrollmentInvalid},
        {"invitation 0 bytes, existing",
         with(existingAttempt(), [](auto& a) { a.invitationID = Bytes(); }),
         Outcome::enrollmentInvalid},
        {"created at infinity", with(reviewedAttempt(), [inf](auto& a) { a.createdAt = inf; }),
         Outcome::enrollmentInvalid},
        {"created at NaN", with(reviewedAttempt(), [](auto& a) { a.createdAt = std::nan(""); }),
         Outcome::enrollmentInvalid},
        {"reviewed without expiry", with(reviewedAttempt(), [](auto& a) { a.expiresAt.reset(); }),
         Outcome::enrollmentInvalid},
        {"reviewed without name", with(reviewedAttempt(), [](auto& a) { a.deviceName.clear(); }),
         Outcome::enrollmentInvalid},
        {"reviewed without permission",
         with(reviewedAttempt(), [](auto& a) { a.permission.reset(); }),
         Outcome::enrollmentInvalid},
        {"reviewed without invitation",
         with(reviewedAttempt(), [](auto& a) { a.invitationID.reset(); }),
         Outcome::enrollmentInvalid},
        {"host key 33 bytes",
         with(reviewedAttempt(), [](auto& a) { a.hostPublicKey.push_back(0); }),
         Outcome::enrollmentInvalid},
        {"invitation 17 bytes",
         with(reviewedAttempt(), [](auto& a) { a.invitationID = Bytes(17, 1); }),
         Outcome::enrollmentInvalid},
    };
    for (const auto& c : cases) {
        // The attempt is built outside outcomeOf, so only what validate throws is judged.
        const auto attempt = c.make();
        EXPECT_EQ(outcomeOf([&] { attempt.validate(); }), c.expected) << c.name;
    }
}

TEST(RelayUpgradeCheck, Cases) {
    struct Fields {
        Uuid id = uuid(1);
        Uuid original = uuid(2);
        Bytes hostKey = Bytes(32, 1);
        Bytes deviceKey = Bytes(32, 2);
        Bytes digest = Bytes(32, 3);
        // Both profiles start at the largest size that passes, 16,384 bytes, so adding one byte
        // gives the first refused size, and the unchanged row tests the limit itself.
        Bytes originalProfile = Bytes(16384, 'o');
        Bytes proposedProfile = Bytes(16384, 'n');
    };
    struct Case {
        const char* name;
        std::function<void(Fields&)> change;
        Outcome expected;
    };
    const Case cases[] = {
        {"both profiles at the limit", [](Fields&) {}, Outcome::passes},
        {"proposed 16385 bytes", [](Fields& f) { f.proposedProfile.push_back(0); },
         Outcome::upgradeChanged},
        {"empty original", [](Fields& f) { f.originalProfile.clear(); }, Outcome::upgradeChanged},
        {"digest 31 bytes", [](Fields& f) { f.digest.pop_back(); }, Outcome::upgradeChanged},
        {"device key 33 bytes", [](Fields& f) { f.deviceKey.push_back(0); },
         Outcome::upgradeChanged},
        {"original id equal to id", [](Fields& f) { f.original = f.id; }, Outcome::upgradeChanged},
        {"empty proposed", [](Fields& f) { f.proposedProfile.clear(); }, Outcome::upgradeChanged},
        {"original 16385 bytes", [](Fields& f) { f.originalProfile.push_back(0); },
         Outcome::upgradeChanged},
        {"digest 33 bytes", [](Fields& f) { f.digest.push_back(0); }, Outcome::upgradeChanged},
        {"host key 31 bytes", [](Fields& f) { f.hostKey.pop_back(); }, Outcome::upgradeChanged},
    };
    for (const auto& c : cases) {
        Fields f;
        c.change(f);
        EXPECT_EQ(outcomeOf([&] {
                      // The constructor does the checking, so making the temporary is the whole
                      // test and the object is dropped.
                      CoreRelayUpgradeAttempt(f.id, f.original, CoreIdentity(Bytes(16, 5)),
                                              f.hostKey, uuid(3), f.deviceKey, f.digest,
                                              f.originalProfile, f.proposedProfile);
                  }),
                  c.expected)
            << c.name;
    }
}

// The arguments of an adoption attempt, with defaults that pass together: the enrollment's host
// and key match the record's candidate side, and the original key is the record's previous key. A
// row that changes one side of such a pair breaks the match.
struct AdoptionFields {
    Uuid originalID = uuid(9);
    Bytes originalProfile = Bytes(10, 'o');
    Bytes originalPublicKey = Bytes(32, 0x55); // the record's legacy previous key
    std::optional<CoreTrustContext> originalTrust;
    test_support::TrustRecordBuilder record;
    Evidence evidence = Evidence::authenticatedPredecessor;
    CoreEnrollmentAttempt enrollment = reviewedAttempt();

    // The record is built and parsed here, on each call, so changes a row makes to the builder
    // still take effect. An error from the parsing would reach outcomeOf as well.
    CoreTrustAdoptionAttempt make() const {
        return CoreTrustAdoptionAttempt(
            originalID, originalProfile, originalPublicKey, originalTrust,
            CoreTrustContext::fromCanonical(record.build()), evidence, enrollment);
    }
};

// A generation-1 context as the original trust, and a record that rotates it to generation 2.
void fromGenerationOne(AdoptionFields& f) {
    // The untouched builder gives the first context. Its candidate key, 0x66 repeated, therefore
    // becomes the original key, and the second record must name that same key as its previous one.
    test_support::TrustRecordBuilder first;
    f.originalTrust = CoreTrustContext::fromCanonical(first.build());
    f.originalPublicKey = Bytes(32, 0x66);
    // Each previous value is paired with a new candidate value: serial 1 with 2, id 0x44 with
    // 0x45, key 0x66 with 0x77.
    f.record.previousKind = 2;
    f.record.previousSerial = 1;
    f.record.candidateSerial = 2;
    f.record.previousId = 0x44;
    f.record.candidateId = 0x45;
    f.record.previousKey = 0x66;
    f.record.candidateKey = 0x77;
    // The enrollment has to follow from 0x66 to the new candidate key 0x77, or the attempt would
    // be refused as changed.
    f.enrollment.hostPublicKey = Bytes(32, 0x77);
}

TEST(TrustAdoptionCheck, OrderOfChecksAndCases) {
    struct Case {
        const char* name;
        std::function<void(AdoptionFields&)> change;
        Outcome expected;
    };
    // The rows show three layers of refusal: the enrollment's own rules, then the agreement
    // between the fields, then the verification of the trust record. Where a row has faults from
    // two layers, the expected case is that of the earlier one.
    const Case cases[] = {
        {"legacy key, proactive, authenticated", [](AdoptionFields&) {}, Outcome::passes},
        // The enrollment's own fault is checked first, even with adoption faults too.
        {"enrollment host key 31 bytes",
         [](AdoptionFields& f) {
             // Two faults at once: the short key alone gives enrollmentInvalid, and the equal ids
             // alone give adoptionChanged, as the next row shows. The result tells which check
             // runs first.
             f.enrollment.hostPublicKey.pop_back();
             f.originalID = f.enrollment.id;
         },
         Outcome::enrollmentInvalid},
        {"original id equal to enrollment id",
         [](AdoptionFields& f) { f.originalID = f.enrollment.id; }, Outcome::adoptionChanged},
        {"empty original profile", [](AdoptionFields& f) { f.originalProfile.clear(); },
         Outcome::adoptionChanged},
        {"original profile 8192 bytes",
         [](AdoptionFields& f) { f.originalProfile = Bytes(8192, 1); }, Outcome::passes},
        {"original profile 8193 bytes",
         [](AdoptionFields& f) { f.originalProfile = Bytes(8193, 1); }, Outcome::adoptionChanged},
        {"original key 31 bytes", [](AdoptionFields& f) { f.originalPublicKey.pop_back(); },
         Outcome::adoptionChanged},
        {"enrollment to another host",
         [](AdoptionFields& f) { f.enrollment.host = CoreIdentity(Bytes(16, 0x12)); },
         Outcome::adoptionChanged},
        {"candidate key differs from enrollment key",
         [](AdoptionFields& f) { f.record.candidateKey = 0x67; }, Outcome::adoptionChanged},
        {"enrollment origin existing",
         [](AdoptionFields& f) { f.enrollment.origin = Origin::existing; },
         Outcome::adoptionChanged},
        {"enrollment with a predecessor",
         [](AdoptionFields& f) { f.enrollment.predecessor = uuid(8); }, Outcome::adoptionChanged},
        {"original trust of generation 1", fromGenerationOne, Outcome::passes},
        {"original trust whose candidate is not the original key",
         [](AdoptionFields& f) {
             // The helper must run first, because it sets the original key itself to 0x66 and
             // would overwrite the row's own value.
             fromGenerationOne(f);
             f.originalPublicKey = Bytes(32, 0x68);
         },
         Outcome::adoptionChanged},
        {"original trust of another host",
         [](AdoptionFields& f) {
             fromGenerationOne(f);
             test_support::TrustRecordBuilder other;
             // Only the host differs from the default record, so the keys still agree and the
             // mismatch of hosts alone causes the refusal.
             other.host = 0x13;
             f.originalTrust = CoreTrustContext::fromCanonical(other.build());
         },
         Outcome::adoptionChanged},
        // A field fault is reported before the verification is reached.
        {"existing origin and unverified evidence",
         [](AdoptionFields& f) {
             // Unverified evidence alone gives noiseMalformed in a row below, so adoptionChanged
             // here proves that the origin is looked at before it.
             f.enrollment.origin = Origin::existing;
             f.evidence = Evidence::unverified;
         },
         Outcome::adoptionChanged},
        // Without an original trust, the legacy generation of the key is the previous one.
        {"context from a numbered generation, no original trust",
         [](AdoptionFields& f) {
             fromGenerationOne(f);
             // Only the trust is taken away: the record still names serial 1 as its previous
             // generation, which no longer fits a bare key.
             f.originalTrust.reset();
         },
         Outcome::noiseMalformed},
        {"unverified evidence", [](AdoptionFields& f) { f.evidence = Evidence::unverified; },
         Outcome::noiseMalformed},
        {"suspected compromise, authenticated", [](AdoptionFields& f) { f.record.reason = 1; },
         Outcome::noiseMalformed},
        {"suspected compromise, independently verified",
         [](AdoptionFields& f) {
             // The row above has the same reason with the default evidence and is refused, so the
             // evidence alone makes the difference here.
             f.record.reason = 1;
             f.evidence = Evidence::independentlyVerified;
         },
         Outcome::passes},
        {"proactive, independently verified",
         [](AdoptionFields& f) { f.evidence = Evidence::independentlyVerified; }, Outcome::passes},
    };
    for (const auto& c : cases) {
        AdoptionFields f;
        c.change(f);
        EXPECT_EQ(outcomeOf([&] { f.make(); }), c.expected) << c.name;
    }
    // Default fields pass, so the attempt can be built and asked for its id: it reports that of
    // its enrollment, not that of the original connection.
    AdoptionFields f;
    EXPECT_EQ(CoreTrustAdoptionAttempt(
                  f.originalID, f.originalProfile, f.originalPublicKey, f.originalTrust,
                  CoreTrustContext::fromCanonical(f.record.build()), f.evidence, f.enrollment)
                  .id(),
              f.enrollment.id);
}

TEST(EnrollmentJournal, KeyOfTheFirstKeyReadyEvent) {
    using Kind = CoreEnrollmentJournalEvent::Kind;
    const Bytes a(32, 0xA), b(32, 0xB);
    struct Case {
        const char* name;
        std::vector<CoreEnrollmentJournalEvent> events;
        std::optional<Bytes> expected;
    };
    // The search stops at the first keyReady event: if that one has no key the answer is none,
    // even though a later one carries b. Keys carried by other kinds, here keyCreation and
    // approved, are not taken.
    const Case cases[] = {
        {"first of two",
         {{Kind::keyCreation, {}, {}, {}},
          {Kind::keyReady, a, {}, {}},
          {Kind::keyReady, b, {}, {}}},
         a},
        {"first has none",
         {{Kind::keyReady, {}, {}, {}}, {Kind::keyReady, b, {}, {}}},
         std::nullopt},
        {"no keyReady",
         {{Kind::keyCreation, a, {}, {}}, {Kind::approved, b, {}, {}}},
         std::nullopt},
        {"empty journal", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        CoreEnrollmentJournalRecord record;
        record.events = c.events;
        EXPECT_EQ(record.readyPublicKey(), c.expected) << c.name;
    }
}

TEST(JournalErrors, DescriptionsOfTheThrownCases) {
    EXPECT_EQ(CoreEnrollmentRecoveryError(CoreEnrollmentRecoveryErrorCase::invalid).description(),
              "This saved access request is invalid. Its identity and commands were not changed.");
    EXPECT_EQ(CoreRelayUpgradeError(CoreRelayUpgradeErrorCase::changed).description(),
              "The reviewed connection changed. Its original profile and saved work remain "
              "available.");
    EXPECT_EQ(CoreTrustAdoptionError(CoreTrustAdoptionErrorCase::changed).description(),
              "This host key review changed. The original connections, keys and commands remain "
              "saved.");
}

TEST(EnrollmentJournal, QueriesOfTheEvents) {
    using Kind = CoreEnrollmentJournalEvent::Kind;
    // The permission and the last text are filled in, so the comparison shows that the whole event
    // is returned and not only its kind.
    const CoreEnrollmentJournalEvent approved{Kind::approved, {}, std::string("control"), "done"};
    struct Case {
        const char* name;
        std::vector<CoreEnrollmentJournalEvent> events;
        std::optional<CoreEnrollmentJournalEvent> latestStatus;
        bool savedProfile;
        bool claimedDispatch;
    };
    // A later event does not count unless it is a status: in the first row the answer stays
    // approved although keyReady follows, and in "not found" the later existing event is passed
    // over. Between two statuses the later one wins, as revoked does over approved.
    const Case cases[] = {
        {"pending, approved, keyReady",
         {{Kind::pending, {}, {}, {}}, approved, {Kind::keyReady, Bytes(32, 1), {}, {}}},
         approved,
         false,
         false},
        {"approved, then revoked",
         {approved, {Kind::revoked, {}, {}, {}}},
         CoreEnrollmentJournalEvent{Kind::revoked, {}, {}, {}},
         false,
         false},
        {"steps on this device only",
         {{Kind::prepared, {}, {}, {}},
          {Kind::dispatchClaimed, {}, {}, {}},
          {Kind::profileSaved, {}, {}, {}}},
         std::nullopt,
         true,
         true},
        {"not found",
         {{Kind::notFound, {}, {}, {}}, {Kind::existing, {}, {}, {}}},
         CoreEnrollmentJournalEvent{Kind::notFound, {}, {}, {}},
         false,
         false},
        {"no events", {}, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        CoreEnrollmentJournalRecord record;
        record.events = c.events;
        EXPECT_EQ(record.latestStatus(), c.latestStatus) << c.name;
        EXPECT_EQ(record.hasSavedProfile(), c.savedProfile) << c.name;
        EXPECT_EQ(record.hasClaimedDispatch(), c.claimedDispatch) << c.name;
    }
}

CoreRelayUpgradeAttempt upgradeAttempt() {
    // Neighbouring values of the same type differ in fill, and the profiles in length too, so a
    // decoder that swapped two of them would not give back an equal value.
    return CoreRelayUpgradeAttempt(uuid(1), uuid(2), CoreIdentity(Bytes(16, 5)), Bytes(32, 1),
                                   uuid(3), Bytes(32, 2), Bytes(32, 3), Bytes(40, 'o'),
                                   Bytes(50, 'n'));
}

template <class Record> void expectRoundTrip(const Record& value, const char* name) {
    // Goes through text instead of handing the JSON value straight back, since parsing may give a
    // number another kind than toJSON stored: a small unsigned number comes back as a signed one,
    // and fromJSON has to accept that.
    const std::string text = boost::json::serialize(value.toJSON());
    EXPECT_EQ(Record::fromJSON(boost::json::parse(text)), value) << name;
}

TEST(JournalRecordCoding, EncodingThenDecodingGivesAnEqualValue) {
    using Kind = CoreEnrollmentJournalEvent::Kind;
    // Neither base attempt sets a predecessor, so a third attempt is needed to carry one through
    // the coding.
    CoreEnrollmentAttempt following = reviewedAttempt();
    following.predecessor = uuid(7);
    expectRoundTrip(reviewedAttempt(), "reviewed attempt");
    expectRoundTrip(existingAttempt(), "existing attempt");
    expectRoundTrip(following, "attempt with a predecessor");

    CoreEnrollmentJournalRecord journal;
    journal.attempt = reviewedAttempt();
    // Between them the two events have each optional member once present and once absent: the key
    // is in the first, the permission and the text are in the second.
    journal.events = {{Kind::keyReady, Bytes(32, 0xA), {}, {}},
                      {Kind::approved, {}, std::string("view"), std::string("dispatched")}};
    journal.order = 42;
    expectRoundTrip(journal, "journal record without a receipt");
    // The receipt takes the attempt's own host and its command id, uuid(3), and has no target.
    // Setting it after the first round trip lets the same journal test both forms.
    journal.receipt = CorePendingCommand(uuid(3), journal.attempt.host, std::nullopt,
                                         "device.enroll", Bytes(32, 9), CoreCommand());
    expectRoundTrip(journal, "journal record with a receipt");

    expectRoundTrip(upgradeAttempt(), "relay upgrade attempt");
    // The two flags have opposite values, so exchanging them in the coding would break the
    // equality.
    expectRoundTrip(CoreRelayUpgradeRecord{upgradeAttempt(), true, false, 7},
                    "relay upgrade record");

    AdoptionFields legacy;
    AdoptionFields numbered;
    fromGenerationOne(numbered);
    expectRoundTrip(legacy.make(), "adoption from a legacy key");
    expectRoundTrip(numbered.make(), "adoption from an original trust");
    // The journal, by now with its receipt, is nested here, so its coding is tested inside the
    // adoption record as well.
    expectRoundTrip(CoreTrustAdoptionRecord{numbered.make(), true, true, 12, 3, journal},
                    "adoption record");
    expectRoundTrip(CoreTrustAdoptionRecord{legacy.make(), false, false, {}, 0, {}},
                    "adoption record without its options");
}

TEST(JournalRecordCoding, DecodingCases) {
    // The auto return type gives the object back by value, so it stays valid after the temporary
    // from toJSON is gone.
    auto objectOf = [](const auto& value) { return value.toJSON().as_object(); };
    const auto existing = objectOf(existingAttempt());
    // Options without a value are left out of the object, not written as null.
    for (const char* key : {"predecessor", "invitationID", "permission", "expiresAt"})
        EXPECT_FALSE(existing.contains(key)) << key;
    EXPECT_FALSE(objectOf(AdoptionFields().make()).contains("originalTrust"));

    for (const char* origin : {"existing", "reviewed"}) {
        auto object = objectOf(reviewedAttempt());
        object["origin"] = origin;
        EXPECT_NO_THROW(CoreEnrollmentAttempt::fromJSON(object)) << origin;
    }
    // The names are matched with their case: "Reviewed" is refused though "reviewed" is read. An
    // unknown origin is an error while decoding, not something left for validate to find.
    for (const char* origin : {"Reviewed", "other", ""}) {
        auto object = objectOf(reviewedAttempt());
        object["origin"] = origin;
        EXPECT_THROW(CoreEnrollmentAttempt::fromJSON(object), json::JsonError) << origin;
    }
    auto event = objectOf(CoreEnrollmentJournalEvent{});
    event["kind"] = "keyready";
    EXPECT_THROW(CoreEnrollmentJournalEvent::fromJSON(event), json::JsonError);

    const auto upgrade = objectOf(upgradeAttempt());
    // There is one member for each of the nine constructor arguments. A wrong count ends the test
    // here, since the loop below could otherwise pass while going over too few members.
    ASSERT_EQ(upgrade.size(), 9u);
    for (const auto& member : upgrade) {
        // The member is erased from a copy, since the loop is still walking over upgrade itself.
        auto lacking = upgrade;
        lacking.erase(member.key());
        EXPECT_THROW(CoreRelayUpgradeAttempt::fromJSON(lacking), json::JsonError) << member.key();
    }
    // Decoding does not check: a saved review that no longer passes is still read.
    auto longKey = upgrade;
    longKey["hostPublicKey"] = json::fromBytes(Bytes(33, 1));
    const auto decoded = CoreRelayUpgradeAttempt::fromJSON(longKey);
    EXPECT_EQ(decoded.hostPublicKey, Bytes(33, 1));
    EXPECT_EQ(outcomeOf([&] { decoded.validate(); }), Outcome::upgradeChanged);
}

TEST(JournalErrors, EveryCaseHasItsText) {
    using E = CoreEnrollmentRecoveryErrorCase;
    using R = CoreRelayUpgradeErrorCase;
    using T = CoreTrustAdoptionErrorCase;
    // The invalid case of enrollment recovery and the changed cases of the other two errors are
    // not repeated here, as DescriptionsOfTheThrownCases holds their texts.
    const std::pair<std::string, std::string> cases[] = {
        {CoreEnrollmentRecoveryError(E::changed).description(),
         "The saved access request changed. Check its original result before continuing."},
        {CoreEnrollmentRecoveryError(E::attempted).description(),
         "This access request was already attempted. Check its result or review a new "
         "invitation."},
        {CoreEnrollmentRecoveryError(E::quota).description(),
         "The saved access request journal is full. Existing requests and keys remain saved."},
        {CoreRelayUpgradeError(R::quota).description(),
         "Saved connection reviews are full. Existing reviews and connection profiles remain "
         "saved."},
        {CoreRelayUpgradeError(R::unverified).description(),
         "Verify this connection against the original host identity before saving it."},
        {CoreTrustAdoptionError(T::unverified).description(),
         "Verify and review the new host pin before requesting access to this generation."},
        {CoreTrustAdoptionError(T::quota).description(),
         "The host key review journal is full. Existing keys and recovery records remain saved."},
        {CoreTrustAdoptionError(T::checkOnly).description(),
         "This access request was already prepared. Check its original result; it will not be "
         "resent."},
        {CoreTrustAdoptionError(T::reviewRequired).description(),
         "Open Saved host key reviews to verify and save this separate generation connection."},
    };
    for (const auto& [description, text] : cases)
        EXPECT_EQ(description, text);
}

} // namespace
} // namespace pelko
