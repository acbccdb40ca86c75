// The remote client channel against a host double.
#include "native/src/remote_client_internal.h"
#include "native/tests/remote_client_support.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <pelko/relay_frame.h>
#include <pelko/remote_client.h>

using namespace pelko::test_support;

namespace {

// Pins the block's size and the fields a caller in another language could depend on, then shows
// that the block is tied to its address.
TEST(RemoteClientLayout, SizeMagicAndSelfPointer) {
    EXPECT_EQ(pelko_remote_client_size(), 936u);
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    ASSERT_EQ(client->setup(make_config({}, host)), PELKO_OK);
    // Read as an integer in the machine's own byte order, so the letters run from the most
    // significant byte down. On a little-endian machine the block's first byte in memory is
    // therefore '1'.
    std::uint64_t magic = 0;
    std::memcpy(&magic, client->block, 8);
    EXPECT_EQ(magic, 0x70656c6b6f524331ull); // "pelkoRC1"
    std::uint64_t self = 0;
    std::memcpy(&self, client->block + 8, 8);
    EXPECT_EQ(self, reinterpret_cast<std::uintptr_t>(client->block));
    EXPECT_EQ(client->state().assembly.buffer, client->assembly.data());
    EXPECT_EQ(client->state().prefix_length, 32u);
    EXPECT_EQ(client->state().payload_length, 48u);

    // A block copied to another address is refused by every entry.
    auto copy = std::make_unique<Client>();
    // The copy carries a correct magic but still names the old block at offset 8, so only the
    // comparison of addresses can refuse it.
    std::memcpy(copy->block, client->block, 936);
    Bytes out(1024);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_remote_client_hello(copy->block, out.data(), 1024, &n), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_remote_client_take_envelope(copy->block), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_remote_client_take_envelope(nullptr), PELKO_BAD_ARGUMENT);
}

TEST(RemoteClientLayout, SetupRecordIsReadAtItsOffsets) {
    // The same channel described once through the struct and once as 200 raw bytes.
    HostDouble host = host_for({.relay = true, .invitation = true, .pinned = true});
    pelko_remote_config c = make_config({.relay = true, .invitation = true, .pinned = true}, host);
    // Offset 4 and the last four bytes, 196 to 199, stay zero.
    std::uint8_t raw[200] = {};
    std::uint32_t version = 1;
    std::memcpy(raw + 0, &version, 4);
    // Byte 5 is the mode with both the relay and the invitation bit set, byte 6 must be one, and
    // byte 7 says that a pre-shared key is present.
    raw[5] = 3;
    raw[6] = 1;
    raw[7] = 1;
    std::memcpy(raw + 8, c.device_private_key, 32);
    std::memcpy(raw + 40, c.host_public_key, 32);
    std::memcpy(raw + 72, c.invitation_secret, 32);
    // The callback and its context are copied as raw 8-byte pointers, so this layout assumes a
    // 64-bit platform.
    std::memcpy(raw + 104, &c.entropy, 8);
    std::memcpy(raw + 112, &c.entropy_context, 8);
    std::memcpy(raw + 120, c.host_id, 16);
    std::memcpy(raw + 136, c.session_id, 8);
    std::memcpy(raw + 144, c.invitation_id, 16);
    std::memcpy(raw + 160, c.generation_id, 16);
    std::uint32_t serial = 3;
    std::memcpy(raw + 176, &serial, 4);
    std::memcpy(raw + 180, c.route, 16);
    pelko_remote_config from_raw;
    std::memcpy(&from_raw, raw, 200);
    auto a = std::make_unique<Client>();
    auto b = std::make_unique<Client>();
    ASSERT_EQ(a->setup(c), PELKO_OK);
    ASSERT_EQ(b->setup(from_raw), PELKO_OK);
    // Both clients draw the same fixed entropy, so a difference between the two records can only
    // come from how the config was read.
    EXPECT_EQ(a->hello(), b->hello());
}

struct CarrierCase {
    const char* name;
    Options options;
    // The exact size of the client's first record, which depends on pinning and not on the carrier
    // or the invitation.
    std::size_t hello_length;
};

class RemoteClientCarriers : public testing::TestWithParam<CarrierCase> {};

// Runs one whole conversation per carrier and option set: handshake, a one-record request to the
// host, and a three-record answer back.
TEST_P(RemoteClientCarriers, HandshakeAndEnvelopesBothWays) {
    const auto& tc = GetParam();
    HostDouble host = host_for(tc.options);
    auto client = std::make_unique<Client>();
    ASSERT_EQ(client->setup(make_config(tc.options, host)), PELKO_OK);
    Bytes hello = client->hello();
    ASSERT_EQ(hello.size(), tc.hello_length);
    if (tc.options.relay) {
        // On the relay the record is a relay frame and starts with the frame's format byte; the
        // direct carrier starts with four letters instead.
        EXPECT_EQ(hello[0], 0x01);
    } else {
        EXPECT_EQ(Bytes(hello.begin(), hello.begin() + 4), (Bytes{'P', 'L', 'K', 'D'}));
    }
    EXPECT_EQ(client->channel_state(), 1);
    Bytes value;
    ASSERT_EQ(client->finish(host.accept(hello), &value), PELKO_OK);
    // Only the relay carrier delivers a value with the finish. A direct channel must report none,
    // which the helper turns into empty bytes.
    EXPECT_EQ(value, tc.options.relay ? host.relay_value : Bytes{});

    Bytes request = make_envelope(500, 1);
    auto records = client->seal(request);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(host.open_envelope(records), request);

    // A record carries at most 131,072 envelope bytes, so 300,000 splits into 131,072, 131,072 and
    // 37,856.
    Bytes answer = make_envelope(300000, 2, 5);
    auto incoming = host.seal_envelope(answer);
    ASSERT_EQ(incoming.size(), 3u);
    // Kept outside the loop because only the third record completes the envelope; the results for
    // the first two hold none.
    Client::Received last{};
    const auto zero = [](const Bytes& b, std::size_t n) {
        return std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n),
                           [](std::uint8_t v) { return v == 0; });
    };
    for (const auto& r : incoming) {
        last = client->receive(r);
        ASSERT_EQ(last.status, PELKO_OK);
        // The chunk opened into the scratch is cleared before the call returns.
        EXPECT_TRUE(zero(client->scratch, client->scratch.size()));
    }
    EXPECT_EQ(last.envelope, answer);
    // So is the envelope the assembly held, once taken.
    EXPECT_TRUE(zero(client->assembly, answer.size()));
}

// Pinning adds 80 bytes to the first record, 193 to 273, while an invitation leaves the length as
// it was. GoogleTest builds test names from these strings, so they must stay unique and free of
// spaces and dashes.
INSTANTIATE_TEST_SUITE_P(
    All, RemoteClientCarriers,
    testing::Values(CarrierCase{"relay", {.relay = true}, 193},
                    CarrierCase{"direct", {.relay = false}, 193},
                    CarrierCase{"relay_pinned", {.relay = true, .pinned = true}, 273},
                    CarrierCase{"direct_pinned", {.relay = false, .pinned = true}, 273},
                    CarrierCase{"relay_invitation", {.relay = true, .invitation = true}, 193},
                    CarrierCase{"direct_invitation_pinned",
                                {.relay = false, .invitation = true, .pinned = true},
                                273}),
    [](const auto& info) { return std::string(info.param.name); });

// A call made too early or twice is the caller's mistake and must not cost the channel, unlike a
// bad reply from the host. The final finish with the first hello shows that none of the refusals
// disturbed the handshake.
TEST(RemoteClientHandshake, OutOfTurnCallsAreRefusedWithoutClosing) {
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    ASSERT_EQ(client->setup(make_config({}, host)), PELKO_OK);
    client->seal(make_envelope(40), PELKO_REFUSED_STATE);
    // The 65 bytes are no real reply, but before the hello the state is checked first, so the
    // status speaks of the state and not of the bytes.
    EXPECT_EQ(client->finish(Bytes(65, 1)), PELKO_REFUSED_STATE);
    Bytes hello = client->hello();
    client->hello(PELKO_REFUSED_STATE);
    EXPECT_EQ(client->channel_state(), 1);
    client->seal(make_envelope(40), PELKO_REFUSED_STATE);
    EXPECT_EQ(client->finish(host.accept(hello)), PELKO_OK);
}

// Each case spoils the reply in one way, either by having the host double misbehave or by editing
// the bytes it produced. In every case the finish must fail and leave the channel closed, with no
// second try.
TEST(RemoteClientHandshake, BadRepliesCloseTheChannel) {
    struct Case {
        const char* name;
        void (*misbehave)(HostDouble&);
        Bytes (*edit)(Bytes);
        pelko_status expect;
    } cases[] = {
        {"echo differs", [](HostDouble& h) { h.corrupt_echo = true; }, [](Bytes b) { return b; },
         PELKO_AUTHENTICATION_FAILED},
        {"relay value missing", [](HostDouble& h) { h.omit_relay_value = true; },
         [](Bytes b) { return b; }, PELKO_AUTHENTICATION_FAILED},
        {"other session", [](HostDouble&) {},
         [](Bytes b) {
             // Byte 1 belongs to the session id in the frame header. The same change on an open
             // channel gives PELKO_WRONG_TARGET and leaves it open, but during the handshake it is
             // fatal.
             b[1] ^= 1;
             return b;
         },
         PELKO_AUTHENTICATION_FAILED},
        {"data frame instead of handshake", [](HostDouble&) {},
         [](Bytes b) {
             // Bytes 9 to 16 mark what sort of frame this is, so clearing the first of them turns
             // the handshake reply into a data frame.
             b[9] = 0;
             return b;
         },
         PELKO_AUTHENTICATION_FAILED},
        {"not a frame", [](HostDouble&) {},
         [](Bytes b) { return Bytes(b.begin(), b.begin() + 20); }, PELKO_MALFORMED},
        {"damaged message", [](HostDouble&) {},
         [](Bytes b) {
             b[b.size() - 1] ^= 1;
             return b;
         },
         PELKO_AUTHENTICATION_FAILED},
    };
    for (const auto& tc : cases) {
        // A failed finish closes the channel for good, so each case needs a new host and a new
        // client.
        HostDouble host = host_for({});
        tc.misbehave(host);
        auto client = std::make_unique<Client>();
        ASSERT_EQ(client->setup(make_config({}, host)), PELKO_OK);
        Bytes reply = tc.edit(host.accept(client->hello()));
        EXPECT_EQ(client->finish(reply), tc.expect) << tc.name;
        EXPECT_EQ(client->channel_state(), 3) << tc.name;
        client->seal(make_envelope(40), PELKO_REFUSED_STATE);
    }
}

// Each case changes a config that would otherwise be accepted, so the status can be traced to that
// one change. Setup runs over a channel that is already open, which also checks that a refusal
// wipes the old keys.
TEST(RemoteClientSetup, Refusals) {
    struct Case {
        const char* name;
        void (*edit)(pelko_remote_config&);
        pelko_status expect;
    } cases[] = {
        {"interface version 2", [](pelko_remote_config& c) { c.interface_version = 2; },
         PELKO_BAD_ARGUMENT},
        {"byte 4 set", [](pelko_remote_config& c) { c.reserved0 = 1; }, PELKO_BAD_ARGUMENT},
        {"mode 4", [](pelko_remote_config& c) { c.mode = 4; }, PELKO_BAD_ARGUMENT},
        {"byte 6 not one", [](pelko_remote_config& c) { c.one = 0; }, PELKO_BAD_ARGUMENT},
        {"psk flag without invitation",
         [](pelko_remote_config& c) { c.pre_shared_key_present = 1; }, PELKO_BAD_ARGUMENT},
        {"generation id without serial", [](pelko_remote_config& c) { c.generation_id[0] = 1; },
         PELKO_BAD_ARGUMENT},
        {"serial without generation id", [](pelko_remote_config& c) { c.generation_serial = 1; },
         PELKO_BAD_ARGUMENT},
        {"relay mode without route", [](pelko_remote_config& c) { std::memset(c.route, 0, 16); },
         PELKO_BAD_ARGUMENT},
        {"route on the direct carrier", [](pelko_remote_config& c) { c.mode = 0; },
         PELKO_BAD_ARGUMENT},
        {"no entropy callback", [](pelko_remote_config& c) { c.entropy = nullptr; },
         PELKO_BAD_ARGUMENT},
        {"entropy fails", [](pelko_remote_config& c) { c.entropy = failing_entropy; },
         PELKO_ENTROPY_FAILURE},
        {"entropy gives zeros",
         [](pelko_remote_config& c) {
             // Static because setup calls the entropy callback after this lambda has returned,
             // when a local object would be gone.
             static const Bytes zeros(32, 0);
             c.entropy_context = const_cast<Bytes*>(&zeros);
         },
         PELKO_ENTROPY_FAILURE},
        {"zero session id", [](pelko_remote_config& c) { std::memset(c.session_id, 0, 8); },
         PELKO_MALFORMED},
        {"zero host id", [](pelko_remote_config& c) { std::memset(c.host_id, 0, 16); },
         PELKO_MALFORMED},
        {"secret without invitation", [](pelko_remote_config& c) { c.invitation_secret[0] = 1; },
         PELKO_MALFORMED},
        {"invitation id without invitation", [](pelko_remote_config& c) { c.invitation_id[0] = 1; },
         PELKO_MALFORMED},
        {"invitation without its id",
         [](pelko_remote_config& c) {
             c.mode |= PELKO_REMOTE_MODE_INVITATION;
             // The flag and a nonzero secret are supplied, so the missing id is the only thing
             // left to refuse.
             c.pre_shared_key_present = 1;
             c.invitation_secret[0] = 1;
         },
         PELKO_MALFORMED},
        {"pinned with a zero host key",
         [](pelko_remote_config& c) {
             // Id and serial are set together, because one without the other is refused earlier
             // with PELKO_BAD_ARGUMENT and the zero host key would never be reached.
             c.generation_id[0] = 1;
             c.generation_serial = 1;
             std::memset(c.host_public_key, 0, 32);
         },
         PELKO_MALFORMED},
    };
    // A refused setup over a live channel leaves none of its keys: everything after the header
    // is zero and the block is no longer live.
    const auto expect_wiped = [](Client& client, const char* name) {
        // The first 16 bytes, the magic and the block's own address, are left out of the check:
        // 936 - 16 = 920.
        EXPECT_EQ(Bytes(client.block + 16, client.block + 936), Bytes(920, 0)) << name;
        client.hello(PELKO_REFUSED_STATE);
    };
    for (const auto& tc : cases) {
        HostDouble host = host_for({});
        pelko_remote_config c = make_config({}, host);
        tc.edit(c);
        auto client = std::make_unique<Client>();
        connect(*client, host, {});
        EXPECT_EQ(client->setup(c), tc.expect) << tc.name;
        expect_wiped(*client, tc.name);
    }
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    connect(*client, host, {});
    pelko_remote_config c = make_config({}, host);
    // 31 is one byte less than an envelope header, the least the assembly buffer must hold.
    EXPECT_EQ(client->setup(c, 31), PELKO_OUTPUT_TOO_SMALL);
    expect_wiped(*client, "assembly buffer too small");
    // One byte less than the block's size. The next call gives the right size but an address off
    // by four, which breaks the 8-byte alignment.
    EXPECT_EQ(pelko_remote_client_setup(client->block, 935, &c, client->assembly.data(), 4096),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_remote_client_setup(client->block + 4, 936, &c, client->assembly.data(), 4096),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_remote_client_setup(client->block, 936, nullptr, client->assembly.data(), 4096),
              PELKO_BAD_ARGUMENT);
}

// Tests both sides of the chunk limit and a long envelope: 131,072 bytes fit one record, one more
// byte needs a second record, and 2,101,280 bytes need 16 full chunks and one of 4,128.
TEST(RemoteClientSeal, ChunkBoundaries) {
    struct Row {
        std::size_t total, records, last_slice;
    } rows[] = {{131072, 1, 131072}, {131073, 2, 1}, {2101280, 17, 2101280 - 16 * 131072}};
    for (const auto& row : rows) {
        HostDouble host = host_for({});
        auto client = std::make_unique<Client>();
        connect(*client, host, {});
        Bytes envelope = make_envelope(row.total);
        auto records = client->seal(envelope);
        ASSERT_EQ(records.size(), row.records) << row.total;
        for (const auto& r : records)
            EXPECT_LE(r.size(), 262144u);
        Bytes last = host.open_plain(records.back());
        // Before its slice each chunk has 21 bytes of its own: one for the kind, 16 copied from
        // the envelope header and four for the chunk numbering. For 131,073 bytes the last chunk
        // opens to 22.
        EXPECT_EQ(last.size(), 21 + row.last_slice) << row.total;
        // Reopen all of them on a fresh pair to check the whole envelope.
        HostDouble host2 = host_for({});
        auto client2 = std::make_unique<Client>();
        connect(*client2, host2, {});
        EXPECT_EQ(host2.open_envelope(client2->seal(envelope)), envelope) << row.total;
    }
}

TEST(RemoteClientSeal, BadEnvelopeAndChunkIndex) {
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    connect(*client, host, {});
    Bytes envelope = make_envelope(100);
    Bytes out(PELKO_REMOTE_RECORD_MAX);
    ptrdiff_t n = 0;
    // An envelope of 100 bytes has one chunk, so index 0 is the only one. Asking for index 1
    // closes the channel, which is why the checks below use a new pair.
    EXPECT_EQ(pelko_remote_client_seal(client->block, envelope.data(), 100, 1, out.data(),
                                       static_cast<ptrdiff_t>(out.size()), &n),
              PELKO_MALFORMED);
    EXPECT_EQ(client->channel_state(), 3);

    HostDouble host2 = host_for({});
    auto client2 = std::make_unique<Client>();
    connect(*client2, host2, {});
    // The output would cover bytes 10 to 59 of the envelope being read.
    EXPECT_EQ(pelko_remote_client_seal(client2->block, envelope.data(), 100, 0,
                                       envelope.data() + 10, 50, &n),
              PELKO_BAD_ARGUMENT);
    // One byte short of the 32-byte envelope header.
    EXPECT_EQ(pelko_remote_client_seal(client2->block, envelope.data(), 31, 0, out.data(),
                                       static_cast<ptrdiff_t>(out.size()), &n),
              PELKO_OUTPUT_TOO_SMALL);
}

// The record opens correctly, so this is a breach by the host itself and not by an injected
// record. That is why it closes the channel.
TEST(RemoteClientReceive, ChunkOutOfOrderClosesAndLaterRecordsAreRefused) {
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    connect(*client, host, {});
    // 200,000 bytes make two chunks, of 131,072 and 68,928.
    auto records = host.seal_envelope(make_envelope(200000));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(client->receive(records[1]).status, PELKO_MALFORMED);
    EXPECT_EQ(client->channel_state(), 3);
    // Even the record that should have come first is refused now: a closed channel does not start
    // over.
    EXPECT_EQ(client->receive(records[0]).status, PELKO_REFUSED_STATE);
}

// Builds chunks by hand and has the host seal them, so that they open correctly and only the chunk
// rules can refuse them. A chunk is the kind, 16 bytes from offset 16 of the envelope header, four
// bytes of numbering and the slice.
TEST(RemoteClientReceive, ChunkRuleBreaches) {
    struct Case {
        const char* name;
        Bytes (*chunk)();
        pelko_status expect;
    } cases[] = {
        {"shorter than 22 bytes", [] { return Bytes(21, 0x01); }, PELKO_MALFORMED},
        {"first chunk shorter than 53 bytes",
         [] {
             // A 32-byte envelope is a header alone. With only 31 of its bytes the chunk is 1 + 16
             // + 4 + 31 = 52 long, one short of the 53 that a first chunk needs for a whole
             // header.
             Bytes env = make_envelope(32);
             Bytes c{env[7]};
             c.insert(c.end(), env.begin() + 16, env.end());
             c.insert(c.end(), {0, 0, 0, 1});
             c.insert(c.end(), env.begin(), env.begin() + 31);
             return c;
         },
         PELKO_OUTPUT_TOO_SMALL},
        {"wrong chunk count",
         [] {
             Bytes env = make_envelope(40);
             Bytes c{env[7]};
             // In a 40-byte envelope the end less 8 is offset 32, so this copies bytes 16 to 31 as
             // the other cases do.
             c.insert(c.end(), env.begin() + 16, env.end() - 8);
             // The last byte is the number of chunks. It claims two, while the header's 40 bytes
             // need only one.
             c.insert(c.end(), {0, 0, 0, 2});
             c.insert(c.end(), env.begin(), env.end());
             return c;
         },
         PELKO_MALFORMED},
        {"kind differs from the header",
         [] {
             Bytes env = make_envelope(40);
             // The chunk's kind must equal byte 7 of the envelope header it carries; here it is
             // one higher.
             Bytes c{static_cast<std::uint8_t>(env[7] + 1)};
             c.insert(c.end(), env.begin() + 16, env.begin() + 32);
             c.insert(c.end(), {0, 0, 0, 1});
             c.insert(c.end(), env.begin(), env.end());
             return c;
         },
         PELKO_MALFORMED},
        {"bad embedded header",
         [] {
             Bytes env = make_envelope(40);
             // Changed before the chunk is built, so the chunk's own fields still agree with the
             // header and only the header's byte 4 is wrong.
             env[4] = 2;
             Bytes c{env[7]};
             c.insert(c.end(), env.begin() + 16, env.begin() + 32);
             c.insert(c.end(), {0, 0, 0, 1});
             c.insert(c.end(), env.begin(), env.end());
             return c;
         },
         PELKO_MALFORMED},
    };
    for (const auto& tc : cases) {
        // The direct carrier has no control records, so these bytes go straight to the chunk
        // rules.
        HostDouble host = host_for({.relay = false});
        auto client = std::make_unique<Client>();
        connect(*client, host, {.relay = false});
        EXPECT_EQ(client->receive(host.seal_plain(tc.chunk())).status, tc.expect) << tc.name;
        EXPECT_EQ(client->channel_state(), 3) << tc.name;
    }
}

// Control records are nine bytes of plaintext, a code and an eight-byte value with the most
// significant byte first. They travel sealed like data, and the client's answers come back as
// sealed records for the caller to send.
TEST(RemoteClientReceive, RelayControlRecords) {
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    connect(*client, host, {});
    // A ping is answered with the same value and produces no envelope.
    auto ping = client->receive(host.control(0xF1, 0x1122334455667788ull));
    ASSERT_EQ(ping.status, PELKO_OK);
    EXPECT_TRUE(ping.envelope.empty());
    EXPECT_EQ(ping.flow, PELKO_REMOTE_FLOW_REPLY);
    EXPECT_EQ(to_hex(host.open_plain(ping.reply)), "f21122334455667788");
    // Every fourth data record is acknowledged with the count.
    for (int i = 1; i <= 8; ++i) {
        auto r = client->receive(host.seal_envelope(make_envelope(40))[0]);
        ASSERT_EQ(r.status, PELKO_OK);
        EXPECT_EQ(r.envelope.size(), 40u);
        if (i % 4 == 0) {
            EXPECT_EQ(r.flow, PELKO_REMOTE_FLOW_REPLY);
            EXPECT_EQ(to_hex(host.open_plain(r.reply)),
                      i == 4 ? "f40000000000000004" : "f40000000000000008");
        } else {
            // Between acknowledgements there is nothing to send, and the empty reply must agree
            // with the flow.
            EXPECT_EQ(r.flow, PELKO_REMOTE_FLOW_NONE);
            EXPECT_TRUE(r.reply.empty());
        }
    }
}

// An ending can be orderly or a breach. Busy and the close notice return PELKO_OK and are told
// apart only by the flow, so a caller that looks at the status alone would miss that the channel
// is closed.
TEST(RemoteClientReceive, RelayControlRecordsThatEndTheChannel) {
    struct Case {
        const char* name;
        Bytes (*plain)();
        pelko_status status;
        std::uint32_t flow;
    } cases[] = {
        {"busy with 1000", [] { return from_hex("f300000000000003e8"); }, PELKO_OK,
         PELKO_REMOTE_FLOW_BUSY},
        {"close notice", [] { return Bytes{}; }, PELKO_OK, PELKO_REMOTE_FLOW_CLOSED},
        {"busy with another value", [] { return from_hex("f300000000000003e9"); }, PELKO_MALFORMED,
         0},
        {"answer to a ping from the host", [] { return from_hex("f20000000000000001"); },
         PELKO_MALFORMED, 0},
        {"acknowledgement from the host", [] { return from_hex("f40000000000000001"); },
         PELKO_MALFORMED, 0},
        {"ping of 8 bytes", [] { return from_hex("f100000000000001"); }, PELKO_MALFORMED, 0},
    };
    for (const auto& tc : cases) {
        HostDouble host = host_for({});
        auto client = std::make_unique<Client>();
        connect(*client, host, {});
        auto r = client->receive(host.seal_plain(tc.plain()));
        EXPECT_EQ(r.status, tc.status) << tc.name;
        // A refused record reports flow 0, so the flow cannot be mistaken for busy or closed.
        EXPECT_EQ(r.flow, tc.flow) << tc.name;
        EXPECT_EQ(client->channel_state(), 3) << tc.name;
    }
}

TEST(RemoteClientReceive, DirectCarrierHasNoControlRecordsOrAcknowledgements) {
    HostDouble host = host_for({.relay = false});
    auto client = std::make_unique<Client>();
    connect(*client, host, {.relay = false});
    // Four records are enough, since on the relay the fourth is the one that gets an
    // acknowledgement.
    for (int i = 0; i < 4; ++i) {
        auto r = client->receive(host.seal_envelope(make_envelope(40))[0]);
        ASSERT_EQ(r.status, PELKO_OK);
        EXPECT_TRUE(r.reply.empty());
    }
    // A ping is just a too-short chunk here.
    EXPECT_EQ(client->receive(host.control(0xF1, 1)).status, PELKO_MALFORMED);
}

// One record that does not open must not cost the device its channel: anyone who can reach the
// relay mailbox or the TCP stream can inject one.
TEST(RemoteClientReceive, InjectedRecordsAreRefusedAndTheChannelStaysOpen) {
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    connect(*client, host, {});
    Bytes genuine_first = host.seal_envelope(make_envelope(60, 2, 1))[0];
    ASSERT_EQ(client->receive(genuine_first).status, PELKO_OK);
    // The lambdas run while the table is built, so the host has already sealed these records,
    // using up its counters, before the client sees the first of them. The client must accept the
    // gaps they leave.
    struct Case {
        const char* name;
        Bytes record;
        pelko_status expect;
    } cases[] = {
        {"replayed", genuine_first, PELKO_REPLAY},
        {"tampered",
         [&] {
             Bytes r = host.seal_envelope(make_envelope(60))[0];
             // Offset 100 is past the 17-byte frame header, so the header still parses and the
             // damage is found only when the record is opened.
             r[100] ^= 0x20;
             return r;
         }(),
         PELKO_AUTHENTICATION_FAILED},
        {"forged by another key",
         [] {
             pelko_noise_transport other{};
             std::memset(other.send_key, 0x5A, 32);
             // The session id is the client's own, so the record gets past the session check and
             // fails on the key.
             std::memcpy(other.session_id, filled(8, 0x51).data(), 8);
             other.role_byte = 2;
             other.send_counter = 1000; // new and inside the window
             return pelko::test_support::seal(other, Bytes(40, 1));
         }(),
         PELKO_AUTHENTICATION_FAILED},
        {"other session",
         [&] {
             Bytes r = host.seal_envelope(make_envelope(60))[0];
             r[1] ^= 1;
             return r;
         }(),
         PELKO_WRONG_TARGET},
        {"truncated",
         [&] {
             Bytes r = host.seal_envelope(make_envelope(60))[0];
             // Shorter than the 33 bytes of the smallest frame.
             r.resize(30);
             return r;
         }(),
         PELKO_MALFORMED},
        {"empty frame",
         [] {
             // A frame of the smallest size, with 0xFF seven times and then 0xFE in bytes 9 to 16.
             // It gets a status of its own and, like the rest, leaves the channel open.
             Bytes f(33, 0);
             f[0] = 1;
             std::memset(f.data() + 9, 0xFF, 7);
             f[16] = 0xFE;
             return f;
         }(),
         PELKO_CONTROL_RECORD},
    };
    for (const auto& tc : cases) {
        auto r = client->receive(tc.record);
        EXPECT_EQ(r.status, tc.expect) << tc.name;
        EXPECT_EQ(client->channel_state(), 2) << tc.name;
    }
    // Both directions must still work after the refusals: a new envelope from the host opens, and
    // one sealed by the client opens at the host.
    Bytes envelope = make_envelope(5000, 2, 9);
    auto r = client->receive(host.seal_envelope(envelope)[0]);
    ASSERT_EQ(r.status, PELKO_OK);
    EXPECT_EQ(r.envelope, envelope);
    EXPECT_EQ(host.open_envelope(client->seal(make_envelope(80))), make_envelope(80));
}

// Argument errors are found before the record is used up. The final receive proves it: the same
// record opens normally, where a used one would give PELKO_REPLAY.
TEST(RemoteClientReceive, ArgumentRules) {
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    connect(*client, host, {});
    Bytes record = host.seal_envelope(make_envelope(40))[0];
    std::uint8_t complete = 0;
    ptrdiff_t env = 0, reply_length = 0;
    std::uint32_t flow = 0;
    Bytes reply(289);
    // The reply buffer is one byte short of 289. Its size is required on every call, even when the
    // record, like this one, leads to no reply.
    EXPECT_EQ(pelko_remote_client_receive(client->block, record.data(), 289, client->scratch.data(),
                                          262144, &complete, &env, reply.data(), 288, &reply_length,
                                          &flow),
              PELKO_OUTPUT_TOO_SMALL);
    // The scratch buffer lying inside the assembly buffer.
    EXPECT_EQ(pelko_remote_client_receive(client->block, record.data(), 289,
                                          client->assembly.data() + 8, 262144, &complete, &env,
                                          reply.data(), 289, &reply_length, &flow),
              PELKO_BAD_ARGUMENT);
    // The flag for a completed envelope is not optional, since without it the caller could not
    // tell when to take the envelope.
    EXPECT_EQ(pelko_remote_client_receive(client->block, record.data(), 289, client->scratch.data(),
                                          262144, nullptr, &env, reply.data(), 289, &reply_length,
                                          &flow),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(client->channel_state(), 2);
    EXPECT_EQ(client->receive(record).status, PELKO_OK);
}

TEST(RemoteClientClose, CloseRecordEndsEverything) {
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    connect(*client, host, {});
    Bytes out(289);
    ptrdiff_t n = 0;
    // A buffer that is too small does not close the channel, so the caller can try again with 289
    // bytes, as the next line does.
    EXPECT_EQ(pelko_remote_client_close(client->block, out.data(), 288, &n),
              PELKO_OUTPUT_TOO_SMALL);
    ASSERT_EQ(pelko_remote_client_close(client->block, out.data(), 289, &n), PELKO_OK);
    EXPECT_EQ(n, 289);
    // The close record opens to no plaintext, the same form in which the host's own close notice
    // arrives.
    EXPECT_TRUE(host.open_plain(out).empty());
    EXPECT_EQ(client->channel_state(), 3);
    EXPECT_EQ(pelko_remote_client_close(client->block, out.data(), 289, &n), PELKO_REFUSED_STATE);
    client->seal(make_envelope(40), PELKO_REFUSED_STATE);
    EXPECT_EQ(client->receive(host.seal_envelope(make_envelope(40))[0]).status,
              PELKO_REFUSED_STATE);
    // Taking an envelope is refused after the close too, so one that was completed must be taken
    // before the channel is closed.
    EXPECT_EQ(pelko_remote_client_take_envelope(client->block), PELKO_REFUSED_STATE);
    client->hello(PELKO_REFUSED_STATE);
}

// However the channel ends, no key of the handshake or the transport stays in the block, and no
// received byte stays in the assembly buffer.
TEST(RemoteClientClose, EveryCloseLeavesNoKeyMaterial) {
    // Covers four ways to end: closed by the client, ended by the host, broken by a chunk breach,
    // and failed during the handshake. The checks after them are the same for all.
    struct Case {
        const char* name;
        // Drives an established channel (or, for the finish, a fresh one) to its end.
        void (*end)(Client& client, HostDouble& host);
    } cases[] = {
        {"close record",
         [](Client& client, HostDouble& host) {
             connect(client, host, {});
             Bytes out(289);
             ptrdiff_t n = 0;
             EXPECT_EQ(pelko_remote_client_close(client.block, out.data(), 289, &n), PELKO_OK);
         }},
        {"host busy",
         [](Client& client, HostDouble& host) {
             connect(client, host, {});
             EXPECT_EQ(client.receive(host.control(0xF3, 1000)).flow, PELKO_REMOTE_FLOW_BUSY);
         }},
        {"chunk out of order halfway through an envelope",
         [](Client& client, HostDouble& host) {
             connect(client, host, {});
             // The first chunk leaves 131,072 received bytes in the assembly buffer, so this case
             // has something there that must be cleared.
             auto first = host.seal_envelope(make_envelope(200000, 2, 1));
             ASSERT_EQ(client.receive(first[0]).status, PELKO_OK);
             auto other = host.seal_envelope(make_envelope(300000, 2, 2));
             // Chunk 2 of another envelope arrives where chunk 1 of the first is due, so both the
             // envelope and the position are wrong.
             EXPECT_EQ(client.receive(other[2]).status, PELKO_MALFORMED);
         }},
        {"reply with a damaged echo",
         [](Client& client, HostDouble& host) {
             // Must be set before the host accepts, since the echo is part of its reply.
             host.corrupt_echo = true;
             ASSERT_EQ(client.setup(make_config({}, host)), PELKO_OK);
             EXPECT_EQ(client.finish(host.accept(client.hello())), PELKO_AUTHENTICATION_FAILED);
         }},
    };
    for (const auto& tc : cases) {
        HostDouble host = host_for({});
        auto client = std::make_unique<Client>();
        tc.end(*client, host);
        auto& b = client->state();
        EXPECT_EQ(client->channel_state(), 3) << tc.name;
        // The expected remains are zero everywhere except for the stage. Comparing the whole
        // struct finds a leftover byte in any field, including fields added later.
        pelko_noise_handshake retired{};
        retired.stage = 3;
        EXPECT_EQ(0, std::memcmp(&b.handshake, &retired, sizeof retired)) << tc.name;
        pelko_noise_transport closed{};
        // The closed flag is the one value that stays set in the transport; its keys, counters and
        // session id must be zero.
        closed.closed = 1;
        EXPECT_EQ(0, std::memcmp(&b.transport, &closed, sizeof closed)) << tc.name;
        EXPECT_EQ(b.assembly.received_length, 0u) << tc.name;
        // 131,072 bytes is one full chunk, the most that any of these cases puts into the assembly
        // buffer.
        EXPECT_EQ(Bytes(client->assembly.begin(), client->assembly.begin() + 131072),
                  Bytes(131072, 0))
            << tc.name;
    }
}

// Release goes further than a close: the magic, the block's own address and the channel state are
// wiped too, so nothing marks the block as a channel any more.
TEST(RemoteClientRelease, WipesTheBlockAndTheReceivedBytes) {
    HostDouble host = host_for({});
    auto client = std::make_unique<Client>();
    connect(*client, host, {});
    auto records = host.seal_envelope(make_envelope(200000));
    ASSERT_EQ(client->receive(records[0]).status, PELKO_OK); // half an envelope held
    pelko_remote_client_release(client->block);
    std::uint8_t zero[936] = {};
    EXPECT_EQ(0, std::memcmp(client->block, zero, 936));
    // The assembly buffer belongs to the caller, yet release clears the chunk received into it, so
    // the caller must keep the buffer alive until then.
    EXPECT_EQ(Bytes(client->assembly.begin(), client->assembly.begin() + 131072), Bytes(131072, 0));
    pelko_remote_client_release(client->block); // a wiped block is left alone
    // Null is accepted and does nothing, so cleanup code can call release without a check.
    pelko_remote_client_release(nullptr);
}

} // namespace
