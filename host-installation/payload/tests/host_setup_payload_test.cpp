/*
 * Builds a payload folder in a temporary directory, spoils one thing or a few, and compares the
 * refusal with the expected one. `manifest` and `writeFolder` give a folder that loads, so a
 * refusal can be put down to the change a test made. `loadRefusal` turns a service error into a
 * value, with nullopt for a folder that loaded. JSON errors pass through it, which is why the
 * decoding test has its own catch. The permission cases rely on POSIX modes and symlinks.
 */
#include "core/base/testing/temp_dir.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_error.h"
#include "host-installation/payload/host_setup_payload.h"
#include "host-installation/service_files/host_service_error.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pelko {
namespace {

namespace fs = std::filesystem;

// `manifest` computes its digest from this text and `writeFolder` writes the same text, so the two
// stay in step if it changes.
const std::string kDaemon = "#!/bin/sh\necho pelko-host\n";
const HostServiceError kRegular = HostServiceError::invalid(
    "Choose a regular executable or installation file smaller than 64 MiB.");
const HostServiceError kMetadata = HostServiceError::invalid("Invalid bundled host metadata.");
const HostServiceError kIntegrity = HostServiceError::invalid(
    "The bundled host failed integrity validation. Download a complete release.");
const HostServiceError kRelay =
    HostServiceError::invalid("Relay must use HTTPS without credentials, query or fragment.");

std::string digestOf(const std::string& text) {
    return coreHexString(CoreDigest::sha256(
        ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

boost::json::object manifest() {
    return {{"schema_version", 1},
            {"version", "1.4.2"},
            {"build", 42},
            {"protocol_version", 1},
            {"relay", "https://relay.example/"},
            {"push_url", "https://push.example"},
            {"binary_sha256", digestOf(kDaemon)}};
}

class HostSetupPayloadTest : public ::testing::Test {
  protected:
    fs::path folder() const { return temp_.path() / "HostPayload"; }

    // Can be called repeatedly in one test: an existing folder is accepted and both files are
    // overwritten. The daemon's mode is set with chmod after writing, so neither the umask nor a
    // mode left by an earlier call decides it.
    void writeFolder(const std::string& manifestText, mode_t daemonMode = 0700) {
        fs::create_directories(folder());
        std::ofstream(folder() / "payload.json", std::ios::binary) << manifestText;
        std::ofstream(folder() / "pelko-host", std::ios::binary) << kDaemon;
        ASSERT_EQ(::chmod((folder() / "pelko-host").c_str(), daemonMode), 0);
    }
    void writeFolder(const boost::json::object& o, mode_t daemonMode = 0700) {
        writeFolder(boost::json::serialize(o), daemonMode);
    }

    // Nullopt means that `load` returned. A JsonError is not caught here and would end the calling
    // test as a failure.
    std::optional<HostServiceError> loadRefusal() {
        try {
            HostSetupPayload::load(folder());
        } catch (const HostServiceError& error) {
            return error;
        }
        return std::nullopt;
    }

    test_support::TempDir temp_{"pelko-payload"};
};

TEST_F(HostSetupPayloadTest, LoadsTheCarriedDaemon) {
    writeFolder(manifest());
    const auto loaded = HostSetupPayload::load(folder());
    EXPECT_EQ(loaded.daemon, folder() / "pelko-host");
    EXPECT_EQ(loaded.payload.version, "1.4.2");
    EXPECT_EQ(loaded.payload.build, 42);
    EXPECT_EQ(loaded.payload.relay, "https://relay.example/"); // checked, kept as written
    EXPECT_EQ(loaded.payload.pushURL, "https://push.example");
    EXPECT_EQ(loaded.payload.binarySHA256, digestOf(kDaemon));
}

TEST_F(HostSetupPayloadTest, ManifestSizeLimit) {
    for (const auto& [size, accepted] : {std::pair{std::size_t{8192}, true}, {8193, false}}) {
        SCOPED_TRACE(size);
        auto text = boost::json::serialize(manifest());
        // The text ends in "}", so size - 1 puts the new key just inside the object. It then ends
        // in two quotes and the brace, so size - 2 is the place between the quotes, where the
        // missing number of x's brings the file to exactly `size` bytes while it stays valid JSON.
        text.insert(text.size() - 1, ",\"padding\":\"\"");
        text.insert(text.size() - 2, std::string(size - text.size(), 'x'));
        ASSERT_EQ(text.size(), size);
        writeFolder(text);
        EXPECT_EQ(loadRefusal(), accepted ? std::nullopt : std::optional(kMetadata));
    }
}

TEST_F(HostSetupPayloadTest, ReleaseAndAddressChecks) {
    // Two rows use their value as a signal, not as content: null for push_url means that the key
    // is removed, and an empty binary_sha256 means the right digest in upper case. The other rows
    // put their value into the manifest as it stands.
    const struct {
        const char* label;
        const char* key;
        boost::json::value value;
        std::optional<HostServiceError> expected;
    } cases[] = {
        {"push_url missing", "push_url", nullptr, std::nullopt},
        {"extra key", "extra", "ignored", std::nullopt},
        {"schema_version 2", "schema_version", 2, kIntegrity},
        {"protocol_version 0", "protocol_version", 0, kIntegrity},
        {"build 0", "build", 0, kIntegrity},
        {"build 1", "build", 1, std::nullopt},
        {"two numbers", "version", "1.2", kIntegrity},
        {"suffix", "version", "1.2.3-beta", kIntegrity},
        {"letter first", "version", "v1.2.3", kIntegrity},
        {"empty group", "version", "1..3", kIntegrity},
        {"four numbers", "version", "1.2.3.4", kIntegrity},
        {"long numbers", "version", "10.20.300", std::nullopt},
        {"upper-case digest", "binary_sha256", "", kIntegrity},
        {"other digest", "binary_sha256", boost::json::string(64, '0'), kIntegrity},
        {"http relay", "relay", "http://relay.example", kRelay},
        {"loopback relay", "relay", "http://127.0.0.1:8080", std::nullopt},
        {"http push", "push_url", "http://push.example", kRelay},
        {"loopback push", "push_url", "http://[::1]/push", std::nullopt},
        {"push with query", "push_url", "https://push.example/?token=1", kRelay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto o = manifest();
        if (std::string_view(c.key) == "binary_sha256" && c.value.as_string().empty()) {
            // Names the same bytes as the valid digest and differs in spelling alone, so the
            // refusal shows that the comparison is of exact text.
            auto upper = digestOf(kDaemon);
            for (auto& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            o[c.key] = upper;
        } else if (c.value.is_null() && std::string_view(c.key) == "push_url") {
            o.erase("push_url");
        } else {
            o[c.key] = c.value;
        }
        writeFolder(o);
        EXPECT_EQ(loadRefusal(), c.expected);
    }
    // An explicit null in the file, which the table cannot express because its null removes the
    // key. Both forms have to give no push address.
    auto nullPush = manifest();
    nullPush["push_url"] = nullptr;
    writeFolder(nullPush);
    EXPECT_EQ(HostSetupPayload::load(folder()).payload.pushURL, std::nullopt);
}

TEST_F(HostSetupPayloadTest, IntegrityIsCheckedBeforeTheDaemonIsRead) {
    auto o = manifest();
    o["build"] = 0;
    writeFolder(o);
    fs::remove(folder() / "pelko-host"); // a missing daemon would be the regular-file refusal
    EXPECT_EQ(loadRefusal(), kIntegrity);
}

// Read now, checked later: the same refusal as loading, from the part that meets it.
TEST_F(HostSetupPayloadTest, ReadingThenCheckingRefusesAsLoadingDoes) {
    // A row sets `read` or `check` but not both, since a refused `read` leaves no payload to
    // check. Rows that need no change to the manifest set the ignored key "extra". The last row
    // has two faults and expects the digest's refusal, because `check` compares the digest before
    // it looks at the relay.
    const struct {
        const char* label;
        const char* key;
        boost::json::value value;
        mode_t daemonMode;
        const char* relay; // none: the manifest's
        std::optional<HostServiceError> read;
        std::optional<HostServiceError> check;
    } cases[] = {
        {"carried daemon", "extra", "ignored", 0700, nullptr, std::nullopt, std::nullopt},
        {"build 0", "build", 0, 0700, nullptr, kIntegrity, std::nullopt},
        {"daemon not executable", "extra", "ignored", 0600, nullptr, std::nullopt, kRegular},
        {"other digest", "binary_sha256", boost::json::string(64, '0'), 0700, nullptr, std::nullopt,
         kIntegrity},
        {"http relay", "extra", "ignored", 0700, "http://relay.example", std::nullopt, kRelay},
        {"other digest and http relay", "binary_sha256", boost::json::string(64, '1'), 0700,
         "http://relay.example", std::nullopt, kIntegrity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto o = manifest();
        o[c.key] = c.value;
        if (c.relay)
            o["relay"] = c.relay;
        writeFolder(o, c.daemonMode);
        std::optional<HostServiceError> read;
        std::optional<HostServiceError> check;
        try {
            const auto loaded = HostSetupPayload::read(folder());
            EXPECT_EQ(loaded.daemon, folder() / "pelko-host");
            // The inner try belongs to `check` alone, so an error is credited to the part that
            // threw it; one from `read` skips this block and lands in the outer catch.
            try {
                HostSetupPayload::check(loaded);
            } catch (const HostServiceError& error) {
                check = error;
            }
        } catch (const HostServiceError& error) {
            read = error;
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(check, c.check);
        // `load` has to give the refusal of whichever part met the fault. For "build 0" that is
        // the one from `read`; for "http relay", where `read` passes, it is the one from `check`;
        // for the carried daemon both are empty and so is this.
        EXPECT_EQ(loadRefusal(), c.read ? c.read : c.check);
    }
}

TEST_F(HostSetupPayloadTest, FileRefusals) {
    writeFolder(manifest(), 0600);
    EXPECT_EQ(loadRefusal(), kRegular); // not executable: the file rule, not the integrity one

    writeFolder(manifest());
    // The manifest is moved and linked back with its content unchanged, so the link itself is the
    // one thing left to refuse.
    fs::rename(folder() / "payload.json", temp_.path() / "real.json");
    fs::create_symlink(temp_.path() / "real.json", folder() / "payload.json");
    EXPECT_EQ(loadRefusal(), HostServiceError::invalid("Refusing a symlink in the installation."));

    // Removes the link, not the file it points to, so the folder now has no manifest. It also lets
    // the next `writeFolder` create a regular file here; with the link in place it would write
    // through to real.json.
    fs::remove(folder() / "payload.json");
    EXPECT_EQ(loadRefusal(), kRegular);
    fs::remove(folder() / "pelko-host");
    // Restores both files first, so that the daemon removed next is the one fault.
    writeFolder(manifest());
    fs::remove(folder() / "pelko-host");
    EXPECT_EQ(loadRefusal(), kRegular);
}

TEST_F(HostSetupPayloadTest, DecodingFailuresAreTheDecoders) {
    // An empty key is expected where the fault concerns the document as a whole. The row with
    // build "7" also lacks the relay, but build is read earlier, so its wrong type is what gets
    // reported. 9223372036854775808 is one more than the largest signed 64-bit integer, hence out
    // of range.
    const struct {
        std::string text;
        json::JsonErrorCase failure;
        const char* key;
    } cases[] = {
        {"not json", json::JsonErrorCase::malformed, ""},
        {"[]", json::JsonErrorCase::wrongType, ""},
        {R"({"version":"1.2.3","build":"7"})", json::JsonErrorCase::wrongType, "build"},
        // Several keys missing: the first in reading order is named.
        {R"({"schema_version":1,"protocol_version":1})", json::JsonErrorCase::missingKey,
         "version"},
        {R"({"version":"1.2.3","build":1,"schema_version":1})", json::JsonErrorCase::missingKey,
         "relay"},
        {R"({"version":"1.2.3","build":1.5})", json::JsonErrorCase::outOfRange, "build"},
        {R"({"version":"1.2.3","build":9223372036854775808})", json::JsonErrorCase::outOfRange,
         "build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeFolder(c.text);
        try {
            HostSetupPayload::load(folder());
            // Reached when `load` returns without throwing, which would otherwise let the row pass
            // unnoticed.
            ADD_FAILURE() << "loaded";
        } catch (const json::JsonError& error) {
            EXPECT_EQ(error.errorCase(), c.failure);
            EXPECT_EQ(error.key(), c.key);
        }
    }
}

// A payload another user could change is refused, whatever its digest says: the daemon or the
// manifest writable by group or others, or a folder that is. The words name the file found so:
// the manifest, read first, with its folder.
TEST_F(HostSetupPayloadTest, APayloadOthersCanChangeIsRefused) {
    const HostServiceError daemon = HostServiceError::invalid(
        "The executable to install or its folder can be changed by another user.");
    const HostServiceError metadata = HostServiceError::invalid(
        "The bundled host metadata or its folder can be changed by another user.");
    // `words` refers to the two errors above, so they have to outlive the table. The modes keep
    // the owner's read and write bits and add write permission for one other class: in 0702 the
    // last digit gives it to others, in 0660 the middle one gives it to the group.
    const struct {
        const char* label;
        fs::path path;
        mode_t mode;
        const HostServiceError& words;
    } cases[] = {
        {"daemon writable by others", "pelko-host", 0702, daemon},
        {"daemon writable by its group", "pelko-host", 0770, daemon},
        {"manifest writable by others", "payload.json", 0646, metadata},
        {"manifest writable by its group", "payload.json", 0660, metadata},
        {"folder writable by others", ".", 0707, metadata},
        {"folder writable by its group", ".", 0770, metadata},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFolder(manifest());
        // For the path "." this changes the payload folder itself.
        ASSERT_EQ(::chmod((folder() / c.path).c_str(), c.mode), 0);
        EXPECT_EQ(loadRefusal(), c.words);
        // Undoes the change and expects the folder to load, which shows that the mode was the sole
        // cause of the refusal. In the "." rows this line sets the folder to 0600, which takes
        // away the search permission needed to reach its files; the next chmod gives it back, so
        // the order of the two matters.
        ASSERT_EQ(::chmod((folder() / c.path).c_str(), c.path == "pelko-host" ? 0700 : 0600), 0);
        ASSERT_EQ(::chmod(folder().c_str(), 0700), 0);
        EXPECT_EQ(loadRefusal(), std::nullopt);
    }
}

} // namespace
} // namespace pelko
