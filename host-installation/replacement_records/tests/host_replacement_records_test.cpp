/*
 * Checks the saved record, the daemon's readout and the configuration derived from them, starting
 * from one valid fixture and changing a little at a time. Validation and configuration cases go
 * through small helpers that turn a refusal into its message, with an empty string for success, so
 * tables can list accepted and refused values side by side. Reading faults are checked separately,
 * as they throw the JSON layer's error and not a service error. Round trips compare whole values,
 * which also covers fields no test names.
 */
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/replacement_records/host_replacement_records.h"
#include "host-installation/replacement_records/testing/host_replacement_fixtures.h"
#include "host-installation/service_files/host_service_error.h"

#include <boost/json/object.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace pelko {
namespace {

using Phase = HostReplacementRecord::Phase;

// Spelled out here rather than taken from the texts header, so that a change of wording there
// fails these tests.
constexpr std::string_view kChanged = "The original replacement operation changed.";
constexpr std::string_view kNotNew = "Replacement must have a genuinely new identity.";
constexpr std::string_view kUnverified = "The replacement has no verified fresh identity.";

// Shared by all tests. Its methods are const and build a new value per call, so a change made to
// one result does not reach the next case.
test_support::HostReplacementFixture f;

// Gives the refusal's message, or an empty string when the readout is accepted. Any other
// exception type passes through and fails the test.
std::string refusal(const HostFreshCreation& creation, const HostReplacementRecord& record) {
    try {
        creation.validate(record);
        return {};
    } catch (const HostServiceError& error) {
        EXPECT_EQ(error.errorCase(), HostServiceErrorCase::invalid);
        return error.message();
    }
}

TEST(HostReplacementRecords, ValidateTiesTheReadoutToItsRecord) {
    struct Case {
        const char* name;
        // Chooses the readout that change starts from: the complete one, or the preparing one
        // without identity, device and inode.
        bool complete;
        std::function<void(HostFreshCreation&)> change;
        std::string_view expected; // empty: valid
    };
    // Most rows hold one fault so that the expected sentence points at one check. The upper-case
    // host has the right 32 digits, the 30-digit host is too short but still even, and the non-hex
    // key has the right length of 64. "Complete without identity" lacks host and key together, so
    // it passes the pairing check and is stopped by the last one.
    const Case cases[] = {
        {"preparing without identity", false, [](auto&) {}, {}},
        {"complete", true, [](auto&) {}, {}},
        {"complete without identity", false, [](auto& c) { c.phase = "complete"; }, kUnverified},
        {"complete without inode", true, [](auto& c) { c.directoryInode.reset(); }, kUnverified},
        {"complete without device", true, [](auto& c) { c.directoryDevice.reset(); }, kUnverified},
        {"preparing with identity", true, [](auto& c) { c.phase = "preparing"; }, {}},
        {"host without key, preparing", true,
         [](auto& c) {
             // Leaving the complete phase switches off the final check, which shows that half an
             // identity is refused by the pairing check in either phase.
             c.phase = "preparing";
             c.publicKey.reset();
         },
         kChanged},
        {"host without key, complete", true, [](auto& c) { c.publicKey.reset(); }, kChanged},
        {"key without host", true, [](auto& c) { c.host.reset(); }, kChanged},
        {"upper-case host", true, [](auto& c) { c.host = std::string(32, 'C'); }, kNotNew},
        {"30-digit host", true, [](auto& c) { c.host = std::string(30, 'c'); }, kNotNew},
        {"odd-length key", true, [](auto& c) { c.publicKey = std::string(63, 'd'); }, kNotNew},
        {"non-hex key", true, [](auto& c) { c.publicKey = std::string(62, 'd') + "zz"; }, kNotNew},
        {"the original's host", true, [](auto& c) { c.host = f.originalHost(); }, kNotNew},
        {"the original's key", true, [](auto& c) { c.publicKey = f.originalPublicKey(); }, kNotNew},
        {"version 2", true, [](auto& c) { c.version = 2; }, kChanged},
        {"hyphenated operation id", true,
         [](auto& c) { c.operationId = "6f9619ff-8b86-d011-b42d-00c04fc964ff"; }, kChanged},
        {"upper-case operation id", true,
         [](auto& c) { c.operationId = "6F9619FF8B86D011B42D00C04FC964FF"; }, kChanged},
        {"another state directory", true, [](auto& c) { c.stateDirectory += "/"; }, kChanged},
        {"another original host", true, [](auto& c) { c.originalHost = f.freshHost(); }, kChanged},
        {"another original key", true, [](auto& c) { c.originalPublicKey = f.freshPublicKey(); },
         kChanged},
        {"unknown phase", true, [](auto& c) { c.phase = "Complete"; }, kChanged},
    };
    const auto record = f.record();
    for (const auto& c : cases) {
        // Built anew for each row, so changes do not add up.
        auto creation = c.complete ? f.completeCreation() : f.preparingCreation();
        c.change(creation);
        EXPECT_EQ(refusal(creation, record), c.expected) << c.name;
    }
}

TEST(HostReplacementRecords, JournalFormReadsBackIdentical) {
    // Fills every optional and moves phase and originalErased off their defaults. A field that was
    // dropped in writing or reading would then come back different and break the equality below.
    auto record = f.record();
    record.phase = Phase::installing;
    record.creation = f.completeCreation();
    record.storeKeyOverride = HostStoreKeyPolicy::file;
    record.securityOverride = HostServiceSecurityPolicy::legacy();
    record.originalErased = true;

    const std::string text = json::write(record.toJSON(), json::WriteOptions::prettySorted());
    const auto back = HostReplacementRecord::fromJSON(json::parse(text));
    EXPECT_EQ(back, record);
    // Exact equality on purpose: 902429807.6890763 has to survive the text form as the very same
    // double, not merely a near one.
    EXPECT_EQ(back.createdAt.secondsSinceReference, f.createdAt.secondsSinceReference);
    // The journal keeps the hyphenated upper-case id, unlike the bare lower-case operation id in
    // readouts and names. The spaces around the colon come from the pretty form.
    EXPECT_NE(text.find("\"id\" : \"6F9619FF-8B86-D011-B42D-00C04FC964FF\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"storeKeyOverride\" : \"file\""), std::string::npos);

    // The id is read in either letter case.
    auto lower = record.toJSON().as_object();
    // Both spellings parse to the same Uuid, so the records compare equal although their text
    // differs.
    lower["id"] = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    EXPECT_EQ(HostReplacementRecord::fromJSON(lower), record);
}

TEST(HostReplacementRecords, AbsentOrNullOptionalsReadAsNone) {
    // The fixture's record has no readout and no overrides, so none of the three keys may appear,
    // not even as null.
    const auto plain = f.record().toJSON().as_object();
    EXPECT_FALSE(plain.contains("creation"));
    EXPECT_FALSE(plain.contains("storeKeyOverride"));
    EXPECT_FALSE(plain.contains("securityOverride"));
    EXPECT_EQ(HostReplacementRecord::fromJSON(plain), f.record());

    auto nulls = plain;
    nulls["creation"] = nullptr;
    nulls["storeKeyOverride"] = nullptr;
    nulls["securityOverride"] = nullptr;
    // An unknown key must not stop an otherwise valid record from being read.
    nulls["unrelated"] = 7;
    EXPECT_EQ(HostReplacementRecord::fromJSON(nulls), f.record());
}

TEST(HostReplacementRecords, MalformedRecordsAreUnreadable) {
    // Each change makes one fault: an unknown phase, a phase in the wrong letter case, a missing
    // key, a wrong type, a date that is not a number, an id without hyphens, and a store key given
    // by its enumerator name, which is not its saved word.
    const std::function<void(boost::json::object&)> changes[] = {
        [](auto& o) { o["phase"] = "finished"; },
        [](auto& o) { o["phase"] = "Ready"; },
        [](auto& o) { o.erase("replacementState"); },
        [](auto& o) { o["originalErased"] = "no"; },
        [](auto& o) { o["createdAt"] = "yesterday"; },
        [](auto& o) { o["id"] = "6F9619FF8B86D011B42D00C04FC964FF"; },
        [](auto& o) { o["storeKeyOverride"] = "system"; },
        [](auto& o) {
            // A creation holding only its version is an error; it is not quietly read as having no
            // readout.
            o["creation"] = boost::json::object{{"version", 1}};
        },
        [](auto& o) { o["original"].as_object().erase("unit"); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A fresh object per change, so an earlier fault cannot be what makes a later case throw.
        auto o = f.record().toJSON().as_object();
        changes[i](o);
        EXPECT_THROW(HostReplacementRecord::fromJSON(o), json::JsonError) << i;
    }
}

TEST(HostReplacementRecords, PhasesAreTheirRawStrings) {
    const std::pair<Phase, const char*> phases[] = {
        {Phase::reviewed, "reviewed"},     {Phase::creating, "creating"},
        {Phase::installing, "installing"}, {Phase::starting, "starting"},
        {Phase::ready, "ready"},           {Phase::dismissed, "dismissed"},
    };
    for (const auto& [phase, raw] : phases) {
        auto record = f.record();
        record.phase = phase;
        EXPECT_EQ(rawValue(phase), raw);
        // The round trip proves that the reader accepts precisely the word the writer produced.
        EXPECT_EQ(HostReplacementRecord::fromJSON(record.toJSON()).phase, phase);
        // Ties isOpen to the two closed phases, so a phase added to the enum needs a decision here
        // as well.
        EXPECT_EQ(record.isOpen(), phase != Phase::ready && phase != Phase::dismissed) << raw;
    }
}

TEST(HostReplacementRecords, DaemonFormTakesBothKeyForms) {
    // A full readout as the daemon prints it, plus one unknown field that has to be ignored.
    boost::json::object snake{{"version", 1},
                              {"operation_id", f.operationId()},
                              {"state_directory", f.replacementState()},
                              {"original_host", f.originalHost()},
                              {"original_public_key", f.originalPublicKey()},
                              {"phase", "complete"},
                              {"directory_device", 16777230},
                              {"directory_inode", 4242},
                              {"host", f.freshHost()},
                              {"public_key", f.freshPublicKey()},
                              {"extra_field", true}};
    EXPECT_EQ(HostFreshCreation::fromDaemonJSON(snake), f.completeCreation());

    // The journal's own keys go through the daemon reader too, since the conversion leaves camel
    // case alone.
    auto camel = f.completeCreation().toJSON().as_object();
    EXPECT_EQ(HostFreshCreation::fromDaemonJSON(camel), f.completeCreation());

    // Mixes the two key forms in one object and gives host and key as null, which must equal a
    // readout where they are absent.
    boost::json::object preparing{{"version", 1},
                                  {"operationId", f.operationId()},
                                  {"state_directory", f.replacementState()},
                                  {"original_host", f.originalHost()},
                                  {"original_public_key", f.originalPublicKey()},
                                  {"phase", "preparing"},
                                  {"host", nullptr},
                                  {"public_key", nullptr}};
    EXPECT_EQ(HostFreshCreation::fromDaemonJSON(preparing), f.preparingCreation());

    // A key with underscores reads in lower camel case whatever the case of its first word.
    auto shouted = snake;
    // The ordinary key is removed first; otherwise it could supply the value and hide a failure to
    // convert the capitalised one.
    shouted.erase("original_public_key");
    shouted["Original_public_key"] = f.originalPublicKey();
    EXPECT_EQ(HostFreshCreation::fromDaemonJSON(shouted), f.completeCreation());

    // The inode is unsigned, so -1 has to be refused and not wrapped to a large number.
    snake["directory_inode"] = -1;
    EXPECT_THROW(HostFreshCreation::fromDaemonJSON(snake), json::JsonError);
    // Takes away the previous fault. The inode is optional to the reader, so the string version is
    // the only thing left that can throw.
    snake.erase("directory_inode");
    snake["version"] = "1";
    EXPECT_THROW(HostFreshCreation::fromDaemonJSON(snake), json::JsonError);
}

TEST(HostReplacementRecords, NamesComeFromTheOperationId) {
    EXPECT_EQ(f.operationId(), "6f9619ff8b86d011b42d00c04fc964ff");
    EXPECT_EQ(replacementServiceName(f.id),
              "sh.pelko.host.replacement-6f9619ff8b86d011b42d00c04fc964ff");
    // 26 characters of prefix and 32 digits.
    EXPECT_EQ(replacementServiceName(f.id).size(), 58u);
}

// The counterpart of refusal for configurations: the message of a service error, or an empty
// string when the configuration is accepted.
std::string configurationRefusal(const HostReplacementRecord& record) {
    try {
        (void)record.configuration();
        return {};
    } catch (const HostServiceError& error) {
        return error.message();
    }
}

TEST(HostReplacementRecords, ConfigurationCarriesTheOriginalOver) {
    const auto config = f.record().configuration();
    EXPECT_EQ(config.name(), "sh.pelko.host.replacement-6f9619ff8b86d011b42d00c04fc964ff");
    EXPECT_EQ(config.installDirectory(), f.record().replacementInstallation);
    // The folder of the original's unit file, without the file name.
    EXPECT_EQ(config.configurationDirectory(), f.home + "/Library/LaunchAgents");
    EXPECT_EQ(config.platform(), HostServicePlatform::macOS);
    // The record holds no user id and configuration() sets none, so the value expected is that of
    // the user running the test.
    EXPECT_EQ(config.userID(), static_cast<std::uint32_t>(::getuid()));
    // No policy anywhere: the release default, with the original's effective store key ("os"
    // for the name sh.pelko.host), not the "file" a replacement name would imply by itself.
    auto expected = HostServiceSecurityPolicy::releaseDefault();
    expected.storeKey = HostStoreKeyPolicy::system;
    EXPECT_EQ(config.security(), expected);
}

TEST(HostReplacementRecords, ConfigurationChoosesTheStoreKeyAndPolicy) {
    // The two policies differ in both their store key and one other field, so a result shows which
    // policy was taken as the base and where the key came from.
    auto weakened = HostServiceSecurityPolicy::releaseDefault();
    weakened.ownerProof = HostOwnerProofPolicy::session;
    weakened.storeKey = HostStoreKeyPolicy::file;
    auto originalPolicy = HostServiceSecurityPolicy::releaseDefault();
    originalPolicy.relayMailboxAccess = HostRelayMailboxAccessPolicy::transition;
    originalPolicy.storeKey = HostStoreKeyPolicy::system;

    struct Case {
        const char* name;
        std::optional<HostServiceSecurityPolicy> originalSecurity;
        std::optional<HostServiceSecurityPolicy> securityOverride;
        std::optional<HostStoreKeyPolicy> storeKeyOverride;
        // The policy expected before the key is put in. It is kept apart from storeKey because the
        // two can come from different sources: in the last row the original's policy is combined
        // with the override's file key.
        HostServiceSecurityPolicy base;
        HostStoreKeyPolicy storeKey;
    };
    const Case cases[] = {
        {"override policy and key", originalPolicy, weakened, HostStoreKeyPolicy::system, weakened,
         HostStoreKeyPolicy::system},
        {"override policy's own key", originalPolicy, weakened, std::nullopt, weakened,
         HostStoreKeyPolicy::file},
        {"original's policy", originalPolicy, std::nullopt, std::nullopt, originalPolicy,
         HostStoreKeyPolicy::system},
        {"key override over the original's", originalPolicy, std::nullopt, HostStoreKeyPolicy::file,
         originalPolicy, HostStoreKeyPolicy::file},
    };
    for (const auto& c : cases) {
        auto record = f.record();
        record.original.security = c.originalSecurity;
        record.securityOverride = c.securityOverride;
        record.storeKeyOverride = c.storeKeyOverride;
        // Mirrors the order in configuration(): take the whole base policy, then replace its store
        // key.
        auto expected = c.base;
        expected.storeKey = c.storeKey;
        EXPECT_EQ(record.configuration().security(), expected) << c.name;
    }
}

TEST(HostReplacementRecords, ConfigurationRules) {
    // Project confinement is the setting whose acceptance depends on the platform: macOS takes it
    // and Linux refuses it.
    auto project = HostServiceSecurityPolicy::releaseDefault();
    project.sessionConfinement = HostSessionConfinementPolicy::project;
    struct Case {
        const char* name;
        std::function<void(HostReplacementRecord&)> change;
        // An empty string means the configuration is accepted; otherwise this is the whole refusal
        // message.
        std::string expected;
    };
    // "sh.pelko.hostx" shows that the dot belongs to the required prefix. The short name ending in
    // "0a" is accepted, so a configuration does not insist on 32 digits after the prefix.
    const Case cases[] = {
        {"prefix only in part", [](auto& r) { r.replacementName = "sh.pelko.hostx"; },
         "Use a service name beginning with sh.pelko.host."},
        {"short replacement name",
         [](auto& r) { r.replacementName = "sh.pelko.host.replacement-0a"; }, ""},
        {"linux project",
         [&](auto& r) {
             r.original.platform = HostServicePlatform::linux;
             r.original.security = project;
         },
         "--session-confinement state|none"},
        {"linux project override",
         [&](auto& r) {
             // The original has no policy here, so the refusal proves that a carried-over override
             // goes through the same platform rule.
             r.original.platform = HostServicePlatform::linux;
             r.securityOverride = project;
         },
         "--session-confinement state|none"},
        {"macOS project", [&](auto& r) { r.original.security = project; }, ""},
        {"linux state", [](auto& r) { r.original.platform = HostServicePlatform::linux; }, ""},
        {"linux none",
         [](auto& r) {
             // With the "linux state" row above, this covers the accepted side of the rule; that
             // row sets no policy and so runs on the release default.
             r.original.platform = HostServicePlatform::linux;
             auto none = HostServiceSecurityPolicy::releaseDefault();
             none.sessionConfinement = HostSessionConfinementPolicy::none;
             r.original.security = none;
         },
         ""},
    };
    for (const auto& c : cases) {
        auto record = f.record();
        c.change(record);
        EXPECT_EQ(configurationRefusal(record), c.expected) << c.name;
    }
    // Directories go through the service file path check, the install directory first.
    auto relative = f.record();
    // Both paths are made relative at once, and the test asks only for the exception type, not for
    // which path was named.
    relative.replacementInstallation = "relative/installation";
    relative.original.unit = "also/relative.plist";
    EXPECT_THROW((void)relative.configuration(), HostServiceError);
    auto control = f.record();
    // The newline sits in the folder's name because only the folder is carried over. In the file
    // name it would be cut off with it and never reach the path check.
    control.original.unit = f.home + "/Library/Launch\nAgents/sh.pelko.host.plist";
    EXPECT_THROW((void)control.configuration(), HostServiceError);
}

} // namespace
} // namespace pelko
