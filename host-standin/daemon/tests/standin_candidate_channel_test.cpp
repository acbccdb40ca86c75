// A device's channel under a published candidate key, on a host over a real state folder whose
// rotation the subcommands prepared: which key answers a handshake for each pinned generation,
// whose invitations open it, and where an enrollment on it lands.

#include "core-client/protocol/local_core_response.h"
#include "core/base/hex.h"
#include "core/base/testing/temp_dir.h"
#include "core/bytes/byte_helpers.h"
#include "core/channel/noise_key_pair.h"
#include "core/json/json_writer.h"
#include "core/trust/core_trust_context.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/key_trust_records/host_trust_records.h"
#include "host-standin/daemon/standin_host.h"
#include "host-standin/daemon/tests/standin_subcommand_runner.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace pelko::standin {
namespace {

namespace fs = std::filesystem;
using test_support::Finished;

// The subcommands run as a separate program while the host lives in the test, and the two share
// only the state folder. The host is built on first use, so subcommands that ran earlier are
// already in the folder it opens.
class CandidateChannelTest : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(state());
        // create_directory leaves the mode to the umask, so the folder is narrowed to its owner
        // (0700) before any state is written into it.
        fs::permissions(state(), fs::perms::owner_all);
        // The state file has to exist before rotation() runs, because its first step inspects this
        // folder.
        StandinStateFile(state() / "state.json").loadOrCreate();
    }

    fs::path state() const { return folder_.path() / "state"; }
    std::string verb(const std::vector<std::string>& arguments) {
        // The failure message names arguments[1], the action word such as "inspect", so a caller
        // has to pass at least two arguments. A failed run is recorded but does not stop the test
        // here.
        const Finished done = test_support::runSubcommandProgram(arguments, folder_.path());
        EXPECT_EQ(done.status, 0) << arguments[1] << ": " << done.output;
        return done.output;
    }
    // A rotation prepared, and published unless `publish` is false.
    CoreTrustContext rotation(bool publish) {
        // The prepare line must name the host and its public key, so both are read from the state
        // itself first.
        const auto inspection = HostDataInspection::fromDaemonJSON(
            boost::json::parse(verb({"state-data", "inspect", "--state-dir", state().string()})));
        const std::vector<std::string> line{"trust-generation", "prepare",        "--state-dir",
                                            state().string(),   "--operation-id", operation_};
        std::vector<std::string> prepare = line;
        prepare.insert(prepare.end(), {"--host", inspection.host, "--public-key",
                                       inspection.publicKey, "--reason", "proactive"});
        const auto status = HostTrustStatus::fromDaemonJSON(boost::json::parse(verb(prepare)));
        // Publishing repeats the operation id and names the digest that the prepare step returned.
        // A test that publishes later has to supply the same two values itself.
        if (publish)
            verb({"trust-generation", "publish", "--state-dir", state().string(), "--operation-id",
                  operation_, "--review-digest", *status.contextDigest});
        return CoreTrustContext::fromCanonical(coreBase64URLDecode(*status.context).value());
    }
    StandinHost& host() {
        // Built once and then kept. A test that runs another subcommand after this has to reset
        // host_ first, so that the next call opens the changed folder.
        if (!host_)
            host_.emplace(DaemonOptions::parse({"--state-dir", state().string(), "--store-key",
                                                "file", "--relay", "https://relay.invalid"}),
                          StandinStateFile(state() / "state.json"));
        return *host_;
    }
    LocalCoreResponse ask(StandinConnection& connection, boost::json::object body) {
        LocalCoreFrame frame;
        frame.kind = LocalCoreFrame::request;
        // The request's id is its frame's correlation, as a client's is.
        const auto* id = body.if_contains("id");
        std::optional<Uuid> uuid =
            id && id->is_string() ? Uuid::parse(id->as_string()) : std::nullopt;
        // An id that is missing or no UUID is replaced in the body too, so that body and frame
        // still agree. The "S" of the status requests below takes this path and is never sent.
        if (!uuid) {
            uuid = Uuid::random();
            body["id"] = uuid->string();
        }
        frame.correlation = uuid->octets();
        const std::string text = json::write(body);
        frame.body = Bytes(text.begin(), text.end());
        auto answer = host().answer(frame.encoded(), connection);
        EXPECT_TRUE(answer.reply);
        return LocalCoreResponse::decode(answer.reply->body);
    }
    // A new invitation's id, of the current key or, with `context`, of its candidate.
    std::string invite(const std::optional<CoreTrustContext>& context) {
        // A connection left at its defaults acts as the owner here; the device in the enrollment
        // test clears `local` instead.
        StandinConnection owner;
        boost::json::object body{{"op", "device.invite"},
                                 {"id", Uuid::random().string()},
                                 {"permission", "view"},
                                 {"expires_in", 600}};
        if (context)
            body["trust_generation"] = {{"id", coreHexString(context->candidate.id)},
                                        {"serial", context->candidate.serial}};
        const LocalCoreResponse reply = ask(owner, body);
        EXPECT_TRUE(reply.succeeded) << reply.error.value_or("");
        // The id is taken from the host's state, not from the reply: a new invitation is appended,
        // so the last entry is the one just made.
        const std::vector<StandinInvitation>& list =
            context ? host().state().candidate->invitations : host().state().invitations;
        return list.back().id;
    }
    static StandinHost::PinnedGeneration pinOf(const CoreTrustContext& context) {
        return {context.candidate.id, context.candidate.serial};
    }

    // Members are destroyed in reverse order, so the host goes first, while its folder's object is
    // still alive.
    test_support::TempDir folder_{"pelko-standin-candidate"};
    // One id, 16 random bytes as 32 hex digits, ties the prepare and publish steps of a test
    // together.
    std::string operation_ = coreHexString(coreRandomBytes(16));
    std::optional<StandinHost> host_;
};

TEST_F(CandidateChannelTest, OnlyAPublishedCandidatesGenerationIsAnsweredWithItsKey) {
    const CoreTrustContext context = rotation(false);
    EXPECT_FALSE(host().deviceKey(pinOf(context))) << "prepared, not published";
    // The publish step changes the folder from outside, so this host is dropped and the next
    // host() call builds one over the published state.
    host_.reset();
    verb({"trust-generation", "publish", "--state-dir", state().string(), "--operation-id",
          operation_, "--review-digest", coreHexString(context.digest)});

    // A handshake that pins no generation gets the current key, even while a candidate is
    // published.
    const auto own = host().deviceKey(std::nullopt);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->privateKey, host().state().privateKey);
    EXPECT_FALSE(own->candidate);

    const auto candidate = host().deviceKey(pinOf(context));
    ASSERT_TRUE(candidate);
    // The context carries only the public half, so the private key is checked by deriving its
    // public key.
    EXPECT_EQ(NoiseKeyPair(ByteView(candidate->privateKey)).publicKey, context.candidate.publicKey);
    ASSERT_TRUE(candidate->candidate);
    EXPECT_EQ(candidate->candidate->id, coreHexString(context.candidate.id));
    EXPECT_FALSE(candidate->candidate->retired);

    // The second case keeps the right id and adds one to the serial, so it passes only if both
    // parts of the pin are compared.
    struct Case {
        const char* name;
        StandinHost::PinnedGeneration pinned;
    } refused[] = {
        {"an unknown generation", {Bytes(16, 0x42), context.candidate.serial}},
        {"another serial", {context.candidate.id, context.candidate.serial + 1}},
        {"an all-zero generation id", {Bytes(16, 0), 1}},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(host().deviceKey(c.pinned)) << c.name;
}

TEST_F(CandidateChannelTest, EachKeysChannelOpensWithItsOwnInvitationsAndEnrollsIntoItsGrants) {
    const CoreTrustContext context = rotation(true);
    const std::string current = invite(std::nullopt);
    const std::string fresh = invite(context);
    const auto candidate = host().deviceKey(pinOf(context))->candidate;
    const Bytes currentID = *coreDataFromHex(current), freshID = *coreDataFromHex(fresh);
    // Each secret is asked for with and without the candidate: an invitation opens the channel of
    // the key it was made for and is unknown on the other.
    EXPECT_TRUE(host().invitationSecret(currentID));
    EXPECT_FALSE(host().invitationSecret(currentID, candidate));
    EXPECT_FALSE(host().invitationSecret(freshID));
    EXPECT_EQ(host().invitationSecret(freshID, candidate),
              host().state().candidate->invitations.back().psk);

    // These fields stand for a finished handshake: a remote device with a 32-byte key, the
    // invitation that opened the channel and the candidate that answered.
    StandinConnection device;
    device.local = false;
    device.device = coreHexString(Bytes(32, 0x5A));
    device.invitation = fresh;
    device.candidate = candidate;
    const LocalCoreResponse enrolled =
        ask(device, {{"op", "device.enroll"},
                     {"id", Uuid::random().string()},
                     {"name", "Phone"},
                     {"permission", "view"},
                     {"expires_at", host().state().candidate->invitations.back().expiresAt},
                     {"device_kind", "linux"}});
    ASSERT_TRUE(enrolled.succeeded) << enrolled.error.value_or("");
    ASSERT_TRUE(enrolled.deviceStatus);
    ASSERT_TRUE(enrolled.deviceStatus->trust);
    EXPECT_EQ(enrolled.deviceStatus->trust->context, context);
    EXPECT_EQ(host().state().candidate->devices.size(), 1u);
    EXPECT_TRUE(host().state().devices.empty());

    const LocalCoreResponse status = ask(device, {{"op", "device.status"}, {"id", "S"}});
    EXPECT_EQ(status.state, "pending");
    // The same key on the current key's channel is unknown there.
    StandinConnection plain = device;
    // Only the candidate is removed from the copy; the device key and invitation stay, so the
    // different answer comes from the channel's key alone.
    plain.candidate.reset();
    EXPECT_EQ(ask(plain, {{"op", "device.status"}, {"id", "S"}}).state, "not_found");
}

} // namespace
} // namespace pelko::standin
