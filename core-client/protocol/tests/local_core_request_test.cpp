/*
 * Pins down the exact JSON text and frame bytes that a request record produces. Each test fills a
 * LocalCoreRequest, encodes it and compares the result with a literal, with a list of keys, or
 * with a frame built by the longer route through encodedBody() and LocalCoreFrame. Key order is
 * part of what is checked, so a reordered table fails here even though the JSON would mean the
 * same. Two shortcuts are covered as well: writing straight into a reused buffer, and passing on a
 * body that was encoded beforehand.
 */
#include "core-client/protocol/local_core_frame.h"
#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol/tests/test_support.h"
#include "core/json/json_error.h"

#include <gtest/gtest.h>
#include <limits>

namespace pelko {
namespace {

using test_support::hex;
using test_support::text;

// Given in lower case on purpose of contrast: the requests below write the same id in upper case.
// The result of parse() is dereferenced unchecked, so the literal has to stay a valid UUID.
const Uuid kId = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

// Fields that were not set leave no key behind, not even one with a null value. Only the two
// constructor arguments appear.
TEST(LocalCoreRequestTest, FreshRequestWritesOnlyIdAndOp) {
    LocalCoreRequest request("session.list", kId);
    EXPECT_EQ(request.id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(text(request.encodedBody()),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","op":"session.list"})");
}

// The fields are set in a different order from the one expected in the text, so the output order
// can only come from the encoder. Paths and arguments contain slashes to show that they are
// written as plain "/" and not as "\/".
TEST(LocalCoreRequestTest, KeysInTableOrderWithoutEscapedSlashes) {
    LocalCoreRequest request("session.events", kId);
    request.target = LocalCoreTarget(test_support::target('a', 'b', 'c'));
    // The largest unsigned 64-bit value, 18446744073709551615, must come out digit for digit. A
    // detour through a double would round it, and one through a signed 64-bit integer would turn
    // it into -1.
    request.before = std::numeric_limits<std::uint64_t>::max();
    request.after = std::numeric_limits<std::uint64_t>::max();
    request.since = std::numeric_limits<std::uint64_t>::max();
    request.data = "see src/main.cpp";
    request.path = "/Users/owner/project";
    // Set to false, not left out: the key must still be written, because presence is decided by
    // whether the field holds a value and not by the value itself.
    request.binarySync = false;
    // Unlike the three counters above, this field is signed, and the minus sign must survive.
    request.expiresAt = -5;
    request.columns = 80;
    request.arguments = std::vector<std::string>{"--flag", "a/b"};
    // Travels as a number, not a name: selfCertifying is written as 2 here, and legacy as 1 in the
    // test of every key.
    request.relayVersion = CoreRelayEndpoint::Version::selfCertifying;
    request.permission = CoreDevicePermission::control;
    request.accountAction = LocalCoreAttention::Action::continueOnAnotherAccount;
    // Some keys differ from their field names: homeDescription is written as "description",
    // waitMilliseconds as "wait_ms" and invitationID as "invite_id". Renaming a field must not
    // change these keys.
    request.homeDescription = "home";
    request.waitMilliseconds = 2500;
    request.invitationID = "inv";
    // Neighbouring raw literals are joined into one before the + operators run, and the hex()
    // calls fill in the three parts of the target. The comparison is on the whole text, so added
    // whitespace would fail too.
    const std::string expected =
        R"({"before":18446744073709551615,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
        R"("target":{"host":")" +
        hex('a') + R"(","session":")" + hex('b') + R"(","incarnation":")" + hex('c') +
        R"("},"after":18446744073709551615,)"
        R"("arguments":["--flag","a/b"],"data":"see src/main.cpp","columns":80,)"
        R"("binary_sync":false,"relay_version":2,"op":"session.events",)"
        R"("account_action":"continue_on_another_account","since":18446744073709551615,)"
        R"("path":"/Users/owner/project","wait_ms":2500,"expires_at":-5,"permission":"control",)"
        R"("invite_id":"inv","description":"home"})";
    EXPECT_EQ(text(request.encodedBody()), expected);
}

// The frame writes `data` from the record: the same bytes as the encoded body behind its
// header, also in a buffer that held an earlier, longer frame.
TEST(LocalCoreRequestTest, FrameHoldsTheEncodedBodyBehindItsHeader) {
    // The three texts cover an empty value, characters that need escaping in JSON (quote, newline,
    // backslash), and a value far longer than the rest of the request.
    const std::string texts[] = {"", "see src/main.cpp \"q\"\n\\", std::string(70'000, 'd')};
    // Starts longer than any frame built below, so the first encodeFrame() has to shorten it; a
    // leftover 'x' at the end would break the comparison. It is declared outside the loops so that
    // each frame is written over the one before. The sharpest drop comes last, when the
    // 70,000-byte text is followed by the same request without data.
    std::string buffer(100'000, 'x');
    for (const auto& data : texts) {
        // An unset data field and an empty one are different cases: the first writes no "data"
        // key, the second writes one with an empty string.
        for (bool withData : {true, false}) {
            LocalCoreRequest request("session.input", kId);
            request.target = LocalCoreTarget(test_support::target('a', 'b', 'c'));
            if (withData)
                request.data = data;
            request.columns = 80;
            // The reference takes the long way: the body is encoded on its own, wrapped by
            // forRequest() and then encoded as a frame. Both frame methods must match it byte for
            // byte, including the body length in the header.
            const LocalCoreFrame expected = LocalCoreFrame::forRequest(kId, request.encodedBody());
            EXPECT_EQ(request.encodedFrame(kId), text(expected.encoded()));
            // Replaces the contents of the caller's buffer, where encodedFrame() returns a new
            // string.
            request.encodeFrame(buffer, kId);
            EXPECT_EQ(buffer, text(expected.encoded()));
        }
    }
    LocalCoreRequest bad("session.input", kId);
    // The byte 0xff cannot occur in UTF-8, so there is no JSON string for it. Both routes must
    // refuse it with the same error type, so that writing data directly into the frame does not
    // skip the check made for the body.
    bad.data = "\xff";
    EXPECT_THROW(bad.encodedFrame(kId), json::JsonError);
    EXPECT_THROW(bad.encodedBody(), json::JsonError);
}

// A body set in coreEncodedBody replaces everything else: neither the id, the op nor the data
// field reaches the output. The "\/" in it shows that the text is not parsed and written again,
// since the encoder writes slashes unescaped.
TEST(LocalCoreRequestTest, NativeBodyIsSentUnchanged) {
    LocalCoreRequest request("hello", kId);
    request.coreEncodedBody = toBytes(R"({"native":"body\/x"})");
    request.data = "ignored";
    EXPECT_EQ(text(request.encodedBody()), R"({"native":"body\/x"})");
}

// Sets the optional fields and compares the resulting keys, in order, with a fixed list. A new
// field is covered only once it is set here and its key is added to the list at the place where
// the encoder writes it.
TEST(LocalCoreRequestTest, EveryKeyInTheOrderTheEncoderIsHandedIt) {
    LocalCoreRequest r("op", kId);
    // One target serves both target and resumeFrom, which lets the end of the test check that the
    // two keys are written in the same form.
    const LocalCoreTarget t(test_support::target('1', '2', '3'));
    r.method = "m";
    r.binarySync = true;
    r.commandID = "C";
    r.target = t;
    r.before = 1;
    r.after = 2;
    r.since = 3;
    r.executable = "e";
    r.project = "p";
    // An empty list is still a value, so "arguments" is expected among the keys.
    r.arguments = std::vector<std::string>{};
    r.data = "d";
    r.providerRequestID = "pr";
    r.answers = std::vector<LocalCoreAnswer>{LocalCoreAnswer{"q", "t", std::nullopt}};
    // Only the revision is given. The empty members must be dropped from the nested object, which
    // the last check compares with {"revision":"rev"}.
    r.configuration = CoreACPConfigurationChange{"rev", {}, {}, {}, {}, {}};
    r.configurationCommand = "cc";
    // A default-constructed record counts as set, so its key is written. The push, presence and
    // draftTransfer records below rely on the same rule.
    r.settings = CoreProviderSettings{};
    r.provider = "claude";
    r.accountAction = LocalCoreAttention::Action::continueOnAnotherAccount;
    r.carryContext = true;
    r.autoFailoverQueued = false;
    r.attentionID = 4;
    r.bootstrap = true;
    r.stateLog = true;
    r.overviewRevision = 5;
    r.aliveEveryMs = 10000;
    r.epoch = 6;
    r.resumeFrom = t;
    r.geometryID = "g";
    r.columns = 1;
    r.rows = 2;
    r.asset = CoreAssetDescriptor(test_support::target('a', 'b', 'c'), test_support::identity('d'),
                                  Bytes(32, 0xab), 1, "n", "a/b");
    r.assetID = "a";
    r.assets = std::vector<std::string>{"x"};
    r.offset = 7;
    r.length = 8;
    r.path = "/";
    r.revision = "r";
    r.source = "s";
    r.waitMilliseconds = 9;
    r.tunnel = 10;
    r.port = 11;
    r.ipv6 = false;
    r.dataBase64 = "AA==";
    r.name = "n";
    r.permission = CoreDevicePermission::view;
    r.expiresIn = 12;
    r.expiresAt = 13;
    r.device = "dev";
    r.a2aTarget = "a2a";
    r.invitationID = "i";
    r.link = "l";
    r.exchange = "x";
    r.contact = "c";
    r.trustLevel = 3;
    r.limit = 14;
    r.draftTransfer = CoreDraftTransferInput{};
    r.transferID = "t";
    r.previewID = "pv";
    r.browserKey = "bk";
    r.push = CorePushRegistration{};
    r.relayVersion = CoreRelayEndpoint::Version::legacy;
    r.relayRetirement = CoreRelayRetirementWire{};
    r.trustGeneration = CoreOwnerTrustSelector{};
    r.accountID = "acc";
    r.accountPool = "pool";
    r.adoptFrom = "adopt";
    r.accountRevision = 15;
    r.practice = true;
    r.surface = "sf";
    r.shown = "sh";
    r.paused = false;
    // The second member is left empty, and the nested object must then hold nothing but the name.
    r.worktree = CoreWorktreeSpec{"wt", std::nullopt};
    r.deviceKind = CoreDeviceKind::iphone;
    r.forSession = true;
    r.vetoOnly = false;
    r.confirm = "yes";
    r.mode = "auto";
    r.challenge = "ch";
    r.presence = CorePresenceReport{};
    r.startDefaults = true;
    r.notificationSettings = CoreNotificationSettings{};
    r.deliver = "steer";
    r.queued = "q";
    r.ownerConfirmation = "oc";
    r.confirmationID = "cid";
    r.appKey = "ak";
    r.appSignature = "as";
    r.session = "sess";
    r.roleName = "role";
    r.homeDescription = "desc";
    r.instructions = "ins";
    r.memory = "mem";
    r.appendMemory = "amem";
    r.resumeProvider = "rp";
    r.resumeApproved = true;

    // The order is that of the encoder and not of the assignments above: "before" comes ahead of
    // "id", and "op" stands well inside the list.
    const std::vector<std::string_view> expected{"before",
                                                 "id",
                                                 "method",
                                                 "target",
                                                 "after",
                                                 "executable",
                                                 "project",
                                                 "arguments",
                                                 "data",
                                                 "columns",
                                                 "rows",
                                                 "provider",
                                                 "answers",
                                                 "push",
                                                 "settings",
                                                 "geometry_id",
                                                 "binary_sync",
                                                 "preview_id",
                                                 "browser_key",
                                                 "relay_version",
                                                 "relay_retirement",
                                                 "trust_generation",
                                                 "adopt_from",
                                                 "account_id",
                                                 "account_pool",
                                                 "account_revision",
                                                 "configuration",
                                                 "configuration_command",
                                                 "state_log",
                                                 "draft_transfer",
                                                 "transfer_id",
                                                 "op",
                                                 "command_id",
                                                 "provider_request_id",
                                                 "account_action",
                                                 "carry_context",
                                                 "auto_failover_queued",
                                                 "attention_id",
                                                 "resume_from",
                                                 "bootstrap",
                                                 "overview_revision",
                                                 "alive_every_ms",
                                                 "epoch",
                                                 "since",
                                                 "path",
                                                 "revision",
                                                 "asset",
                                                 "assets",
                                                 "offset",
                                                 "length",
                                                 "source",
                                                 "asset_id",
                                                 "wait_ms",
                                                 "tunnel",
                                                 "port",
                                                 "ipv6",
                                                 "data_base64",
                                                 "for_session",
                                                 "veto_only",
                                                 "practice",
                                                 "surface",
                                                 "shown",
                                                 "paused",
                                                 "worktree",
                                                 "confirm",
                                                 "mode",
                                                 "challenge",
                                                 "presence",
                                                 "device_kind",
                                                 "notification_settings",
                                                 "deliver",
                                                 "queued",
                                                 "expires_at",
                                                 "start_defaults",
                                                 "name",
                                                 "permission",
                                                 "device",
                                                 "expires_in",
                                                 "invite_id",
                                                 "link",
                                                 "exchange",
                                                 "contact",
                                                 "trust_level",
                                                 "limit",
                                                 "a2a_target",
                                                 "owner_confirmation",
                                                 "confirmation_id",
                                                 "app_key",
                                                 "app_signature",
                                                 "session",
                                                 "role_name",
                                                 "description",
                                                 "instructions",
                                                 "memory",
                                                 "append_memory",
                                                 "resume_provider",
                                                 "resume_approved"};
    // Stored as an object of its own, because the keys collected below are views into it and must
    // not outlive it. Boost.JSON iterates members in the order they were inserted, so the loop
    // sees them as they stand in the text.
    auto object = json::parse(r.encodedBody()).as_object();
    std::vector<std::string_view> keys;
    for (const auto& member : object)
        keys.push_back(member.key());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(object.at("resume_from"), object.at("target"));
    EXPECT_EQ(object.at("relay_version"), 1);
    EXPECT_EQ(object.at("worktree"), test_support::parse(R"({"name":"wt"})"));
    EXPECT_EQ(object.at("configuration"), test_support::parse(R"({"revision":"rev"})"));
}

} // namespace
} // namespace pelko
