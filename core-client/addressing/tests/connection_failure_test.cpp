/*
 * Pins how refusal codes and the versions in a host's hello become connection failures, and which
 * advice and error texts users see. The failure tests compare whole values made by the factory
 * functions, or single fields where that is clearer. The text tests check the built-in English
 * first and install a strings table afterwards, because the same calls then return the table's
 * entries.
 */
#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/connection_failure.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Failure = CoreConnectionFailure;
using FailureCase = CoreConnectionFailure::Case;

// The version is written out here, while the refusal and decision tests ask the function for it,
// so their expectations follow when it changes.
TEST(CoreConnectionFailure, LatestKnownHostVersion) {
    EXPECT_EQ(Failure::latestKnownHostVersion(), "0.1.1");
}

TEST(CoreConnectionFailure, EveryRefusalCode) {
    // This hello carries a host version but no protocol number, so nothing in it shows the host to
    // be newer than the application.
    const Failure::HelloVersion hello{"0.0.9", std::nullopt};
    const std::string latest = Failure::latestKnownHostVersion();
    // Each code is tried with a hello and without one. For the update failures the kind stays the
    // same and just the host version goes missing.
    struct Row {
        std::string code;
        Failure withHello;
        Failure withoutHello;
    };
    // The state path is passed for every row, but only IncompatibleHostState keeps it. Codes match
    // exactly: "devicerevoked" in lower case and "DeviceRevoked " with a trailing space both fall
    // through to other, which keeps the code as received.
    const Row rows[] = {
        {"HostUpgradeRequired", Failure::hostUpdateRequired("0.0.9", latest),
         Failure::hostUpdateRequired(std::nullopt, latest)},
        {"TerminalHostUpgradeRequired", Failure::hostUpdateRequired("0.0.9", latest),
         Failure::hostUpdateRequired(std::nullopt, latest)},
        {"RequiredCapabilityUnavailable", Failure::hostUpdateRequired("0.0.9", latest),
         Failure::hostUpdateRequired(std::nullopt, latest)},
        {"ClientUpgradeRequired", Failure::appUpdateRequired("0.0.9"),
         Failure::appUpdateRequired(std::nullopt)},
        {"TerminalClientUpgradeRequired", Failure::appUpdateRequired("0.0.9"),
         Failure::appUpdateRequired(std::nullopt)},
        {"IncompatibleHostState", Failure::storageResetRequired("/var/state"),
         Failure::storageResetRequired("/var/state")},
        {"DeviceRevoked", Failure::simple(FailureCase::deviceRevoked),
         Failure::simple(FailureCase::deviceRevoked)},
        {"UnknownDevice", Failure::simple(FailureCase::deviceUnknown),
         Failure::simple(FailureCase::deviceUnknown)},
        {"DeviceNotApproved", Failure::simple(FailureCase::devicePending),
         Failure::simple(FailureCase::devicePending)},
        {"WrongHost", Failure::simple(FailureCase::hostIdentityChanged),
         Failure::simple(FailureCase::hostIdentityChanged)},
        {"HostObservationUpgradeRequired", Failure::hostUpdateRequired("0.0.9", latest),
         Failure::hostUpdateRequired(std::nullopt, latest)},
        {"EnrollmentUpgradeRequired", Failure::hostUpdateRequired("0.0.9", latest),
         Failure::hostUpdateRequired(std::nullopt, latest)},
        {"ProviderSettingsUpgradeRequired", Failure::hostUpdateRequired("0.0.9", latest),
         Failure::hostUpdateRequired(std::nullopt, latest)},
        {"devicerevoked", Failure::other("devicerevoked"), Failure::other("devicerevoked")},
        {"DeviceRevoked ", Failure::other("DeviceRevoked "), Failure::other("DeviceRevoked ")},
        {"SomethingElse", Failure::other("SomethingElse"), Failure::other("SomethingElse")},
    };
    // A failed EXPECT does not stop the loop, so the code is printed to show which row broke.
    for (const auto& row : rows) {
        EXPECT_EQ(Failure::fromCode(row.code, &hello, "/var/state"), row.withHello) << row.code;
        EXPECT_EQ(Failure::fromCode(row.code, nullptr, "/var/state"), row.withoutHello) << row.code;
        // These five codes are the ones upgradeCodes answers to. It is narrower than fromCode: the
        // HostObservation, Enrollment and ProviderSettings codes become host updates in fromCode,
        // yet give nothing here.
        const bool upgrade =
            row.code == "HostUpgradeRequired" || row.code == "TerminalHostUpgradeRequired" ||
            row.code == "RequiredCapabilityUnavailable" || row.code == "ClientUpgradeRequired" ||
            row.code == "TerminalClientUpgradeRequired";
        EXPECT_EQ(Failure::upgradeCodes(row.code, nullptr).has_value(), upgrade) << row.code;
    }
    // Without a state path the failure keeps its kind and carries no path.
    EXPECT_EQ(Failure::fromCode("IncompatibleHostState", nullptr, std::nullopt),
              Failure::storageResetRequired(std::nullopt));
    EXPECT_FALSE(Failure::upgradeCodes("HostObservationUpgradeRequired", nullptr));
    EXPECT_FALSE(Failure::upgradeCodes("IncompatibleHostState", nullptr));
}

TEST(CoreConnectionFailure, VersionDecision) {
    const std::string latest = Failure::latestKnownHostVersion();
    // A host that speaks a newer release protocol than this application.
    const Failure::HelloVersion newer{"9.0.0", 999};
    EXPECT_EQ(Failure::versionMismatch(&newer), Failure::appUpdateRequired("9.0.0"));
    // The same code asked for a host update in the table above, where the hello had no protocol
    // number. With protocol 999 the application is the older side, so the advice turns around.
    EXPECT_EQ(Failure::fromCode("ProviderSettingsUpgradeRequired", &newer, std::nullopt),
              Failure::appUpdateRequired("9.0.0"));
    // Protocol 1 is behind the application, so the host has to update. The failure carries both
    // the host's own version and the latest one the application knows.
    const Failure::HelloVersion older{"0.0.1", 1};
    const auto olderFailure = Failure::versionMismatch(&older);
    EXPECT_EQ(olderFailure.failure, FailureCase::hostUpdateRequired);
    EXPECT_EQ(olderFailure.hostVersion, "0.0.1");
    EXPECT_EQ(olderFailure.appHostVersion, latest);
    // With no protocol to compare, the decision falls to a host update and still reports the
    // version the host gave.
    const Failure::HelloVersion noProtocol{"0.0.1", std::nullopt};
    EXPECT_EQ(Failure::versionMismatch(&noProtocol), Failure::hostUpdateRequired("0.0.1", latest));
    // An empty hello and no hello at all give the same result: a host update with no host version.
    const Failure::HelloVersion nothing{};
    EXPECT_EQ(Failure::versionMismatch(&nothing),
              Failure::hostUpdateRequired(std::nullopt, latest));
    EXPECT_EQ(Failure::versionMismatch(nullptr), Failure::hostUpdateRequired(std::nullopt, latest));
}

TEST(CoreConnectionFailure, UpdateAdvice) {
    EXPECT_EQ(Failure::appUpdateRequired(std::nullopt).updateAdvice(),
              "The backend does not support this connection version. Update Pelko while keeping "
              "its saved data.");
    // With no table entry, the sentence names the host "the computer".
    EXPECT_EQ(Failure::hostUpdateRequired(std::nullopt, "0.1.1").updateAdvice(),
              PelkoCopy::updatePelkoHostOnTo_f9908f("the computer", "0.1.1"));
    // Only the two update failures give advice; the cases listed here give none, even though
    // storageResetRequired also asks something of the user.
    for (auto c :
         {FailureCase::storageResetRequired, FailureCase::other, FailureCase::unreachable,
          FailureCase::pairingNotRecognized, FailureCase::deviceRevoked, FailureCase::deviceUnknown,
          FailureCase::devicePending, FailureCase::hostIdentityChanged}) {
        EXPECT_FALSE(Failure::simple(c).updateAdvice()) << static_cast<int>(c);
    }
    // Both sentences go by key.
    auto table = std::make_shared<platform::MemoryStringsTable>();
    // The first entry replaces the whole application sentence, the second just the name of the
    // computer inside the host sentence.
    table->set("g.f02bcb51b4bc02941b7f", "update the app");
    table->set("g.eeb1b959cf2c8055633b", "le Mac");
    platform::ScopedStringsTable scoped(table);
    EXPECT_EQ(Failure::appUpdateRequired(std::nullopt).updateAdvice(), "update the app");
    // The expected text is built while the table is installed, so both sides take the surrounding
    // sentence from the same source and differ only if the name is not looked up.
    EXPECT_EQ(Failure::hostUpdateRequired(std::nullopt, "0.1.1").updateAdvice(),
              PelkoCopy::updatePelkoHostOnTo_f9908f("le Mac", "0.1.1"));
}

// Ties each error case to its key and its English text. A reworded sentence fails the first loop,
// a changed key the second.
TEST(CoreConnectionError, KeysAndTexts) {
    using Case = CoreConnectionErrorCase;
    struct Row {
        Case error;
        std::string key;
        std::string text;
    };
    const Row rows[] = {
        {Case::invalidProfile, "g.ab2e5f8b1f4dee8c3924",
         "This Pelko host connection is invalid. Check its address and identity."},
        {Case::credentialUnavailable, "g.4b234a1e8fd9805d72e5",
         "This device's saved host key is unavailable. Its commands were not resent."},
        {Case::invalidInvitation, "g.1e61624abb135f9a0210",
         "This Pelko invitation is invalid or uses an unsupported version."},
        {Case::invitationExpired, "g.c1d78b86a077a90bc730",
         "This Pelko invitation expired. Create another invitation on the host."},
        {Case::networkUnavailable, "g.0663855d7e63a7130158",
         "This Pelko host could not be reached. Check its address and connection."},
        {Case::hostIdentityChanged, "g.bf30d08bc0f5e73dc207",
         "The computer answered with a different key than the one saved here. Review it before "
         "connecting; nothing was sent."},
        {Case::devicePending, "g.d8997ad40c89d3c04d22",
         "Approve this device on the host before opening its sessions."},
        {Case::deviceRevoked, "g.c35aec03c151742e2643",
         "The computer removed this device. Its saved history stays here; nothing was sent."},
        {Case::permissionDenied, "g.04528bf5bfb26b64185a",
         "This device does not have permission for that host operation."},
        {Case::pairingNotRecognized, "g.ea75f0ec70ef04963f03",
         "The computer no longer recognizes this device's pairing. If it was reset, pair again."},
    };
    // Filled during the first loop but not installed until it ends, so that loop still sees the
    // English texts.
    auto table = std::make_shared<platform::MemoryStringsTable>();
    for (const auto& row : rows) {
        EXPECT_EQ(CoreConnectionError(row.error).errorDescription(), row.text) << row.key;
        // Each entry contains its own key, so two cases with swapped keys would fail instead of
        // passing by chance.
        table->set(row.key, "by key " + row.key);
    }
    platform::ScopedStringsTable scoped(table);
    // Reads description where the first loop read errorDescription, so both ways to the text are
    // covered.
    for (const auto& row : rows)
        EXPECT_EQ(CoreConnectionError(row.error).description(), "by key " + row.key);
    // Two errors made separately are equal when their case is the same.
    EXPECT_EQ(CoreConnectionError(Case::devicePending), CoreConnectionError(Case::devicePending));
}

} // namespace
} // namespace pelko
