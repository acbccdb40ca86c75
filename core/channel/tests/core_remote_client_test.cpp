// The engine's faces over the channel: key pairs, relay frames, the remote client, the direct
// wire and pairing words.
#include "core/base/testing/error_case.h"
#include "core/channel/core_direct_wire.h"
#include "core/channel/core_remote_client.h"
#include "core/channel/noise_key_pair.h"
#include "core/channel/relay_channel.h"
#include "core/errors/noise_error.h"
#include "native/testing/remote_host_double.h"

#include <functional>
#include <gtest/gtest.h>

using namespace pelko::test_support;
using pelko::CoreDirectWire;
using pelko::CorePairingWords;
using pelko::CoreRemoteClient;
using pelko::NoiseError;
using pelko::NoiseKeyPair;
using pelko::RelayChannel;

namespace {

// Compares only the case of the thrown NoiseError, so the tests built on it pin the kind of
// refusal and leave the message text free to change.
void expectNoise(NoiseError::Case expected, const std::function<void()>& body) {
    EXPECT_EQ(pelko::test_support::errorCaseOf<NoiseError>(body), expected);
}

TEST(NoiseKeyPairFace, KeyLengthAndDerivation) {
    // The lengths sit one below and one above the accepted 32, plus empty, so a check of only a
    // lower or only an upper bound would fail here.
    for (std::size_t n : {31u, 33u, 0u}) {
        Bytes key(n, 1);
        expectNoise(NoiseError::Case::malformed, [&] { NoiseKeyPair{pelko::ByteView(key)}; });
    }
    Bytes key = filled(32, 0x41);
    // Two pairs built from the same 32 bytes must be equal, so nothing random may enter the
    // derivation of the public key.
    NoiseKeyPair a{pelko::ByteView(key)}, b{pelko::ByteView(key)};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.privateKey, key); // stored as given, not clamped
    EXPECT_EQ(a.publicKey, public_of(key));
    NoiseKeyPair fresh;
    EXPECT_EQ(fresh.privateKey.size(), 32u);
    EXPECT_EQ(fresh.publicKey, public_of(fresh.privateKey));
    // The default constructor has to draw a new private key each time; a fixed or cached one would
    // make these two equal.
    EXPECT_NE(fresh.privateKey, NoiseKeyPair{}.privateKey);
}

TEST(RelayChannelFace, ParsesFramesAndRefusesEverythingElse) {
    // The frame is read as byte 0 = 1, bytes 1 to 8 the session id, bytes 9 to 16 the counter and
    // the rest the body. Of these 40 bytes, 40 - 17 = 23 are body.
    Bytes frame(40, 0xAB);
    frame[0] = 1;
    for (int i = 9; i < 17; ++i)
        frame[i] = 0;
    // Byte 16 is the last of the counter field, so reading 7 from it proves big-endian order;
    // little-endian would give 7 shifted left by 56 bits.
    frame[16] = 7;
    auto parsed = RelayChannel::Frame::parsing(frame);
    EXPECT_EQ(parsed.sessionID, Bytes(8, 0xAB));
    EXPECT_EQ(parsed.counter, 7u);
    EXPECT_EQ(parsed.body, Bytes(frame.begin() + 17, frame.end()));
    // This is 2^64 - 2, one below the largest 64-bit value.
    EXPECT_EQ(RelayChannel::emptyFrameCounter, ~std::uint64_t{0} - 1);
    // The 32-byte frame begins with the accepted value 1, so its first byte cannot be the cause of
    // the refusal. The last one is the good frame with only byte 0 changed.
    for (Bytes bad : {Bytes{}, Bytes(32, 1), [&] {
                          Bytes b = frame;
                          b[0] = 2;
                          return b;
                      }()}) {
        expectNoise(NoiseError::Case::malformed, [&] { RelayChannel::Frame::parsing(bad); });
    }
}

// Holds the host double and the client's inputs together, because the client is built from the
// host's key, identifier and route and both ends must agree on them.
struct Fixture {
    HostDouble host;
    Bytes device = filled(32, 0x01);
    Bytes session = filled(8, 0x51);

    // Setting the host's route is what selects the relay carrier. Left unset, connect() passes no
    // route and the client comes out direct.
    explicit Fixture(bool relay) {
        if (relay)
            host.route = filled(16, 0x11);
    }

    // Runs the whole handshake in its required order: the client makes its record, the host
    // accepts it, and the client finishes with the host's answer. Only after that may a test seal
    // or receive.
    std::unique_ptr<CoreRemoteClient> connect() {
        std::optional<pelko::ByteView> route;
        if (host.relay())
            route = pelko::ByteView(host.route);
        auto client = std::make_unique<CoreRemoteClient>(route, device, host.public_key,
                                                         host.host_id, session);
        Bytes hello = client->makeHandshakeRecord();
        // The length is the same on both carriers when there is no invitation and no pinned
        // generation. EXPECT is used since the ASSERT macros of GoogleTest cannot be used in a
        // function that returns a value.
        EXPECT_EQ(hello.size(), 193u);
        auto value = client->finishHandshake(host.accept(hello));
        // Finishing hands back the host's relay value on the relay carrier and nothing on the
        // direct one.
        EXPECT_EQ(value, host.relay() ? std::optional<Bytes>(host.relay_value) : std::nullopt);
        return client;
    }
};

TEST(CoreRemoteClientFace, InitialiserRefusesBadValuesBeforeAnythingElse) {
    HostDouble host;
    Bytes device = filled(32, 1), session = filled(8, 0x51);
    Bytes route15(15, 1);
    // Each entry spoils one argument and keeps the others valid, so a refusal can be traced to the
    // value in its name.
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"route of 15 bytes",
         [&] {
             CoreRemoteClient(pelko::ByteView(route15), device, host.public_key, host.host_id,
                              session);
         }},
        {"invitation id without its secret",
         [&] {
             // The id has its full 16 bytes but the secret is empty; an invitation needs both.
             CoreRemoteClient(std::nullopt, device, host.public_key, host.host_id, session,
                              CoreRemoteClient::Invitation{filled(16, 1), {}});
         }},
        {"pinned serial of 0",
         [&] {
             // The generation's identifier is well formed here, which leaves the serial of 0 as
             // the reason for the refusal.
             CoreRemoteClient(std::nullopt, device, host.public_key, host.host_id, session,
                              std::nullopt, CoreRemoteClient::PinnedGeneration{filled(16, 1), 0});
         }},
        {"session id of 7 bytes",
         [&] {
             CoreRemoteClient(std::nullopt, device, host.public_key, host.host_id, Bytes(7, 1));
         }},
        {"zero host identifier (refused by the core)",
         [&] { CoreRemoteClient(std::nullopt, device, host.public_key, Bytes(16, 0), session); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        expectNoise(NoiseError::Case::malformed, tc.make);
    }
}

TEST(CoreRemoteClientFace, CarrierValues) {
    EXPECT_EQ(CoreRemoteClient::Carrier::direct(), CoreRemoteClient::Carrier::direct());
    EXPECT_EQ(CoreRemoteClient::Carrier::relay(Bytes(16, 1)),
              CoreRemoteClient::Carrier::relay(Bytes(16, 1)));
    // Both sides are relay carriers, so this holds only if the route bytes take part in the
    // comparison and not just the kind.
    EXPECT_NE(CoreRemoteClient::Carrier::relay(Bytes(16, 1)),
              CoreRemoteClient::Carrier::relay(Bytes(16, 2)));
    EXPECT_NE(CoreRemoteClient::Carrier::relay(Bytes(16, 1)), CoreRemoteClient::Carrier::direct());
    EXPECT_NE(CoreRemoteClient::Flow::busy(std::chrono::seconds(1)),
              CoreRemoteClient::Flow::busy(std::chrono::seconds(2)));
}

TEST(CoreRemoteClientFace, EnvelopesBothWaysOnBothCarriers) {
    for (bool relay : {true, false}) {
        Fixture f(relay);
        auto client = f.connect();
        EXPECT_EQ(client->carrier().kind, relay ? CoreRemoteClient::Carrier::Kind::relay
                                                : CoreRemoteClient::Carrier::Kind::direct);
        // The size is 131072 + 1 bytes, which must be split over two records. The host then joins
        // them in the order seal() returned them.
        Bytes request = make_envelope(131073, 1);
        auto records = client->seal(request);
        // An ASSERT, because the loop below indexes records by position and must not run with
        // fewer.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(f.host.open_envelope(records), request);
        // With headroom each record comes after that many bytes and opens as one without.
        auto roomy = client->seal(request, 4);
        ASSERT_EQ(roomy.size(), 2u);
        for (std::size_t i = 0; i < roomy.size(); ++i) {
            ASSERT_EQ(roomy[i].size(), records[i].size() + 4);
            roomy[i].erase(roomy[i].begin(), roomy[i].begin() + 4);
        }
        EXPECT_EQ(f.host.open_envelope(roomy), request);

        Bytes answer = make_envelope(777, 2, 3);
        // An envelope of 777 bytes fits in one record, so taking element 0 passes on the whole of
        // it and receive() can return it at once.
        auto received = client->receive(f.host.seal_envelope(answer)[0]);
        EXPECT_EQ(received.envelope, answer);
        // An envelope asks for no answer from the channel itself and leaves the flow open.
        EXPECT_FALSE(received.reply.has_value());
        EXPECT_EQ(received.flow, CoreRemoteClient::Flow::open());
    }
}

TEST(CoreRemoteClientFace, ADamagedRecordIsReportedAndTheChannelKeepsWorking) {
    Fixture f(true);
    auto client = f.connect();
    Bytes record = f.host.seal_envelope(make_envelope(100))[0];
    Bytes damaged = record;
    // One flipped bit is enough for the record to fail authentication.
    damaged[50] ^= 1;
    expectNoise(NoiseError::Case::decryptionFailed, [&] { client->receive(damaged); });
    // The intact copy must still open after its damaged twin failed, so a failed record may not
    // use up its place in the replay check. Once opened, the same record is refused as a replay.
    EXPECT_TRUE(client->receive(record).envelope.has_value());
    expectNoise(NoiseError::Case::replay, [&] { client->receive(record); });
    // Refused incoming records must not disturb the sending direction either.
    EXPECT_EQ(f.host.open_envelope(client->seal(make_envelope(64))), make_envelope(64));
}

// A record that does not open leaves the channel taking records; one that opens to something the
// channel refuses (on the direct carrier a flow notice is a chunk out of place) ends it, and so
// does the close record.
TEST(CoreRemoteClientFace, TheChannelSaysWhetherItStillTakesRecords) {
    for (int ending = 0; ending < 3; ++ending) {
        SCOPED_TRACE(ending);
        Fixture f(false);
        auto client = f.connect();
        Bytes damaged = f.host.seal_envelope(make_envelope(100))[0];
        damaged[50] ^= 1;
        expectNoise(NoiseError::Case::decryptionFailed, [&] { client->receive(damaged); });
        EXPECT_TRUE(client->isOpen());
        // Ending 0 sends a flow notice, 1 an empty plaintext, and 2 closes from the client's side.
        // The throws are checked by type only, since what matters here is that isOpen() turns
        // false afterwards.
        if (ending == 0)
            EXPECT_THROW(client->receive(f.host.control(0xF3, 1000)), NoiseError);
        else if (ending == 1)
            EXPECT_THROW(client->receive(f.host.seal_plain({})), NoiseError);
        else
            client->makeCloseRecord();
        EXPECT_FALSE(client->isOpen());
    }
}

TEST(CoreRemoteClientFace, RelayFlows) {
    {
        Fixture f(true);
        auto client = f.connect();
        // The reply comes back already sealed and ready to send, as the host has to open it. It is
        // the byte f2 followed by the number from the ping as 8 big-endian bytes: 42 becomes
        // 000000000000002a.
        auto ping = client->receive(f.host.control(0xF1, 42));
        ASSERT_TRUE(ping.reply.has_value());
        EXPECT_FALSE(ping.envelope.has_value());
        EXPECT_EQ(to_hex(f.host.open_plain(*ping.reply)), "f2000000000000002a");
    }
    {
        Fixture f(true);
        auto client = f.connect();
        // The argument counts milliseconds: 1000 is reported as a busy flow of 1 second. While
        // busy, seal() refuses envelopes with outOfOrder.
        auto busy = client->receive(f.host.control(0xF3, 1000));
        EXPECT_EQ(busy.flow, CoreRemoteClient::Flow::busy(std::chrono::seconds(1)));
        expectNoise(NoiseError::Case::outOfOrder, [&] { client->seal(make_envelope(40)); });
    }
    {
        Fixture f(true);
        auto client = f.connect();
        // On the relay an empty plaintext is an orderly close reported through the flow, while on
        // the direct carrier receive() throws for it.
        EXPECT_EQ(client->receive(f.host.seal_plain({})).flow, CoreRemoteClient::Flow::closed());
    }
}

TEST(CoreRemoteClientFace, CloseRecordAndOutOfTurnCalls) {
    Fixture f(false);
    std::optional<pelko::ByteView> route;
    // This client never finishes its handshake, so it shows the refusals before the channel
    // exists: no sealing yet, and no second handshake record.
    CoreRemoteClient early(route, f.device, f.host.public_key, f.host.host_id, f.session);
    expectNoise(NoiseError::Case::outOfOrder, [&] { early.seal(make_envelope(40)); });
    early.makeHandshakeRecord();
    expectNoise(NoiseError::Case::outOfOrder, [&] { early.makeHandshakeRecord(); });

    auto client = f.connect();
    Bytes close = client->makeCloseRecord();
    // The record is 289 bytes long although it opens to an empty plaintext, so its length says
    // nothing about a payload.
    EXPECT_EQ(close.size(), 289u);
    EXPECT_TRUE(f.host.open_plain(close).empty());
    // Closing is final for the client in both directions: it makes no second close record and
    // takes no more records from the host.
    expectNoise(NoiseError::Case::outOfOrder, [&] { client->makeCloseRecord(); });
    expectNoise(NoiseError::Case::outOfOrder,
                [&] { client->receive(f.host.seal_envelope(make_envelope(40))[0]); });
}

TEST(CoreDirectWireFace, RecordLengthAndAdvertisement) {
    expectNoise(NoiseError::Case::malformed, [] { CoreDirectWire::recordLength(Bytes(3, 0)); });
    // A length of 32 is refused and 33 accepted, so the lower limit lies exactly between them.
    expectNoise(NoiseError::Case::malformed, [] {
        CoreDirectWire::recordLength(Bytes{0, 0, 0, 32});
    });
    EXPECT_EQ(CoreDirectWire::recordLength(Bytes{0, 0, 0, 33}), 33u);
    // The four bytes are read big-endian: 4 * 65536 = 262144.
    EXPECT_EQ(CoreDirectWire::recordLength(Bytes{0, 4, 0, 0}), 262144u);
    EXPECT_EQ(CoreDirectWire::serviceType, "_pelko._tcp");
    EXPECT_EQ(CoreDirectWire::multicastPort, 5353);

    Bytes id = filled(16, 0x71), key = filled(32, 0x91), nonce = from_hex("00ff00ff00ff00ff");
    auto ad = CoreDirectWire::makeAdvertisement(id, key, nonce);
    EXPECT_EQ(ad.txtRecord.size(), 58u);
    // The instance name is "p-" and the nonce in hex, so a new nonce gives a new name.
    EXPECT_EQ(ad.instanceName, "p-00ff00ff00ff00ff");
    EXPECT_TRUE(CoreDirectWire::verifyAdvertisement(ad.txtRecord, id, key));
    // Checking answers false for a key, identifier or text of the wrong length, whereas making an
    // advertisement throws malformed for bad lengths. Callers need to handle the two differently.
    EXPECT_FALSE(CoreDirectWire::verifyAdvertisement(ad.txtRecord, id, Bytes(31, 0x91)));
    EXPECT_FALSE(CoreDirectWire::verifyAdvertisement(ad.txtRecord, Bytes(15, 0x71), key));
    EXPECT_FALSE(CoreDirectWire::verifyAdvertisement({}, id, key));
    expectNoise(NoiseError::Case::malformed,
                [&] { CoreDirectWire::makeAdvertisement(id, key, Bytes(7, 0)); });
    expectNoise(NoiseError::Case::malformed,
                [&] { CoreDirectWire::makeAdvertisement(id, Bytes(33, 0), nonce); });
}

TEST(CorePairingWordsFace, BothRolesShowTheSameFourWords) {
    NoiseKeyPair device, host;
    auto on_device = CorePairingWords::words(host.publicKey, device.publicKey);
    auto on_host = CorePairingWords::words(host.publicKey, device.publicKey);
    EXPECT_EQ(on_device, on_host);
    for (const auto& w : on_device)
        EXPECT_FALSE(w.empty());
    // Fixed private keys give the same words on every run, so a change to the derivation or to the
    // word list shows up here.
    Bytes device_key = public_of(filled(32, 0x01)), host_key = public_of(filled(32, 0x41));
    auto fixed = CorePairingWords::words(host_key, device_key);
    EXPECT_EQ(fixed, (std::array<std::string, 4>{"laurel", "tiger", "fossil", "needle"}));
    expectNoise(NoiseError::Case::malformed,
                [&] { CorePairingWords::words(Bytes(31, 0), device_key); });
}

} // namespace

namespace {

TEST(CoreRemoteClientFace, InvitationAndPinnedGenerationOnTheRelay) {
    HostDouble host;
    host.route = filled(16, 0x11);
    // The host double gets the same secret that the client's invitation carries below.
    host.invitation_secret = filled(32, 0x81);
    CoreRemoteClient client(pelko::ByteView(host.route), filled(32, 0x01), host.public_key,
                            host.host_id, filled(8, 0x51),
                            CoreRemoteClient::Invitation{filled(16, 0xA1), host.invitation_secret},
                            CoreRemoteClient::PinnedGeneration{filled(16, 0xE1), 9});
    Bytes hello = client.makeHandshakeRecord();
    // With an invitation and a pinned generation the record is 273 - 193 = 80 bytes longer than
    // the plain one. ASSERT guards the indexing that follows.
    ASSERT_EQ(hello.size(), 273u);
    // The relay frame's header takes the first 17 bytes, so these are bytes 4 and 5 of the frame's
    // body.
    EXPECT_EQ(hello[17 + 4], 2); // PLKD version 2
    EXPECT_EQ(hello[17 + 5], 1); // with an invitation
    EXPECT_EQ(client.finishHandshake(host.accept(hello)), host.relay_value);
    Bytes envelope = make_envelope(64);
    EXPECT_EQ(host.open_envelope(client.seal(envelope)), envelope);
}

} // namespace
