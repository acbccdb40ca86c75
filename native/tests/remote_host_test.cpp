// The host's end of the channel: reading the device's first record, the answer's refusals, and
// records from the device after the handshake.
#include "native/tests/remote_client_support.h"

#include <gtest/gtest.h>
#include <pelko/remote_host.h>

using namespace pelko::test_support;

namespace {

// The status check does not stop the test, so the caller gets the structure back after a refusal
// as well. It starts zeroed, and the fields mean something only when the expected status is
// PELKO_OK.
pelko_remote_hello readHello(const Bytes& record, bool relay, pelko_status expect = PELKO_OK) {
    pelko_remote_hello hello{};
    EXPECT_EQ(pelko_remote_host_read_hello(record.data(), static_cast<ptrdiff_t>(record.size()),
                                           relay ? 1 : 0, &hello),
              expect);
    return hello;
}

// Runs all eight combinations of carrier, invitation and pinning. The reader is given only the
// record and the carrier, no key, so what it reports has to come from the unencrypted bytes.
TEST(RemoteHostHello, TheClearPartsOfEveryKindOfFirstRecord) {
    for (bool relay : {false, true}) {
        for (bool invitation : {false, true}) {
            for (bool pinned : {false, true}) {
                const Options o{relay, invitation, pinned};
                HostDouble host = host_for(o);
                Client client;
                ASSERT_EQ(client.setup(make_config(o, host)), PELKO_OK);
                const pelko_remote_hello hello = readHello(client.hello(), relay);
                // testing::Message prints a bool as a word, so a pinned relay record without
                // invitation shows up as truefalsetrue.
                SCOPED_TRACE(testing::Message() << relay << invitation << pinned);
                EXPECT_EQ(hello.relay, relay ? 1 : 0);
                EXPECT_EQ(hello.invitation, invitation ? 1 : 0);
                EXPECT_EQ(hello.pinned, pinned ? 1 : 0);
                EXPECT_EQ(Bytes(hello.session_id, hello.session_id + 8), filled(8, 0x51));
                // A part the record does not carry has to read as zeros, so that a caller cannot
                // mistake leftovers for an id.
                EXPECT_EQ(Bytes(hello.invitation_id, hello.invitation_id + 16),
                          invitation ? filled(16, 0xA1) : Bytes(16, 0));
                EXPECT_EQ(Bytes(hello.generation_id, hello.generation_id + 16),
                          pinned ? filled(16, 0xE1) : Bytes(16, 0));
                EXPECT_EQ(hello.generation_serial, pinned ? 3u : 0u);
            }
        }
    }
}

// Starts from one good direct record without pinning, where a 32-byte prefix comes before the
// 17-byte header. The damaged cases work on copies, so they do not add up.
TEST(RemoteHostHello, RecordsThatAreNoFirstRecordAreMalformed) {
    HostDouble host = host_for({.relay = false});
    Client client;
    ASSERT_EQ(client.setup(make_config({.relay = false}, host)), PELKO_OK);
    const Bytes record = client.hello();
    const struct {
        const char* name;
        Bytes record;
        bool relay;
    } cases[] = {
        {"cut short", Bytes(record.begin(), record.end() - 1), false},
        {"one byte more",
         [&] {
             Bytes b = record;
             b.push_back(0);
             return b;
         }(),
         false},
        {"read as the relay carrier's", record, true},
        {"header session differs from the record's",
         [&] {
             Bytes b = record;
             // Offset 33 is the second header byte, where the session id begins. Only this copy
             // changes, so it no longer agrees with the one in the prefix.
             b[32 + 1] ^= 1;
             return b;
         }(),
         false},
        {"not a handshake frame",
         [&] {
             Bytes b = record;
             // Offset 41 is the header byte right after the eight session bytes. Zero there no
             // longer marks a handshake frame.
             b[32 + 9] = 0;
             return b;
         }(),
         false},
        {"empty", Bytes{}, false},
    };
    for (const auto& tc : cases)
        readHello(tc.record, tc.relay, PELKO_MALFORMED);
}

// Each case sets up a device and a host that match, then lets its edit spoil the host's
// configuration, the record or the buffer size. The expected status separates what can be refused
// as an argument from what only the cryptography can find out.
TEST(RemoteHostAnswer, RefusalsWriteNothingAndLeaveNoTransport) {
    struct Case {
        const char* name;
        Options options;
        // A plain function pointer is enough because the lambdas capture nothing. What an edit may
        // touch comes in through the three parameters.
        void (*edit)(pelko_remote_host_config&, Bytes& record, ptrdiff_t& capacity);
        pelko_status expect;
    } cases[] = {
        {"the device addressed another host",
         {.relay = false},
         [](pelko_remote_host_config& c, Bytes&, ptrdiff_t&) { c.host_id[0] ^= 1; },
         PELKO_AUTHENTICATION_FAILED},
        {"another host key",
         {.relay = false},
         [](pelko_remote_host_config& c, Bytes&, ptrdiff_t&) { c.host_private_key[9] ^= 1; },
         PELKO_AUTHENTICATION_FAILED},
        {"a pinned generation of another key",
         {.relay = false, .pinned = true},
         [](pelko_remote_host_config& c, Bytes&, ptrdiff_t&) { c.host_private_key[5] ^= 1; },
         PELKO_AUTHENTICATION_FAILED},
        {"the wrong invitation secret",
         {.relay = false, .invitation = true},
         [](pelko_remote_host_config& c, Bytes&, ptrdiff_t&) { c.invitation_secret[0] ^= 1; },
         PELKO_AUTHENTICATION_FAILED},
        {"a secret for a device without invitation",
         {.relay = false},
         [](pelko_remote_host_config& c, Bytes&, ptrdiff_t&) {
             // Flag and secret are set together, so the configuration agrees with itself and only
             // the device's record contradicts it. That record shows in the clear whether an
             // invitation was used, hence a bad argument and not a failed authentication.
             c.pre_shared_key_present = 1;
             std::memset(c.invitation_secret, 0x81, 32);
         },
         PELKO_BAD_ARGUMENT},
        {"no secret for an invited device",
         {.relay = false, .invitation = true},
         [](pelko_remote_host_config& c, Bytes&, ptrdiff_t&) {
             // The reverse case: the flag is cleared and the secret zeroed together, again leaving
             // the record as the only contradiction.
             c.pre_shared_key_present = 0;
             std::memset(c.invitation_secret, 0, 32);
         },
         PELKO_BAD_ARGUMENT},
        {"a damaged message",
         {.relay = false},
         [](pelko_remote_host_config&, Bytes& record, ptrdiff_t&) { record.back() ^= 1; },
         PELKO_AUTHENTICATION_FAILED},
        {"a relay answer without route",
         {.relay = true},
         [](pelko_remote_host_config& c, Bytes&, ptrdiff_t&) { std::memset(c.route, 0, 16); },
         PELKO_BAD_ARGUMENT},
        {"a reply buffer one byte short",
         {.relay = false},
         [](pelko_remote_host_config&, Bytes&, ptrdiff_t& capacity) { capacity = 17 + 48 + 47; },
         PELKO_OUTPUT_TOO_SMALL},
        {"reserved bytes set",
         {.relay = false},
         [](pelko_remote_host_config& c, Bytes&, ptrdiff_t&) { c.reserved1[3] = 1; },
         PELKO_BAD_ARGUMENT},
    };
    for (const auto& tc : cases) {
        HostDouble host = host_for(tc.options);
        Client client;
        ASSERT_EQ(client.setup(make_config(tc.options, host)), PELKO_OK) << tc.name;
        Bytes record = client.hello();
        pelko_remote_host_config c = host.config(tc.options.relay);
        // The vector keeps its 512 bytes whatever capacity a case passes. The short-buffer case
        // claims 17 + 48 + 47 = 112, one less than the 113 bytes of that reply.
        Bytes reply(512, 0xEE);
        ptrdiff_t capacity = static_cast<ptrdiff_t>(reply.size());
        // Runs last, once configuration, record and capacity all hold their good values, because
        // it changes them in place.
        tc.edit(c, record, capacity);
        // Starts at a value no refusal may leave, so the zero checked below must have been written
        // by the call.
        ptrdiff_t length = 99;
        // Left without a value on purpose of the check: a refusal has to write all 32 bytes as
        // zeros before they are read below.
        std::uint8_t key[32];
        pelko_noise_transport transport{};
        EXPECT_EQ(pelko_remote_host_answer(&c, record.data(), static_cast<ptrdiff_t>(record.size()),
                                           reply.data(), capacity, &length, key, &transport),
                  tc.expect)
            << tc.name;
        EXPECT_EQ(length, 0) << tc.name;
        EXPECT_EQ(Bytes(key, key + 32), Bytes(32, 0)) << tc.name;
        // The transport started with closed at 0, so the refusal itself must mark it closed.
        EXPECT_EQ(transport.closed, 1) << tc.name;
        EXPECT_EQ(Bytes(transport.send_key, transport.send_key + 32), Bytes(32, 0)) << tc.name;
    }
}

// Covers a plain, an invited and a pinned handshake, the last one over the relay carrier.
TEST(RemoteHostAnswer, TheHandshakeShowsTheDevicesKey) {
    for (const Options& o : {Options{.relay = false}, Options{.relay = false, .invitation = true},
                             Options{.relay = true, .pinned = true}}) {
        HostDouble host = host_for(o);
        Client client;
        connect(client, host, o);
        // The expected key belongs to the device's private key of 32 bytes 0x01, so it has to
        // change along with that fixture.
        EXPECT_EQ(host.device_key, public_of(filled(32, 0x01)));
    }
}

TEST(RemoteHostReceive, AForgedRecordIsDroppedAndTheFarewellClosesTheTransport) {
    HostDouble host = host_for({.relay = false});
    Client client;
    connect(client, host, {.relay = false});
    std::vector<Bytes> records = client.seal(make_envelope(300));
    Bytes forged = records.front();
    // Flipping one bit leaves the length as it was, so the damage has to be found by
    // authentication.
    forged[forged.size() / 2] ^= 1;

    Bytes buffer(4096), scratch(PELKO_REMOTE_RECORD_MAX);
    pelko_remote_assembly assembly{};
    // The assembly works through this raw pointer, so the buffer must outlive it and must not be
    // resized meanwhile.
    assembly.buffer = buffer.data();
    assembly.capacity = buffer.size();
    auto receive = [&](const Bytes& record, std::uint8_t& complete, std::uint32_t& flow) {
        ptrdiff_t length = 0;
        return pelko_remote_host_receive(
            &host.transport, &assembly, record.data(), static_cast<ptrdiff_t>(record.size()),
            scratch.data(), static_cast<ptrdiff_t>(scratch.size()), &complete, &length, &flow);
    };
    // Both start at 9, so the values checked after the genuine record were set by a call.
    std::uint8_t complete = 9;
    std::uint32_t flow = 9;
    // What a record opened to leaves the scratch, whether or not it proved genuine.
    const Bytes cleared(scratch.size(), 0);
    EXPECT_EQ(receive(forged, complete, flow), PELKO_AUTHENTICATION_FAILED);
    EXPECT_EQ(scratch, cleared);
    // This is the genuine form of the record just refused. It still opens, so a failed attempt
    // must not use up the record's place in the sequence.
    EXPECT_EQ(receive(records.front(), complete, flow), PELKO_OK);
    EXPECT_EQ(scratch, cleared);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(flow, PELKO_REMOTE_FLOW_NONE);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 300), make_envelope(300));
    // A second envelope waits until the first is taken, which clears it.
    std::vector<Bytes> next = client.seal(make_envelope(64));
    EXPECT_EQ(receive(next.front(), complete, flow), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_remote_host_take_envelope(&assembly), PELKO_OK);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 300), Bytes(300, 0));
    // Nothing is left to take, so a second call is refused and does not report an empty envelope.
    EXPECT_EQ(pelko_remote_host_take_envelope(&assembly), PELKO_REFUSED_STATE);

    Bytes farewell(PELKO_REMOTE_REPLY_MIN);
    ptrdiff_t n = 0;
    ASSERT_EQ(pelko_remote_client_close(client.block, farewell.data(),
                                        static_cast<ptrdiff_t>(farewell.size()), &n),
              PELKO_OK);
    // The whole buffer goes in as the record, so the farewell has to fill exactly
    // PELKO_REMOTE_REPLY_MIN bytes. It opens although the record sealed before it was refused.
    EXPECT_EQ(receive(farewell, complete, flow), PELKO_OK);
    EXPECT_EQ(flow, PELKO_REMOTE_FLOW_CLOSED);
    EXPECT_EQ(host.transport.closed, 1);
    Bytes out(PELKO_REMOTE_RECORD_MAX);
    // Any refusal will do here; what matters is that a closed transport seals nothing more.
    EXPECT_NE(pelko_remote_host_seal(&host.transport, make_envelope(40).data(), 40, 0, out.data(),
                                     static_cast<ptrdiff_t>(out.size()), &n),
              PELKO_OK);
}

TEST(RemoteHostReceive, ChunksOutOfOrderFailTheAssembly) {
    HostDouble host = host_for({.relay = false});
    Client client;
    connect(client, host, {.relay = false});
    std::vector<Bytes> records = client.seal(make_envelope(300'000));
    ASSERT_EQ(records.size(), 3u);
    // The buffer is larger than the envelope, so lack of room cannot be what fails the assembly.
    Bytes buffer(400'000), scratch(PELKO_REMOTE_RECORD_MAX);
    pelko_remote_assembly assembly{};
    assembly.buffer = buffer.data();
    assembly.capacity = buffer.size();
    std::uint8_t complete = 0;
    ptrdiff_t length = 0;
    std::uint32_t flow = 0;
    auto receive = [&](const Bytes& record) {
        return pelko_remote_host_receive(
            &host.transport, &assembly, record.data(), static_cast<ptrdiff_t>(record.size()),
            scratch.data(), static_cast<ptrdiff_t>(scratch.size()), &complete, &length, &flow);
    };
    EXPECT_EQ(receive(records[0]), PELKO_OK);
    // The record opens, but its chunk index is 2 where 1 is due. That makes it malformed, not a
    // failed authentication.
    EXPECT_EQ(receive(records[2]), PELKO_MALFORMED);
    // Chunk 1 was the one expected, yet it comes too late: after the wrong chunk the assembly
    // stays failed and does not resume.
    EXPECT_EQ(receive(records[1]), PELKO_REFUSED_STATE);
    EXPECT_EQ(complete, 0);
}

} // namespace
