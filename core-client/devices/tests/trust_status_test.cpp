/*
 * Tests a host's trust report from decoding to its use against a saved profile. `fromJSON` has
 * three ways to fail, kept apart here: the decoder's errors for keys and types, a wrong response
 * for values that break a rule, and the trust layer's error for a bad context. The later tests
 * hold a decoded report against direct, relay and local profiles, first through `verifyPin`, then
 * through the device status that carries the report. The helpers at the top build a valid report
 * that a test then alters.
 */
#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/connection_profile.h"
#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core-client/devices/device_status.h"
#include "core-client/devices/trust_status.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/testing/error_case.h"
#include "core/errors/noise_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/trust/testing/trust_status_json.h"

#include <boost/json/value.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

using json::JsonErrorCase;
using test_support::errorCaseOf;
using Stage = CoreTrustContext::Stage;
using ConnectionCase = CoreConnectionErrorCase;

// The builder's rotation of host 0x11... to generation 1 (id 0x44..., key 0x66...), reported
// as authenticated by that generation.
boost::json::value statusJSON(const std::function<void(boost::json::object&)>& change = {},
                              const std::string& stage = "retiring") {
    boost::json::value value =
        test_support::trustStatusJSON(test_support::TrustRecordBuilder{}, stage);
    // The change works on a finished status, so it can also remove keys or give them the wrong
    // type, which the builder's own fields could not express.
    if (change)
        change(value.as_object());
    return value;
}

// Goes through the decoder, so `stage` has to be one of the accepted lower-case texts; any other
// makes this helper throw.
CoreTrustStatus trustStatus(const std::string& stage = "retiring") {
    return CoreTrustStatus::fromJSON(statusJSON({}, stage));
}

// Gives a reference into `o`, not a copy, so an assignment through it edits the status in place.
// It needs the key to be present: `operator[]` would insert a null, which is no object.
boost::json::object& generationOf(boost::json::object& o) {
    return o["authenticated_generation"].as_object();
}

// The context's keys lie beside the stage and the revision in one object, not in a nested one. The
// decoded context must therefore equal the one built from the canonical bytes, and writing must
// bring back the same text, key order included.
TEST(TrustStatusTest, ReadsTheContextFromTheSameObjectAndWritesWhatItReads) {
    const test_support::TrustRecordBuilder builder;
    const auto value = statusJSON();
    const auto status = CoreTrustStatus::fromJSON(value, "trust");
    EXPECT_EQ(status.context, CoreTrustContext::fromCanonical(builder.build()));
    EXPECT_EQ(status.stage, Stage::retiring);
    EXPECT_EQ(status.authenticatedKind, CoreTrustGeneration::Kind::generation);
    EXPECT_EQ(status.authenticatedID, Bytes(16, 0x44));
    EXPECT_EQ(status.authenticatedSerial, 1u);
    EXPECT_EQ(status.grantRevision, 1u);
    EXPECT_EQ(json::write(status.toJSON()), json::write(value));

    const std::vector<std::pair<std::string, Stage>> stages = {{"published", Stage::published},
                                                               {"retiring", Stage::retiring},
                                                               {"retired", Stage::retired}};
    for (const auto& [text, stage] : stages)
        EXPECT_EQ(trustStatus(text).stage, stage) << text;
}

// Every row here has the right JSON types, so a refusal comes from the rules on values. The
// generation id must be exactly 32 lower-case digits; unlike a device's host, it is not accepted
// in upper case. A revision may be 0 but not negative.
TEST(TrustStatusTest, ValuesThatBreakARuleAreAWrongResponse) {
    struct Row {
        const char* name;
        std::function<void(boost::json::object&)> change;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"stage published", [](auto& o) { o["stage"] = "published"; }, true},
        {"capital stage", [](auto& o) { o["stage"] = "Published"; }, false},
        {"unknown stage", [](auto& o) { o["stage"] = "revoked"; }, false},
        {"kind 1", [](auto& o) { generationOf(o)["kind"] = 1; }, true},
        {"kind 2", [](auto& o) { generationOf(o)["kind"] = 2; }, true},
        {"kind 0", [](auto& o) { generationOf(o)["kind"] = 0; }, false},
        {"kind 3", [](auto& o) { generationOf(o)["kind"] = 3; }, false},
        {"lower-case id",
         [](auto& o) { generationOf(o)["id"] = "0123456789abcdef0123456789abcdef"; }, true},
        {"upper-case id",
         [](auto& o) { generationOf(o)["id"] = "0123456789ABCDEF0123456789abcdef"; }, false},
        {"30 digits", [](auto& o) { generationOf(o)["id"] = std::string(30, 'a'); }, false},
        {"34 digits", [](auto& o) { generationOf(o)["id"] = std::string(34, 'a'); }, false},
        {"odd digits", [](auto& o) { generationOf(o)["id"] = std::string(33, 'a'); }, false},
        {"non-hexadecimal pair",
         [](auto& o) { generationOf(o)["id"] = std::string(30, 'a') + "zz"; }, false},
        {"revision 0", [](auto& o) { o["grant_revision"] = 0; }, true},
        {"largest revision",
         [](auto& o) { o["grant_revision"] = std::numeric_limits<std::int64_t>::max(); }, true},
        {"revision -1", [](auto& o) { o["grant_revision"] = -1; }, false},
    };
    for (const auto& row : rows) {
        const auto value = statusJSON(row.change);
        // Empty when nothing was thrown, so one expression serves accepted and refused rows.
        const auto refusal =
            errorCaseOf<LocalCoreError>([&] { CoreTrustStatus::fromJSON(value, "trust"); });
        if (row.accepted)
            EXPECT_FALSE(refusal.has_value()) << row.name;
        else
            EXPECT_EQ(refusal, LocalCoreError::Case::wrongResponse) << row.name;
    }
}

// These failures belong to the decoder and carry a path, which starts with the "trust" passed in.
// Limits show where the decoder's part ends: 4294967296 is one more than a 32-bit serial holds,
// and 2^63 is one more than the largest revision accepted above. A revision of -1, by contrast,
// decodes and is then refused by a rule.
TEST(TrustStatusTest, MissingOrMistypedKeysAreTheDecodersErrorsAndABadContextTheContexts) {
    struct Row {
        const char* name;
        std::function<void(boost::json::object&)> change;
        JsonErrorCase error;
        const char* path;
    };
    const std::vector<Row> rows = {
        {"no stage", [](auto& o) { o.erase("stage"); }, JsonErrorCase::missingKey, "trust.stage"},
        {"stage number", [](auto& o) { o["stage"] = 2; }, JsonErrorCase::wrongType, "trust.stage"},
        {"no generation", [](auto& o) { o.erase("authenticated_generation"); },
         JsonErrorCase::missingKey, "trust.authenticated_generation"},
        {"no serial", [](auto& o) { generationOf(o).erase("serial"); }, JsonErrorCase::missingKey,
         "trust.authenticated_generation.serial"},
        {"serial above 32 bits", [](auto& o) { generationOf(o)["serial"] = 4294967296; },
         JsonErrorCase::outOfRange, "trust.authenticated_generation.serial"},
        {"id number", [](auto& o) { generationOf(o)["id"] = 7; }, JsonErrorCase::wrongType,
         "trust.authenticated_generation.id"},
        {"revision beyond 63 bits", [](auto& o) { o["grant_revision"] = std::uint64_t{1} << 63; },
         JsonErrorCase::outOfRange, "trust.grant_revision"},
        {"no revision", [](auto& o) { o.erase("grant_revision"); }, JsonErrorCase::missingKey,
         "trust.grant_revision"},
        {"no digest", [](auto& o) { o.erase("digest"); }, JsonErrorCase::missingKey,
         "trust.digest"},
    };
    for (const auto& row : rows) {
        const auto value = statusJSON(row.change);
        try {
            CoreTrustStatus::fromJSON(value, "trust");
            // Without this a row that decodes would pass unnoticed. An exception of another type
            // is not caught below and fails the test as well.
            ADD_FAILURE() << row.name << ": decoded";
        } catch (const json::JsonError& e) {
            EXPECT_EQ(e.errorCase(), row.error) << row.name;
            EXPECT_EQ(e.path(), row.path) << row.name;
        }
    }
    // The context is read first: another digest fails before a bad stage is looked at.
    const auto otherDigest = statusJSON([](auto& o) {
        o["digest"] = std::string(64, '0');
        o["stage"] = "Retiring";
    });
    // Both changes are faults, so the type of the error shows the order: a bad stage reached first
    // would give a `LocalCoreError` instead.
    EXPECT_THROW(CoreTrustStatus::fromJSON(otherDigest), NoiseError);
}

// Each row alters a single field of a copy, so a field left out of the comparison shows up under
// its own name. A field added to the status needs a row here to be covered.
TEST(TrustStatusTest, EqualityComparesEveryField) {
    const auto base = trustStatus();
    const std::vector<std::pair<const char*, std::function<void(CoreTrustStatus&)>>> changes = {
        {"grant revision", [](auto& s) { s.grantRevision = 2; }},
        {"stage", [](auto& s) { s.stage = Stage::retired; }},
        {"kind", [](auto& s) { s.authenticatedKind = CoreTrustGeneration::Kind::legacy; }},
        {"id", [](auto& s) { s.authenticatedID[15] = 0x45; }},
        {"serial", [](auto& s) { s.authenticatedSerial = 2; }},
        {"context", [](auto& s) { s.context = test_support::trust(0x12); }},
    };
    // Two reports decoded separately must be equal, which shows that the differences below come
    // from the changes alone.
    EXPECT_EQ(base, trustStatus());
    for (const auto& [name, change] : changes) {
        auto other = base;
        change(other);
        EXPECT_NE(base, other) << name;
    }
}

// Trust and key are separate parameters so that a row can pair another rotation with the key that
// belongs to it, or give a key and pin no trust at all.
CoreHostProfile directProfile(std::optional<CoreTrustContext> trust, Bytes key) {
    CoreDirectHost host(CoreNetworkEndpoint("host.example", 7443), test_support::hostID(),
                        std::move(key), test_support::reference(), std::move(trust));
    return CoreHostProfile{test_support::reference(), "Studio",
                           CoreConnectionProfile::direct(std::move(host))};
}

// The host key is fixed here, unlike in `directProfile`, because the relay rows differ only in
// whether they pin a trust context.
CoreHostProfile relayProfile(std::optional<CoreTrustContext> trust) {
    CoreRelayHost host(test_support::upgradedRelay(), test_support::hostID(),
                       test_support::hostKey(), test_support::reference(), std::move(trust));
    return CoreHostProfile{test_support::reference(), "Studio",
                           CoreConnectionProfile::relay(std::move(host))};
}

// A local socket is reached by its path and takes neither a host key nor a trust context, so there
// is nothing a report could be held against.
CoreHostProfile localProfile() {
    return CoreHostProfile{test_support::reference(), "This Mac",
                           CoreConnectionProfile::localSocket("/run/host.sock")};
}

// Three outcomes have to be told apart. True means the report fits the pin and its stage is far
// enough, which holds for `retiring` and `retired`; false means it fits but is still `published`.
// A report or profile that does not fit throws, so a caller must not take false for a mismatch.
TEST(TrustStatusTest, VerifyPinAnswersWhetherTheReportProvesThePinnedRotation) {
    const auto pinned = directProfile(test_support::trust(), test_support::hostKey());
    EXPECT_TRUE(trustStatus("retiring").verifyPin(pinned));
    EXPECT_TRUE(trustStatus("retired").verifyPin(pinned));
    EXPECT_FALSE(trustStatus("published").verifyPin(pinned));
    EXPECT_TRUE(trustStatus().verifyPin(relayProfile(test_support::trust())));

    struct Row {
        const char* name;
        CoreHostProfile profile;
        ConnectionCase error;
    };
    // The profile is at fault in these rows while the report stays valid. A kind of connection
    // that cannot pin gives `invalidProfile`; a missing pin or a pin on another rotation gives
    // `hostIdentityChanged`.
    const std::vector<Row> rows = {
        {"local socket", localProfile(), ConnectionCase::invalidProfile},
        {"direct pinning nothing", directProfile(std::nullopt, test_support::hostKey()),
         ConnectionCase::hostIdentityChanged},
        {"relay pinning nothing", relayProfile(std::nullopt), ConnectionCase::hostIdentityChanged},
        {"another rotation", directProfile(test_support::trust(0x11, 0x67), Bytes(32, 0x67)),
         ConnectionCase::hostIdentityChanged},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] { trustStatus().verifyPin(row.profile); }),
                  row.error)
            << row.name;
    }

    // A report of another generation than the pinned context's candidate is refused by the trust
    // check itself.
    auto otherGeneration = trustStatus();
    // The pinned candidate has serial 1, so 2 names another generation although id and kind still
    // agree.
    otherGeneration.authenticatedSerial = 2;
    EXPECT_THROW(otherGeneration.verifyPin(pinned), NoiseError);
    auto shortID = trustStatus();
    // Leaves 15 of 16 bytes. A shortened id must fail and not pass as a matching prefix.
    shortID.authenticatedID.pop_back();
    EXPECT_THROW(shortID.verifyPin(pinned), NoiseError);
}

// The profile decides whether the report matters at all. Without a pin even a report of the wrong
// generation is ignored; with one, a missing report and a report that does not hold are both
// refused, each with its own error.
TEST(DeviceStatusTrustTest, OnlyAProfileThatPinsTrustNeedsAReportThatHoldsAgainstIt) {
    CoreDeviceStatus withoutTrust;
    CoreDeviceStatus withTrust;
    withTrust.trust = trustStatus();
    CoreDeviceStatus withOtherTrust;
    withOtherTrust.trust = trustStatus();
    withOtherTrust.trust->authenticatedSerial = 2;

    const auto pinned = directProfile(test_support::trust(), test_support::hostKey());
    const auto unpinned = directProfile(std::nullopt, test_support::hostKey());
    // All three statuses run against each profile without a pin, the one with serial 2 included,
    // so an unpinned profile must not start checking reports.
    for (const auto* status : {&withoutTrust, &withTrust, &withOtherTrust}) {
        EXPECT_NO_THROW(status->requirePinnedTrust(localProfile()));
        EXPECT_NO_THROW(status->requirePinnedTrust(unpinned));
        EXPECT_NO_THROW(status->requirePinnedTrust(relayProfile(std::nullopt)));
    }
    EXPECT_NO_THROW(withTrust.requirePinnedTrust(pinned));
    // A missing report counts as a changed identity: otherwise a host could leave out its trust
    // and escape the pin.
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] { withoutTrust.requirePinnedTrust(pinned); }),
              ConnectionCase::hostIdentityChanged);
    EXPECT_THROW(withOtherTrust.requirePinnedTrust(pinned), NoiseError);
    // The local profile passes above because it has no trust and no pin to require, which these
    // two lines confirm.
    EXPECT_FALSE(localProfile().connection.trust().has_value());
    EXPECT_FALSE(localProfile().connection.trustPin().has_value());
}

} // namespace
} // namespace pelko
