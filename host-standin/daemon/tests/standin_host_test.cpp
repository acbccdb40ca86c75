// The host's frame handling in memory: what closes a connection, what is refused, and the
// command ledger.

#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol/local_core_response.h"
#include "core/base/testing/temp_dir.h"
#include "core/base/uuid.h"
#include "core/json/json_reader.h"
#include "host-standin/daemon/standin_host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace pelko::standin {
namespace {

// Feeds encoded request frames to a StandinHost through answer and checks the decoded reply, the
// host's state and, for some tests, the state file on disk. The helpers turn short JSON bodies
// into whole frames whose correlation agrees with the id in the body, so a test departs from a
// well-formed request just where it means to. Hosts given std::nullopt have no state file; tests
// of persistence pass a StandinStateFile in a temporary folder and often read it back through a
// second host. Within a test the requests build on one another, since receipts, invitations and
// confirmation values stay in the host between calls.
DaemonOptions options() {
    return DaemonOptions::parse({"--state-dir", "/unused", "--store-key", "file"});
}

// A host that requires the owner application's proof, with the other release settings.
DaemonOptions ownerProofOptions() {
    // Held and one-use confirmation values are tested with these options; under options() an
    // invitation needs no confirmation value at all.
    return DaemonOptions::parse({"--state-dir", "/unused", "--owner-proof", "required",
                                 "--session-confinement", "state", "--store-key", "os",
                                 "--relay-mailbox-access", "keys", "--relay-registration", "v2"});
}

Bytes textBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Read in binary so that two states of a file can be compared byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string textOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The UUID a test's short request tag stands for: the tag's bytes, then zeros.
std::string idFor(std::string_view tag) {
    Uuid::Octets octets{};
    // The min keeps the copy within the sixteen octets. "R1" becomes 0x52 0x31 and fourteen zero
    // octets; two tags that agree in their first sixteen bytes would become the same UUID.
    std::copy_n(tag.begin(), std::min(tag.size(), octets.size()), octets.begin());
    return Uuid(octets).string();
}

// A frame of `body` whose "id" (a UUID, or a short tag that becomes the UUID it stands for) is
// the frame's correlation, as a client's request is; other bodies go under a correlation of
// sevens.
Bytes frameOf(std::uint32_t kind, std::string_view body) {
    LocalCoreFrame frame;
    frame.kind = kind;
    // The sevens stay in place when the body has no id in quotes, as with "id":7, or an id that is
    // neither a UUID nor a tag of one to sixteen bytes.
    frame.correlation.fill(7);
    std::string text(body);
    // The search is plain text, not JSON, and takes the first match. The quote before id matters:
    // "command_id":" and "invite_id":" do not match, so short command ids such as "C1" reach the
    // host as the test wrote them.
    const std::string key = R"("id":")";
    if (const auto at = text.find(key); at != std::string::npos) {
        const auto start = at + key.size();
        const auto end = text.find('"', start);
        const std::string tag = text.substr(start, end - start);
        // A full UUID is tried first and leaves the body untouched; only the correlation is taken
        // from it.
        if (const auto uuid = Uuid::parse(tag)) {
            frame.correlation = uuid->octets();
        } else if (!tag.empty() && tag.size() <= 16) {
            const std::string id = idFor(tag);
            // Body and correlation have to change together, because the host refuses a request
            // whose id is not its correlation. The body grows by the difference in length, so a
            // test that needs an exact body size must write the whole UUID itself.
            text.replace(start, tag.size(), id);
            frame.correlation = Uuid::parse(id)->octets();
        }
    }
    frame.body = textBytes(text);
    return frame.encoded();
}

TEST(StandinHost, BytesThatAreNoRequestFrameCloseTheConnection) {
    StandinConnection connection;
    StandinHost host(options(), std::nullopt);
    // Starts from a frame that would be a good greeting, so the missing last byte is the one thing
    // wrong with it.
    Bytes truncated = frameOf(1, R"({"op":"hello","id":"a"})");
    truncated.pop_back();
    Bytes longer = frameOf(1, "{}");
    longer.push_back('x');
    Bytes badMagic = frameOf(1, "{}");
    badMagic[0] = 'X';
    // The last two cases are well-formed frames of another kind. The reply even carries a
    // greeting's body, which shows that the kind decides before the body is looked at.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"header only, cut", Bytes(10, 0)},
        {"truncated body", truncated},
        {"trailing byte", longer},
        {"bad magic", badMagic},
        {"a reply", frameOf(2, R"({"op":"hello","id":"a"})")},
        {"a pushed frame", frameOf(8, "{}")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // An answer without a reply stands for closing the connection. A refusal, by contrast, is
        // a reply that carries an error, as the next test checks.
        EXPECT_FALSE(host.answer(bytes, connection).reply);
    }
}

TEST(StandinHost, BodiesThatAreNoRequestAreRefusedUnderTheirCorrelation) {
    StandinConnection connection;
    StandinHost host(options(), std::nullopt);
    struct Case {
        std::string body;
        // The id the refusal should repeat, as the UUID that frameOf puts in place of the tag;
        // empty when the body has no id that can be repeated.
        std::optional<std::string> repeatedID;
        std::string code;
    };
    // The order of the host's checks shows in the codes: R3 has a good id and an unknown op and
    // gets UnsupportedMethod, while the id of 64 letters with the same op gets InvalidRequest,
    // since the id is judged first. That id is still repeated; at 65 letters it is left out.
    const std::vector<Case> cases = {
        {"not json", std::nullopt, "InvalidRequest"},
        {"[1,2]", std::nullopt, "InvalidRequest"},
        {R"({"op":"hello"})", std::nullopt, "InvalidRequest"},
        {R"({"op":"hello","id":7})", std::nullopt, "InvalidRequest"},
        {R"({"id":"R1"})", idFor("R1"), "InvalidRequest"},
        {R"({"id":"R2","op":5})", idFor("R2"), "InvalidRequest"},
        {R"({"id":"R3","op":"no.such.method"})", idFor("R3"), "UnsupportedMethod"},
        {R"({"id":"R4","op":"device.invite","permission":"admin","expires_in":60})", idFor("R4"),
         "InvalidRequest"},
        {R"({"id":"R5","op":"device.invite","permission":"view","expires_in":0})", idFor("R5"),
         "InvalidRequest"},
        {R"({"id":"R6","op":"device.approve","device":"zz","permission":"view"})", idFor("R6"),
         "InvalidRequest"},
        {R"({"id":"R7","op":"command.receipt"})", idFor("R7"), "InvalidRequest"},
        {R"({"id":"R8","op":"hello","compatibility":{"protocol":{"min":2,"max":3}}})", idFor("R8"),
         "IncompatibleProtocol"},
        // An id that is no UUID is repeated as far as a reply may repeat one.
        {R"({"id":")" + std::string(64, 'i') + R"(","op":"no.such.method"})", std::string(64, 'i'),
         "InvalidRequest"},
        {R"({"id":")" + std::string(65, 'i') + R"(","op":"hello"})", std::nullopt,
         "InvalidRequest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Bytes frame = frameOf(1, c.body);
        auto answer = host.answer(frame, connection);
        ASSERT_TRUE(answer.reply);
        EXPECT_EQ(answer.reply->kind, LocalCoreFrame::response);
        // The correlation is read back from the encoded frame because frameOf chooses it: the
        // tag's UUID for R1 to R8, sevens for the others. A client can thus match a refusal to its
        // request even when the reply has no id.
        EXPECT_EQ(answer.reply->correlation, LocalCoreFrame::fromBytes(frame).correlation);
        const LocalCoreResponse response = LocalCoreResponse::decode(answer.reply->body);
        EXPECT_FALSE(response.succeeded);
        EXPECT_EQ(response.error, c.code);
        EXPECT_EQ(response.id, c.repeatedID);
    }
    // Two of the refused bodies ask for an invitation, R4 with an unknown permission and R5 with a
    // lifetime of zero; neither may leave one behind.
    EXPECT_TRUE(host.state().invitations.empty());
}

// A request whose id is not its frame's correlation, or whose body passes the size the greeting
// negotiated, is refused like any other malformed one.
TEST(StandinHost, LooseFramesAreRefused) {
    StandinConnection connection;
    StandinHost host(options(), std::nullopt);
    const Uuid id = Uuid::random();
    // Builds the frame by hand because frameOf would make the correlation follow the id, and this
    // test needs the two to differ.
    auto frame = [](const Uuid::Octets& correlation, const std::string& body) {
        LocalCoreFrame f;
        f.kind = LocalCoreFrame::request;
        f.correlation = correlation;
        f.body = textBytes(body);
        return f.encoded();
    };
    // Each space of padding adds exactly one byte to the body, so the size can be set to the byte
    // without changing what is asked.
    auto hello = [](const std::string& requestID, std::size_t padding = 0) {
        return R"({"op":"hello","id":")" + requestID + R"(","pad":")" + std::string(padding, ' ') +
               R"("})";
    };
    auto lower = [](std::string text) {
        // The parameter is unsigned char because std::tolower is undefined for negative values
        // other than EOF.
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    };
    // The length of a greeting without padding, for any id of the usual UUID length. With 36
    // characters of id it is 67 bytes, so a padding of kMaxRequestBytes - 67 makes a body of
    // exactly kMaxRequestBytes.
    const std::size_t longest = hello(id.string()).size();
    // The third member is the expected error, empty for a greeting that succeeds. Lower case
    // passes because ids are compared as UUIDs, not as text. The zero UUID is refused although it
    // agrees with its correlation. The last body still fits in a frame but is longer than a
    // request may be, so it gets a refusal and does not close the connection.
    const std::vector<std::tuple<std::string, Bytes, std::optional<std::string>>> cases = {
        {"the id of its correlation", frame(id.octets(), hello(id.string())), std::nullopt},
        {"lower-case", frame(id.octets(), hello(lower(id.string()))), std::nullopt},
        {"no UUID", frame(id.octets(), hello("not-a-uuid")), "InvalidRequest"},
        {"another UUID", frame(id.octets(), hello(Uuid::random().string())), "InvalidRequest"},
        {"all zero", frame({}, hello(Uuid().string())), "InvalidRequest"},
        {"as long as negotiated",
         frame(id.octets(), hello(id.string(), kMaxRequestBytes - longest)), std::nullopt},
        {"past the negotiated size",
         frame(id.octets(), hello(id.string(), LocalCoreFrame::kMaxBodyLength - longest)),
         "InvalidRequest"},
    };
    for (const auto& [name, bytes, refusal] : cases) {
        SCOPED_TRACE(name);
        const auto answer = host.answer(bytes, connection);
        ASSERT_TRUE(answer.reply);
        EXPECT_EQ(LocalCoreResponse::decode(answer.reply->body).error, refusal);
    }
}

// However long the id of a frame the limit still admits, its refusal is a frame that can be sent.
TEST(StandinHost, RefusalsOfTheLongestFramesFitInAFrame) {
    StandinConnection connection;
    StandinHost host(options(), std::nullopt);
    // The id fills the body up to the limit.
    auto filled = [](const std::string& before, const std::string& after) {
        // Takes the fixed text off the limit, so the result is kMaxBodyLength bytes whatever
        // surrounds the id. For {"id":"..."} that is 7 bytes before and 2 after, which leaves
        // kMaxBodyLength - 9 letters.
        return before +
               std::string(LocalCoreFrame::kMaxBodyLength - before.size() - after.size(), 'i') +
               after;
    };
    // The three bodies lack an op, name an unknown one after the id, and name a known one before
    // it. frameOf leaves such long ids as they are, so the size holds and the correlation is
    // sevens.
    for (const std::string& body :
         {filled(R"({"id":")", R"("})"), filled(R"({"id":")", R"(","op":"x"})"),
          filled(R"({"op":"hello","id":")", R"("})")}) {
        ASSERT_EQ(body.size(), LocalCoreFrame::kMaxBodyLength);
        const auto answer = host.answer(frameOf(1, body), connection);
        ASSERT_TRUE(answer.reply);
        Bytes encoded;
        // Encoding is the step that would fail if the refusal repeated the id, since the id alone
        // nearly fills a frame. The reply is then decoded from the encoded bytes, as a client
        // would receive it.
        ASSERT_NO_THROW(encoded = answer.reply->encoded());
        const LocalCoreResponse response =
            LocalCoreResponse::decode(LocalCoreFrame::fromBytes(encoded).body);
        EXPECT_EQ(response.error, "InvalidRequest");
        EXPECT_EQ(response.id, std::nullopt);
    }
}

// A receipt is asked for by a command id no longer than a command takes; a longer one is refused
// without being repeated, up to one that fills the whole frame.
TEST(StandinHost, AReceiptOfACommandIdLongerThanCommandsTakeIsRefused) {
    StandinConnection connection;
    StandinHost host(options(), std::nullopt);
    // The id is written as a full UUID, not as the tag "Q", so that frameOf does not lengthen the
    // body. The size worked out for filling then still gives exactly kMaxBodyLength.
    const std::string before =
                          R"({"op":"command.receipt","id":")" + idFor("Q") + R"(","command_id":")",
                      after = R"("})";
    const std::string filling(LocalCoreFrame::kMaxBodyLength - before.size() - after.size(), 'c');
    struct Case {
        std::string commandID;
        std::string error; // empty: answered
    };
    // 64 and 65 characters stand on either side of the limit for a command id; the third row is
    // the longest one a frame can carry.
    for (const Case& row :
         {Case{std::string(64, 'c'), ""}, Case{std::string(65, 'c'), "InvalidRequest"},
          Case{filling, "InvalidRequest"}}) {
        SCOPED_TRACE(row.commandID.size());
        const auto answer = host.answer(frameOf(1, before + row.commandID + after), connection);
        ASSERT_TRUE(answer.reply);
        Bytes encoded;
        ASSERT_NO_THROW(encoded = answer.reply->encoded());
        // The raw body is searched as well as the decoded reply, so a command id repeated in any
        // field or message would be found.
        const std::string body(answer.reply->body.begin(), answer.reply->body.end());
        const LocalCoreResponse response = LocalCoreResponse::decode(answer.reply->body);
        EXPECT_EQ(response.id, idFor("Q"));
        if (row.error.empty()) {
            // An unknown command id of permitted length is an ordinary answer, not an error, and
            // repeats the id that was asked about.
            EXPECT_EQ(response.state, "not_found");
            EXPECT_EQ(response.commandID, row.commandID);
        } else {
            EXPECT_EQ(response.error, row.error);
            EXPECT_EQ(response.notDispatched, true);
            // A run of five letters is looked for so that a single c in ordinary words does not
            // count. The failure message is cut to 200 characters because the body could be very
            // large.
            EXPECT_EQ(body.find("ccccc"), std::string::npos) << body.substr(0, 200);
        }
    }
}

TEST(StandinHost, CommandIdsAreAppliedOnceAndPersisted) {
    StandinConnection connection;
    test_support::TempDir folder("pelko-standin-state");
    const auto path = folder.path() / "state.json";
    std::string first;
    {
        StandinHost host(options(), StandinStateFile(path));
        auto a = host.answer(
            frameOf(
                1,
                R"({"id":"A","op":"device.invite","command_id":"C1","permission":"view","expires_in":60})"),
            connection);
        // Same command id with another request id, permission and lifetime. The host must answer
        // from the receipt of C1 and ignore the new parameters, so no second invitation appears.
        auto b = host.answer(
            frameOf(
                1,
                R"({"id":"B","op":"device.invite","command_id":"C1","permission":"control","expires_in":9})"),
            connection);
        first = std::string(a.reply->body.begin(), a.reply->body.end());
        const std::string second(b.reply->body.begin(), b.reply->body.end());
        // The replies differ in the request id they repeat, so they are compared from the "ok"
        // member onwards. This relies on the id being written before it; if the member were
        // absent, substr would throw and the test would fail.
        EXPECT_EQ(first.substr(first.find(",\"ok\"")), second.substr(second.find(",\"ok\"")));
        EXPECT_EQ(host.state().invitations.size(), 1u);
    }
    // The first host has gone out of scope, so whatever this one knows about C1 comes from the
    // file.
    StandinHost again(options(), StandinStateFile(path));
    EXPECT_EQ(again.state().invitations.size(), 1u);
    auto receipt = again.answer(
        frameOf(1, R"({"id":"Q","op":"command.receipt","command_id":"C1"})"), connection);
    const LocalCoreResponse response = LocalCoreResponse::decode(receipt.reply->body);
    EXPECT_EQ(response.state, "dispatched");
    EXPECT_EQ(response.commandID, "C1");
    EXPECT_EQ(response.bytesWritten, 0u);
}

// Relay routes change only for a peer on this computer, even a proven owner's application;
// the refusal leaves no receipt, so the same command id still applies locally.
TEST(StandinHost, RelayRoutesChangeOnlyForLocalPeers) {
    StandinHost host(DaemonOptions::parse({"--state-dir", "/unused", "--store-key", "file",
                                           "--relay", "https://relay.invalid"}),
                     std::nullopt);
    // Both marks are set to show that they are separate: proof of being the owner's application
    // does not make up for a peer that is not on this computer. The other connection keeps its
    // defaults, which count as local.
    StandinConnection remote;
    remote.local = false;
    remote.ownerApp = true;
    StandinConnection local;
    auto errorOf = [&](StandinConnection& connection, const std::string& body) {
        const auto response =
            LocalCoreResponse::decode(host.answer(frameOf(1, body), connection).reply->body);
        // Checked for each refusal in this test: the client must be told that the command had no
        // effect, so that it can send it again.
        if (response.error) {
            EXPECT_EQ(response.notDispatched, true) << body;
        }
        return response.error.value_or("ok");
    };
    const std::string upgrade = R"({"op":"relay.enable_v2","id":"U","command_id":"R1"})";
    const std::string retire = R"({"op":"relay.retire_legacy","id":"T","command_id":"R2"})";
    EXPECT_EQ(errorOf(remote, upgrade), "LocalAdminRequired");
    EXPECT_EQ(errorOf(remote, retire), "LocalAdminRequired");
    EXPECT_FALSE(host.state().upgradedRelay);
    // If the refusal had been recorded under R1, the local request with the same command id below
    // would be answered with that refusal and not applied.
    EXPECT_TRUE(host.state().receipts.empty());
    // Reading the relay status is open to the remote peer; the restriction concerns changes.
    EXPECT_EQ(errorOf(remote, R"({"op":"relay.status","id":"S"})"), "ok");
    EXPECT_EQ(errorOf(local, upgrade), "ok");
    EXPECT_TRUE(host.state().upgradedRelay);
}

TEST(StandinHost, OwnerProofPolicyTakesAConfirmationValueOfTheRightForm) {
    StandinConnection connection;
    StandinHost host(ownerProofOptions(), std::nullopt);
    // Left without its closing brace so that each case can add an id and a confirmation value.
    const std::string invite = R"({"op":"device.invite","permission":"view","expires_in":60)";
    // The accepted form is 32 lower-case hexadecimal digits. B has the right length in upper case
    // and C is too short, and both are treated like A, which has no value. Listing devices needs
    // no proof.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {invite + R"(,"id":"A"})", "OwnerProofRequired"},
        {invite + R"(,"id":"B","owner_confirmation":"ABCDEF0123456789ABCDEF0123456789"})",
         "OwnerProofRequired"},
        {invite + R"(,"id":"C","owner_confirmation":"abc"})", "OwnerProofRequired"},
        {invite + R"(,"id":"D","owner_confirmation":"abcdef0123456789abcdef0123456789"})",
         std::nullopt},
        {R"({"op":"device.list","id":"E"})", std::nullopt},
    };
    for (const auto& [body, refusal] : cases) {
        SCOPED_TRACE(body);
        const auto response =
            LocalCoreResponse::decode(host.answer(frameOf(1, body), connection).reply->body);
        EXPECT_EQ(response.error, refusal);
    }
    // Only request D was accepted.
    EXPECT_EQ(host.state().invitations.size(), 1u);
}

// A confirmation value accepted at once is spent on its request: another request with it is
// refused, and only the same command again is answered, from its receipt.
TEST(StandinHost, AConfirmationValueIsUsedOnce) {
    StandinConnection connection;
    StandinHost host(ownerProofOptions(), std::nullopt);
    // Closes the JSON object, which is why the heads passed to send are left open.
    const std::string value = R"(,"owner_confirmation":"abcdef0123456789abcdef0123456789"})";
    auto send = [&](const std::string& head) {
        return LocalCoreResponse::decode(
            host.answer(frameOf(1, head + value), connection).reply->body);
    };
    const std::string invite = R"({"op":"device.invite","permission":"view","expires_in":60)";
    EXPECT_TRUE(send(invite + R"(,"id":"A")").succeeded);
    // There is no command_id here, so the repeated id A marks this as the same command. It
    // succeeds from the receipt, and the single invitation counted at the end shows that it was
    // not applied again.
    EXPECT_TRUE(send(invite + R"(,"id":"A")").succeeded);
    EXPECT_EQ(send(invite + R"(,"id":"B")").error, "OwnerConfirmationUsed");
    // Another operation under the id A: sharing the id of the first request is not enough to be
    // answered from its receipt, so the spent value is refused.
    EXPECT_EQ(send(R"({"op":"relay.enable_v2","id":"A")").error, "OwnerConfirmationUsed");
    EXPECT_EQ(host.state().invitations.size(), 1u);
}

// A held confirmation value is answered once it is confirmed, and never twice; a declined one
// is refused.
TEST(StandinHost, HeldConfirmationIsUsedOnceOrDeclined) {
    StandinConnection connection;
    StandinHost host(ownerProofOptions(), std::nullopt);
    // From here on a value of the right form is not accepted at once but waits for a decision.
    host.holdOwnerConfirmations(true);
    auto errorOf = [&](const std::string& body) {
        return LocalCoreResponse::decode(host.answer(frameOf(1, body), connection).reply->body)
            .error.value_or("ok");
    };
    // Each call below passes a new request id, so no answer comes from an earlier receipt and the
    // outcome depends on the value's own state.
    auto invite = [](const std::string& id, const std::string& value) {
        return R"({"op":"device.invite","permission":"view","expires_in":60,"id":")" + id +
               R"(","owner_confirmation":")" + value + R"("})";
    };
    auto wait = [](const std::string& value) {
        return R"({"op":"owner.confirmation.wait","id":"W","owner_confirmation":")" + value +
               R"("})";
    };
    const std::string a(32, 'a'), b(32, 'b');
    EXPECT_EQ(errorOf(invite("A1", a)), "OwnerConfirmationRequired");
    // A successful wait says that the value is known and still pending, not that it is confirmed:
    // the invitation that follows is still held.
    EXPECT_EQ(errorOf(wait(a)), "ok");
    EXPECT_EQ(errorOf(invite("A2", a)), "OwnerConfirmationRequired");
    host.confirmPendingConfirmations();
    // The first request after the confirmation spends the value, so A4 is refused although nothing
    // else changed.
    EXPECT_EQ(errorOf(invite("A3", a)), "ok");
    EXPECT_EQ(errorOf(invite("A4", a)), "OwnerConfirmationUsed");

    EXPECT_EQ(errorOf(invite("B1", b)), "OwnerConfirmationRequired");
    // The decline names the value itself and comes from the connection that is waiting, which has
    // not proven to be the owner's.
    EXPECT_EQ(errorOf(R"({"op":"owner.confirmation.decline","id":"D","owner_confirmation":")" + b +
                      R"("})"),
              "ok");
    EXPECT_EQ(errorOf(wait(b)), "OwnerConfirmationDeclined");
    EXPECT_EQ(errorOf(invite("B2", b)), "OwnerConfirmationDeclined");
    // A value the host was never given is reported as expired, not as declined or pending.
    EXPECT_EQ(errorOf(wait(std::string(32, 'c'))), "OwnerConfirmationExpired");
    EXPECT_EQ(host.state().invitations.size(), 1u);
}

// The owner decides on held requests by their id from a proven connection: the list reads with
// the engine's record, a confirmation needs the phrase, and every decision is taken once.
TEST(StandinHost, OwnerDecidesHeldConfirmationsByTheirID) {
    StandinConnection waiter;
    // The process id and name come back as the requester in the owner's list, which tells the
    // owner who is asking.
    waiter.peerPid = 4242;
    waiter.peerName = "setup";
    StandinConnection owner;
    owner.ownerApp = true;
    StandinHost host(ownerProofOptions(), std::nullopt);
    host.holdOwnerConfirmations(true);
    auto reply = [&](StandinConnection& connection, const std::string& body) {
        return LocalCoreResponse::decode(host.answer(frameOf(1, body), connection).reply->body);
    };
    auto errorOf = [&](StandinConnection& connection, const std::string& body) {
        return reply(connection, body).error.value_or("ok");
    };
    auto invite = [](const std::string& id, const std::string& value) {
        return R"({"op":"device.invite","permission":"control","expires_in":60,"id":")" + id +
               R"(","owner_confirmation":")" + value + R"("})";
    };
    // Decisions name the entry's id from the list, not the confirmation value. A decline passes an
    // empty phrase, as only a confirmation needs one.
    auto decide = [](const std::string& op, const std::string& id, const std::string& phrase) {
        return R"({"op":"owner.confirmation.)" + op + R"(","id":"X","confirmation_id":")" + id +
               R"(","confirm":")" + phrase + R"("})";
    };
    const std::string list = R"({"op":"owner.confirmation.list","id":"L"})";
    const std::string a(32, 'a'), b(32, 'b');
    EXPECT_EQ(errorOf(waiter, invite("A1", a)), "OwnerConfirmationRequired");
    EXPECT_EQ(errorOf(waiter, invite("B1", b)), "OwnerConfirmationRequired");

    EXPECT_EQ(errorOf(waiter, list), "OwnerProofRequired");
    auto listed = reply(owner, list).ownerConfirmations;
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_TRUE(CoreOwnerConfirmation::validList(listed, std::nullopt));
    // A copy, because listed is assigned again further down. The first entry is the request made
    // with value a, as the steps show: once it is confirmed, the invitation with a goes through.
    const CoreOwnerConfirmation first = (*listed)[0];
    EXPECT_TRUE(first.hasValidForm());
    EXPECT_NE(first.id, a) << "the owner never learns the waiting program's value";
    EXPECT_EQ(first.operation.named, CoreOwnerConfirmation::Named::inviteDevice);
    EXPECT_EQ(first.requester, (CoreOwnerConfirmation::Requester{4242, "setup"}));
    EXPECT_EQ(first.permission, CoreDevicePermission::control);
    EXPECT_GT(first.expiresIn, 0u);

    // The steps run in this order on one host and each relies on those before it. A wrong phrase
    // or an unknown id decides nothing, so the right phrase still works afterwards. The outcome
    // "decided" turns into "used" once the waiter has spent the confirmed value.
    const struct {
        const char* why;
        StandinConnection* from;
        std::string body;
        std::string outcome;
    } steps[] = {
        {"an unproven peer", &waiter, decide("confirm", first.id, first.phrase),
         "OwnerProofRequired"},
        {"another phrase", &owner, decide("confirm", first.id, "Confirm it"),
         "OwnerConfirmationMismatch"},
        {"an unknown id", &owner, decide("confirm", std::string(32, 'e'), first.phrase),
         "OwnerConfirmationExpired"},
        {"the phrase", &owner, decide("confirm", first.id, first.phrase), "ok"},
        {"confirmed twice", &owner, decide("confirm", first.id, first.phrase),
         "OwnerConfirmationDecided"},
        {"declined once confirmed", &owner, decide("decline", first.id, ""),
         "OwnerConfirmationDecided"},
        {"the waiter goes on", &waiter, invite("A2", a), "ok"},
        {"once used", &owner, decide("confirm", first.id, first.phrase), "OwnerConfirmationUsed"},
        {"the other declined", &owner, decide("decline", (*listed)[1].id, ""), "ok"},
        {"its waiter refused", &waiter, invite("B2", b), "OwnerConfirmationDeclined"},
        {"confirmed once declined", &owner, decide("confirm", (*listed)[1].id, (*listed)[1].phrase),
         "OwnerConfirmationDecided"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(errorOf(*step.from, step.body), step.outcome) << step.why;
    EXPECT_EQ(host.state().invitations.size(), 1u);
    // One request was confirmed and used, the other declined, so nothing is waiting and the list
    // is empty.
    EXPECT_TRUE(reply(owner, list).ownerConfirmations->empty());

    // Seventeen waiting: the list names the sixteen oldest, as a paired device takes them.
    for (int i = 0; i < 17; ++i) {
        // 32 hexadecimal digits and the terminator. For i = 0 the value is 31 zeros and a 1, which
        // has the form of a confirmation value and differs for each i.
        char value[33];
        std::snprintf(value, sizeof value, "%032x", i + 1);
        errorOf(waiter, invite("C" + std::to_string(i), value));
    }
    listed = reply(owner, list).ownerConfirmations;
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 16u);
    EXPECT_TRUE(CoreOwnerConfirmation::validList(listed, std::nullopt));
}

// An invitation names the computer to a device, which reads that name as a display name.
TEST(StandinHost, InvitationNamesAreBoundAsDisplayNames) {
    StandinConnection connection;
    StandinHost host(options(), std::nullopt);
    // Names of 64 characters pass and 65 do not. The name of two million characters must fail as a
    // name, not as an oversized request. "two\\nlines" puts a backslash and an n into the JSON,
    // which the host reads as a line break. "This computer" is refused although it is short and
    // printable.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(64, 'n'), "ok"},
        {"Studio Mac", "ok"},
        {std::string(65, 'n'), "InvalidComputerName"},
        {std::string(2'000'000, 'n'), "InvalidComputerName"},
        {"two\\nlines", "InvalidComputerName"},
        {"This computer", "InvalidComputerName"},
        {"", "InvalidComputerName"},
    };
    std::size_t accepted = 0;
    for (const auto& [name, outcome] : cases) {
        SCOPED_TRACE(name.substr(0, 80));
        // All requests share the id I, so each gets a random command id; with a fixed one, later
        // cases would be answered from the first receipt.
        const std::string body = R"({"op":"device.invite","id":"I","command_id":")" +
                                 Uuid::random().string() +
                                 R"(","permission":"view","expires_in":60,"name":")" + name + "\"}";
        const auto response =
            LocalCoreResponse::decode(host.answer(frameOf(1, body), connection).reply->body);
        EXPECT_EQ(response.error.value_or("ok"), outcome);
        accepted += outcome == "ok";
    }
    // An assertion that stops the test, because front() on an empty list is undefined. Two names
    // are accepted, and the count of receipts below shows that refused names leave none.
    ASSERT_EQ(host.state().invitations.size(), accepted);
    EXPECT_EQ(host.state().invitations.front().name, std::string(64, 'n'));
    EXPECT_EQ(host.state().receipts.size(), accepted);
}

// A change that would make the state file larger than it may be read back is refused before it
// is written, and the host goes on with the state it had.
TEST(StandinHost, AStateThatWouldOutgrowItsFileIsRefusedAndLeftAsItWas) {
    StandinConnection connection;
    test_support::TempDir folder("pelko-standin-state");
    const auto path = folder.path() / "state.json";
    const StandinStateFile file(path);
    // Filled with what the host never drops to make room: a name.
    StandinState full = StandinState::fresh();
    // The file is saved once with an empty name to measure everything else. If that took 300
    // bytes, a name of kLongestFile - 400 letters would bring the file to kLongestFile - 100, one
    // byte for each letter.
    full.hostName.clear();
    file.save(full);
    // A hundred bytes below the limit: less than any invitation adds.
    full.hostName =
        std::string(StandinStateFile::kLongestFile - std::filesystem::file_size(path) - 100, 'x');
    file.save(full);
    // Confirms the arithmetic before the host is started; with more room left, the invitation
    // might fit and the test would prove nothing.
    ASSERT_EQ(std::filesystem::file_size(path), StandinStateFile::kLongestFile - 100);
    const std::string before = textOf(path);

    StandinHost host(options(), file);
    const std::string invite =
        R"({"op":"device.invite","id":"I","command_id":"C1","permission":"view","expires_in":60})";
    const auto refused =
        LocalCoreResponse::decode(host.answer(frameOf(1, invite), connection).reply->body);
    EXPECT_EQ(refused.error, "StorageFull");
    EXPECT_EQ(refused.notDispatched, true);
    EXPECT_TRUE(host.state().invitations.empty());
    EXPECT_TRUE(host.state().receipts.empty());
    // The comparison covers the whole contents, so a file written and then put back in another
    // form would also fail.
    EXPECT_EQ(textOf(path), before);
    // The same command id is still unapplied, and the file still starts a host.
    const auto receipt = LocalCoreResponse::decode(
        host.answer(frameOf(1, R"({"op":"command.receipt","id":"Q","command_id":"C1"})"),
                    connection)
            .reply->body);
    EXPECT_EQ(receipt.state, "not_found");
    EXPECT_EQ(StandinHost(options(), file).state().hostName, full.hostName);
}

// A state at its limit still takes a command: the oldest receipts and the closed invitations
// make room for it, so a revocation is never refused for size.
TEST(StandinHost, AStateAtItsLimitMakesRoomFromWhatItNeedNotKeep) {
    StandinConnection connection;
    test_support::TempDir folder("pelko-standin-state");
    const StandinStateFile file(folder.path() / "state.json");
    StandinState full = StandinState::fresh();
    StandinInvitation open;
    open.id = std::string(32, 'a');
    // Far in the future, so the invitation is still open when the host reads the file and does not
    // count among the closed ones that may be dropped.
    open.expiresAt = 4'000'000'000;
    open.psk = Bytes(32, 1);
    full.invitations = {open};
    // An empty receipt saved first to measure the file, then padded to 100 bytes below the limit.
    // Unlike the host name in the test before, a receipt may be dropped.
    full.receipts["filler"] = {{"pad", ""}};
    file.save(full);
    full.receipts["filler"] = {
        {"pad",
         std::string(StandinStateFile::kLongestFile - std::filesystem::file_size(file.path()) - 100,
                     'x')}};
    file.save(full);

    StandinHost host(options(), file);
    const auto revoked = LocalCoreResponse::decode(
        host.answer(
                frameOf(1,
                        R"({"op":"device.invite.revoke","id":"V","command_id":"V","invite_id":")" +
                            open.id + R"("})"),
                connection)
            .reply->body);
    EXPECT_TRUE(revoked.succeeded) << revoked.error.value_or("");
    // The receipt of the revocation does not fit in the remaining 100 bytes, so the filler has to
    // go, and the new receipt V must not be dropped along with it.
    EXPECT_EQ(host.state().receipts.count("filler"), 0u);
    EXPECT_EQ(host.state().receipts.count("V"), 1u);
    EXPECT_LT(std::filesystem::file_size(file.path()), StandinStateFile::kLongestFile / 2);
}

// Expired invitations are dropped (once they are a good part of the list) and receipts are kept
// for a week; within it a repeated command is answered from its receipt as it was.
TEST(StandinHost, ExpiredInvitationsAndOldReceiptsAreDropped) {
    StandinConnection connection;
    test_support::TempDir folder("pelko-standin-state");
    const StandinStateFile file(folder.path() / "state.json");
    std::int64_t clock = 1'800'000'000;
    // The clock is captured by reference, so adding to the variable moves the host's time without
    // waiting.
    StandinHost host(options(), file, [&] { return clock; });
    auto send = [&](const std::string& body) {
        // Gives the reply as text, so that a repeated command can be compared with its first reply
        // in full, not just in the decoded fields.
        const Bytes reply = host.answer(frameOf(1, body), connection).reply->body;
        return std::string(reply.begin(), reply.end());
    };
    auto invite = [&](const std::string& id, int lifetime) {
        return send(R"({"op":"device.invite","id":")" + id + R"(","command_id":")" + id +
                    R"(","permission":"view","expires_in":)" + std::to_string(lifetime) + "}");
    };
    const std::string first = invite("A", 60);
    ASSERT_TRUE(LocalCoreResponse::decode(asBytes(first)).succeeded) << first;
    invite("B", 60);
    invite("C", 65'535);
    clock += 30;
    // Repeated within the window: the same reply, nothing new stored.
    EXPECT_EQ(invite("A", 60), first);
    // The time kept with a receipt is for the host's own use and must not appear in the reply.
    EXPECT_EQ(first.find("recorded_at"), std::string::npos);
    EXPECT_EQ(host.state().invitations.size(), 3u);

    // Now 61 seconds after the start: A and B, with 60 seconds each, have expired. Adding D clears
    // them out and leaves C and D.
    clock += 31;
    invite("D", 65'535);
    EXPECT_EQ(host.state().invitations.size(), 2u);
    EXPECT_EQ(StandinHost(options(), file).state().invitations.size(), 2u);

    // Exactly seven days after D was recorded, and a little more for A, B and C. The receipt of D
    // is gone as well, so an age of a full week already counts as too old; E alone remains.
    clock += 7 * 24 * 3600;
    invite("E", 60);
    EXPECT_EQ(host.state().receipts.size(), 1u);
    EXPECT_EQ(host.state().receipts.count("E"), 1u);
    // With its receipt dropped, the command id A is unknown again, and a request that used it
    // would be applied as new.
    EXPECT_NE(send(R"({"op":"command.receipt","id":"Q","command_id":"A"})").find("not_found"),
              std::string::npos);
}

// A listing too large for any frame is refused in words the client shows, not dropped with the
// connection.
TEST(StandinHost, AnAnswerPastTheFrameLimitIsRefused) {
    StandinConnection connection;
    StandinHost host(options(), std::nullopt);
    // Uses the answer that takes a request directly, which skips building and decoding 20,000
    // frames. The ids differ so that each request adds an invitation, and a lifetime of 600
    // seconds keeps them listed while the loop runs.
    for (int i = 0; i < 20'000; ++i) {
        StandinRequest request;
        request.op = "device.invite";
        request.id = "I" + std::to_string(i);
        request.body = {{"permission", "view"}, {"expires_in", 600}};
        ASSERT_TRUE(LocalCoreResponse::decode(host.answer(request, connection).body).succeeded);
    }
    // The listing goes through a frame, since the limit under test is that of the encoded reply.
    const auto answer = host.answer(frameOf(1, R"({"op":"device.list","id":"L"})"), connection);
    ASSERT_TRUE(answer.reply);
    EXPECT_NO_THROW(answer.reply->encoded());
    const auto response = LocalCoreResponse::decode(answer.reply->body);
    EXPECT_EQ(response.error, "ResponseTooLarge");
    EXPECT_EQ(response.notDispatched, true);
}

TEST(StandinHost, StateFileThatIsNotOursIsNeverReplaced) {
    test_support::TempDir folder("pelko-standin-state");
    const auto path = folder.path() / "state.json";
    const std::vector<std::pair<std::string, mode_t>> cases = {
        {"not json", 0600},
        {R"({"format":1})", 0600},
        {"{}", 0644},
    };
    for (const auto& [contents, mode] : cases) {
        SCOPED_TRACE(contents);
        // Each case starts with a new file, so neither contents nor permissions carry over from
        // the one before.
        std::filesystem::remove(path);
        // The temporary stream is closed at the end of this statement, so the contents are on file
        // before the permissions change and the host opens it.
        std::ofstream(path) << contents;
        std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
        // Starting the host has to fail here; going on with a fresh state would mean that the next
        // save overwrites a file the host did not write.
        EXPECT_ANY_THROW(StandinHost(options(), StandinStateFile(path)));
        std::ifstream kept(path);
        std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, contents);
    }
}

TEST(StandinHooks, ExistOnlyWhenTheVariableNamesAFolder) {
    ::unsetenv(StandinHooks::kVariable);
    EXPECT_FALSE(StandinHooks::fromEnvironment());
    ::setenv(StandinHooks::kVariable, "", 1);
    EXPECT_FALSE(StandinHooks::fromEnvironment());
    ::setenv(StandinHooks::kVariable, "/some/folder", 1);
    // The environment belongs to the whole process, so the variable is removed again before the
    // test ends and later tests do not see it.
    auto hooks = StandinHooks::fromEnvironment();
    ASSERT_TRUE(hooks);
    EXPECT_EQ(hooks->folder(), "/some/folder");
    ::unsetenv(StandinHooks::kVariable);
    // A host built without hooks has none of its own accord.
    EXPECT_FALSE(StandinHost(options(), std::nullopt).hasHooks());
}

} // namespace
} // namespace pelko::standin
