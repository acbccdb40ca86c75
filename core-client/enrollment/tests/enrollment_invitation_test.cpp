/*
 * Checks invitations from reading through links to host profiles, mostly on text from one builder
 * whose values are fixed. Each test alters a member or two of that builder, or fills Fields by
 * hand where the reader would not give the wanted value. Time is passed in, so expiry does not
 * depend on the machine's clock. Errors are compared by case, since which refusal comes first is
 * part of what is checked. The relay and endpoint wire structs are tested here too, and the last
 * test watches the log and the scratch memory for traces of the secret.
 */
#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/endpoint_wire.h"
#include "core-client/enrollment/enrollment_invitation.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/testing/error_case.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/platform/logger.h"
#include "core/relay/core_relay_egress.h"
#include "native/testing/invitation_builder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using test_support::InvitationBuilder;
using Case = CoreConnectionErrorCase;
using Moment = CoreEnrollmentInvitation::Moment;

// This and kAfter lie on either side of the builder's expiry of 2,000,000,000, 100,000,000 seconds
// away each.
const Moment kBefore = Moment(std::chrono::seconds(1'900'000'000));
const Moment kAfter = Moment(std::chrono::seconds(2'100'000'000));

// Version 3 adds a trust context; any other number gives the plain builder. Members hold raw JSON
// text, so strings go through quoted() while numbers are written bare.
InvitationBuilder builder(int version = 1) {
    auto b = version == 3 ? InvitationBuilder::version3() : InvitationBuilder();
    b.relayUrl = InvitationBuilder::quoted("https://relay.example/v2");
    return b;
}

// Reads before the expiry by default, so a test about something else does not fail as expired.
CoreEnrollmentInvitation read(const std::string& text, Moment now = kBefore) {
    return CoreEnrollmentInvitation::fromInvitationJSON(text, now);
}

// Meant for links made by link(): it takes what follows the '#' and dereferences the decoded
// result directly.
std::string linkJSON(const std::string& link) {
    const auto at = link.find('#');
    return toString(*coreBase64URLDecode(link.substr(at + 1)));
}

// Goes through the accessors, one per member of Fields. A member added there needs a line here, or
// the round-trip tests will not notice when it is lost.
void expectSameFields(const CoreEnrollmentInvitation& a, const CoreEnrollmentInvitation& b) {
    EXPECT_EQ(a.hostID(), b.hostID());
    EXPECT_EQ(a.hostPublicKey(), b.hostPublicKey());
    EXPECT_EQ(a.endpoint(), b.endpoint());
    EXPECT_EQ(a.relay(), b.relay());
    EXPECT_EQ(a.permission(), b.permission());
    EXPECT_EQ(a.expiresAt(), b.expiresAt());
    EXPECT_EQ(a.trust(), b.trust());
    EXPECT_EQ(a.hostName(), b.hostName());
    EXPECT_EQ(a.invitationID(), b.invitationID());
    EXPECT_EQ(a.secret(), b.secret());
}

// Host, key, invitation id and secret each repeat a different digit, so two swapped fields would
// show up.
TEST(CoreEnrollmentInvitation, ReadsEveryField) {
    const auto invitation = read(builder().json());
    EXPECT_EQ(invitation.hostID().text(), std::string(32, '1'));
    EXPECT_EQ(invitation.hostPublicKey(), Bytes(32, 0x66));
    // Sixteen bytes of 0x77 print as 32 hexadecimal characters.
    EXPECT_EQ(invitation.invitationIDHex(), std::string(32, '7'));
    EXPECT_EQ(invitation.secret(), Bytes(32, 0x88));
    EXPECT_EQ(invitation.permission(), CoreDevicePermission::control);
    EXPECT_EQ(invitation.expiresAt(), Moment(std::chrono::seconds(2'000'000'000)));
    EXPECT_EQ(invitation.hostName(), "Office");
    EXPECT_EQ(invitation.endpoint(), CoreNetworkEndpoint("office.local", 7443));
    // ASSERT rather than EXPECT, because the next lines dereference the relay.
    ASSERT_TRUE(invitation.relay());
    // This is what relayOf builds when the record says relay version 2, with its epoch and key.
    EXPECT_EQ(invitation.relay()->version(), CoreRelayEndpoint::Version::selfCertifying);
    EXPECT_EQ(invitation.relay()->epoch(), 5u);
    EXPECT_FALSE(invitation.trust());
    EXPECT_TRUE(read(builder(3).json()).trust());
}

TEST(CoreEnrollmentInvitation, LinksReadBackToTheSameFields) {
    for (int version : {1, 3}) {
        const auto invitation = read(builder(version).json());
        const auto link = invitation.link();
        // rfind with position 0 can match only at the start, so this is a prefix test. A failure
        // prints 20 characters, the 18 of the prefix and two more, to keep the encoded secret out
        // of the output.
        EXPECT_EQ(link.rfind(version == 1 ? "pelko://enroll/v1#" : "pelko://enroll/v3#", 0), 0u)
            << link.substr(0, 20);
        expectSameFields(read(link), invitation);
    }
    // A version 1 relay has neither epoch nor key, so the builder's values for both are removed
    // along with the version change.
    auto legacy = builder();
    legacy.relayVersion = "1";
    legacy.relayEpoch.reset();
    legacy.relayAuthPublicKey.reset();
    // 32 hexadecimal digits make the 16 bytes of a route.
    legacy.relayRoute = InvitationBuilder::quoted(std::string(32, 'a'));
    const auto invitation = read(legacy.json());
    expectSameFields(read(invitation.link()), invitation);
}

TEST(CoreEnrollmentInvitation, LinkJSONKeyOrdersAreByteExact) {
    // The route is computed from the relay key, 32 bytes of 0x99, and epoch 5, the same values
    // that the payload below spells out.
    const auto route = coreHexString(CoreRelayEgress::routeV2(Bytes(32, 0x99), 5));
    // Has no outer braces and no version, so the same text can serve as the top level of version 1
    // and as the "enrollment" object of version 3. The writer escapes slashes, hence the
    // backslashes in the url.
    const std::string payload =
        R"("host":")" + std::string(32, '1') +
        R"(","permission":"control",)"
        R"("relay":{"version":2,"url":"https:\/\/relay.example\/v2","route":")" +
        route + R"(","epoch":5,"auth_public_key":")" + std::string(64, '9') +
        R"("},"name":"Office",)"
        R"("host_public_key":")" +
        std::string(64, '6') + R"(","invite_id":")" + std::string(32, '7') + R"(","psk":")" +
        std::string(64, '8') +
        R"(","expires_at":2000000000,"direct":{"version":1,"address":"office.local","port":7443})";
    EXPECT_EQ(linkJSON(read(builder().json()).link()), R"({"version":1,)" + payload + "}");

    const auto v3 = read(builder(3).json());
    // The expected trust text comes from the same toJSON, so this pins where it stands in the link
    // and not what it contains.
    EXPECT_EQ(linkJSON(v3.link()), R"({"version":3,"trust":)" + json::write(v3.trust()->toJSON()) +
                                       R"(,"enrollment":{)" + payload + "}}");
}

// Fields are filled by hand to leave out name and direct endpoint and to use a time with a
// fraction. Permission is not set, so the default of view is what gets written.
TEST(CoreEnrollmentInvitation, AbsentFieldsAreLeftOutAndTimesDropTheirFraction) {
    CoreEnrollmentInvitation::Fields f;
    f.hostID = read(builder().json()).hostID();
    f.hostPublicKey = Bytes(32, 0x66);
    // Built from url and route alone, the relay is version 1 and writes no epoch or key.
    f.relay = CoreRelayEndpoint("https://relay.example", Bytes(16, 0xab));
    // 1,000,900 ms is 1000.9 s, written as 1000 below.
    f.expiresAt = Moment(std::chrono::milliseconds(1'000'900));
    f.invitationID = Bytes(16, 0x77);
    f.secret = Bytes(32, 0x88);
    const auto json = linkJSON(CoreEnrollmentInvitation(f).link());
    EXPECT_EQ(json,
              R"({"version":1,"host":")" + std::string(32, '1') +
                  R"(","permission":"view","relay":{"version":1,"url":"https:\/\/relay.example",)"
                  R"("route":")" +
                  coreHexString(Bytes(16, 0xab)) + R"("},"host_public_key":")" +
                  std::string(64, '6') + R"(","invite_id":")" + std::string(32, '7') +
                  R"(","psk":")" + std::string(64, '8') + R"(","expires_at":1000})");
    // The exact comparison already covers these; on a failure they name the member that slipped
    // in.
    EXPECT_EQ(json.find("null"), std::string::npos);
    EXPECT_EQ(json.find("epoch"), std::string::npos);
    EXPECT_EQ(json.find("name"), std::string::npos);
    EXPECT_EQ(json.find("direct"), std::string::npos);
}

TEST(CoreEnrollmentInvitation, ReplyBodies) {
    // The extra "ok" member shows that other members of the reply are ignored.
    const auto body = R"({"ok":true,"invitation":)" + builder().json() + "}";
    expectSameFields(CoreEnrollmentInvitation::fromResponseBody(asBytes(body), kBefore),
                     read(builder().json()));
    // In turn: no invitation member, one that is a string, and a reply that is not an object. All
    // three are valid JSON, so the error comes from the shape check and not from the JSON layer.
    for (std::string bad : {R"({"ok":true})", R"({"invitation":"text"})", R"([1])"}) {
        EXPECT_EQ(errorCaseOf<LocalCoreError>(
                      [&] { CoreEnrollmentInvitation::fromResponseBody(asBytes(bad), kBefore); }),
                  LocalCoreError::Case::wrongResponse)
            << bad;
    }
}

TEST(CoreEnrollmentInvitation, ReaderRefusals) {
    // The text is the one that reads well elsewhere; the clock alone makes it fail.
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([] { read(builder().json(), kAfter); }),
              Case::invitationExpired);
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([] { read("{}"); }), Case::invalidInvitation);
    // Over the reader's limit: refused before any scratch is sized from it.
    auto padded = builder();
    // The name by itself is as long as the limit, so the whole text is certain to exceed it.
    padded.name = InvitationBuilder::quoted(std::string(PELKO_INVITATION_MAX_INPUT, 'n'));
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] { read(padded.json()); }),
              Case::invalidInvitation);
    auto v3relay = builder();
    // The relay's version is changed, not the invitation's, and the refusal arrives as a different
    // exception type.
    v3relay.relayVersion = "3";
    EXPECT_EQ(errorCaseOf<CoreRelayVersionError>([&] { read(v3relay.json()); }),
              CoreRelayVersionErrorCase::unsupported);
    // invalidProfile shows that the scheme is refused by the relay endpoint's own checks:
    // readInvitation maps the parser's failures to other errors.
    auto wss = builder();
    wss.relayUrl = InvitationBuilder::quoted("wss://relay.example/v2");
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] { read(wss.json()); }), Case::invalidProfile);
}

// fromJSON checks the shape of the members, and endpoint() checks whether their values make a
// usable relay. The cases below therefore call endpoint() where a well-formed object has to be
// refused.
TEST(CoreRelayEndpointWire, Cases) {
    auto wire = [](std::string text) { return CoreRelayEndpointWire::fromJSON(json::parse(text)); };
    const std::string route = std::string(32, '0');
    EXPECT_EQ(
        wire(R"({"version":1,"url":"https://r.example","route":")" + route + R"("})").endpoint(),
        CoreRelayEndpoint("https://r.example", Bytes(16, 0)));
    // An epoch does not belong in version 1, and it is refused rather than ignored.
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] {
                  wire(R"({"version":1,"url":"https://r.example","route":")" + route +
                       R"(","epoch":4})")
                      .endpoint();
              }),
              Case::invalidProfile);
    EXPECT_EQ(errorCaseOf<CoreRelayVersionError>([&] {
                  wire(R"({"version":3,"url":"https://r.example","route":")" + route + R"("})")
                      .endpoint();
              }),
              CoreRelayVersionErrorCase::unsupported);
    // Same unsupported version as above, but the bad url is reported first.
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] {
                  wire(R"({"version":3,"url":"bad url","route":")" + route + R"("})").endpoint();
              }),
              Case::invalidProfile);
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] {
                  wire(R"({"version":1,"url":"https://r.example","route":"xyz"})").endpoint();
              }),
              Case::invalidProfile);
    // Version 2 needs the key as well as the epoch.
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] {
                  wire(R"({"version":2,"url":"https://r.example","route":")" + route +
                       R"(","epoch":4})")
                      .endpoint();
              }),
              Case::invalidProfile);

    // The two-digit key passes because endpoint() is not called. The unknown member "extra" is
    // dropped, as the text written below shows.
    const auto full = wire(R"({"version":2,"url":"https://r.example","route":")" + route +
                           R"(","ready":true,"copy_detected":false,"failure":"tls","epoch":4,)"
                           R"("auth_public_key":"aa","extra":1})");
    // The writer has an order of its own, with copy_detected first, whatever order the input had.
    EXPECT_EQ(json::write(full.toJSON()),
              R"({"copy_detected":false,"version":2,"url":"https:\/\/r.example","route":")" +
                  route + R"(","ready":true,"failure":"tls","epoch":4,"auth_public_key":"aa"})");
    EXPECT_EQ(wire(json::write(full.toJSON())), full);
    // For these optional members null reads the same as absent.
    const auto nulls = wire(R"({"version":1,"url":"u","route":"r","ready":null,"failure":null})");
    EXPECT_FALSE(nulls.ready);
    EXPECT_FALSE(nulls.failure);
    // A failure name that is not known is an error at parsing, as is a missing version below.
    EXPECT_THROW(wire(R"({"version":1,"url":"u","route":"r","failure":"other"})"), json::JsonError);
    EXPECT_THROW(wire(R"({"url":"u","route":"r"})"), json::JsonError);

    const CoreEndpointWire direct{1, "office.local", 7443};
    EXPECT_EQ(json::write(direct.toJSON()),
              R"({"version":1,"address":"office.local","port":7443})");
    EXPECT_EQ(CoreEndpointWire::fromJSON(direct.toJSON()), direct);
    EXPECT_THROW(CoreEndpointWire::fromJSON(json::parse(R"({"address":"a","port":1})")),
                 json::JsonError);
    // Checks the mapping in both directions, so the two functions cannot drift apart for these
    // names.
    for (auto [failure, raw] :
         {std::pair{CoreRelayFailure::none, "none"}, {CoreRelayFailure::network, "network"}}) {
        EXPECT_EQ(rawValue(failure), raw);
        EXPECT_EQ(relayFailure(raw), failure);
    }
}

TEST(CoreEnrollmentInvitation, Verify) {
    const auto invitation = read(builder().json());
    // No endpoint is given and the invitation has a relay, so the profile is a relay connection
    // and asRelay() can be dereferenced.
    const auto profile = invitation.hostProfile("Office", Uuid::random(), std::nullopt, true);
    const auto& relayHost = *profile.connection.asRelay();
    EXPECT_NO_THROW(invitation.verify(relayHost, kBefore));
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] { invitation.verify(relayHost, kAfter); }),
              Case::invitationExpired);
    // Only the key differs, and the check runs after expiry on purpose: the mismatch must be
    // reported, not the expiry, because the host is compared first.
    const CoreRelayHost otherKey(relayHost.endpoint(), relayHost.hostID(), Bytes(32, 0x67),
                                 relayHost.credentialReference());
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] { invitation.verify(otherKey, kAfter); }),
              Case::hostIdentityChanged);
    // Identity and key agree and neither side has trust, so this reaches the comparison of relay
    // endpoints.
    const CoreRelayHost otherRelay(CoreRelayEndpoint("https://other.example", Bytes(16)),
                                   relayHost.hostID(), relayHost.hostPublicKey(),
                                   relayHost.credentialReference());
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] { invitation.verify(otherRelay, kBefore); }),
              Case::hostIdentityChanged);
    // For a direct host identity, key and trust are compared; its address plays no part.
    const CoreDirectHost direct(*invitation.endpoint(), invitation.hostID(),
                                invitation.hostPublicKey(), Uuid::random());
    EXPECT_NO_THROW(invitation.verify(direct, kBefore));
    // A trust context on one side only is another host.
    EXPECT_EQ(
        errorCaseOf<CoreConnectionError>([&] { read(builder(3).json()).verify(direct, kBefore); }),
        Case::hostIdentityChanged);
}

TEST(CoreEnrollmentInvitation, HostProfiles) {
    const auto reference = Uuid::random();
    auto wildcard = builder();
    // A wildcard address must not end up as the direct endpoint kept beside the relay.
    wildcard.direct = R"({"version":1,"port":7443,"address":"::"})";
    const auto relayOnly =
        read(wildcard.json()).hostProfile("Office", reference, std::nullopt, true);
    ASSERT_TRUE(relayOnly.connection.asRelay());
    EXPECT_FALSE(relayOnly.connection.asRelay()->direct());
    EXPECT_EQ(relayOnly.name, "Office");

    const auto withDirect =
        read(builder().json()).hostProfile("Office", reference, std::nullopt, true);
    EXPECT_EQ(withDirect.connection.asRelay()->direct(), CoreNetworkEndpoint("office.local", 7443));
    EXPECT_EQ(withDirect.connection.credentialReference(), reference);
    // Same invitation as above; turning includeDirect off is enough to leave the endpoint out.
    EXPECT_FALSE(read(builder().json())
                     .hostProfile("Office", reference, std::nullopt, false)
                     .connection.asRelay()
                     ->direct());
    // The given endpoint wins although the invitation has a relay and a direct endpoint of its
    // own.
    const auto overridden =
        read(builder().json())
            .hostProfile("Office", reference, CoreNetworkEndpoint("10.0.0.9", 9), true);
    ASSERT_TRUE(overridden.connection.asDirect());
    EXPECT_EQ(overridden.connection.asDirect()->endpoint(), CoreNetworkEndpoint("10.0.0.9", 9));
    // Each call draws a new random id, even for the same host.
    EXPECT_NE(withDirect.id, relayOnly.id);

    // The reader never gives a trusted invitation with a legacy relay; a value made otherwise
    // still cannot become a profile.
    const auto trusted = read(builder(3).json());
    // Initialised by position, so the values must follow the order in which Fields declares its
    // members.
    CoreEnrollmentInvitation::Fields f{
        trusted.hostID(),       trusted.hostPublicKey(),
        trusted.endpoint(),     CoreRelayEndpoint("https://r.example", Bytes(16)),
        trusted.permission(),   trusted.expiresAt(),
        trusted.trust(),        trusted.hostName(),
        trusted.invitationID(), trusted.secret()};
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] {
                  CoreEnrollmentInvitation(f).hostProfile("Office", reference, std::nullopt, false);
              }),
              Case::invalidProfile);
    auto neither = builder();
    neither.direct.reset();
    neither.hasRelay = false;
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] {
                  read(neither.json()).hostProfile("Office", reference, std::nullopt, false);
              }),
              Case::invalidInvitation);
    // No way to reach the host is told before a key that does not hold together.
    CoreEnrollmentInvitation::Fields unreachable = f;
    unreachable.endpoint.reset();
    unreachable.relay.reset();
    // A 31-byte key would give invalidProfile on its own, so invalidInvitation proves that the
    // check for a route runs first.
    unreachable.hostPublicKey.resize(31);
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] {
                  CoreEnrollmentInvitation(unreachable)
                      .hostProfile("Office", reference, std::nullopt, false);
              }),
              Case::invalidInvitation);
}

TEST(CoreEnrollmentInvitation, SecretStaysOutOfLogsAndScratchIsWiped) {
    auto sink = std::make_shared<platform::MemoryLogSink>();
    // Installed before anything is read, so the sink receives what the calls below log.
    platform::ScopedLogSink scoped(sink);
    const auto text = builder(3).json();
    for (bool expired : {false, true}) {
        // Sized as fromInvitationJSON does it, but filled with 0xa5: bytes the parser never
        // touched would still show if the wipe covered less than the whole span.
        std::vector<std::uint8_t> scratch(4 * text.size() + 65536, 0xa5);
        if (expired) {
            // The failing read must clear the scratch too, which a wipe placed after the parsing
            // would miss.
            EXPECT_THROW(detail::readInvitation(text, 2'100'000'000, scratch), CoreConnectionError);
        } else {
            const auto invitation = detail::readInvitation(text, 1'900'000'000, scratch);
            (void)invitation.link();
            (void)invitation.hostProfile("Office", Uuid::random(), std::nullopt, true);
        }
        EXPECT_TRUE(std::all_of(scratch.begin(), scratch.end(), [](auto b) { return b == 0; }))
            << expired;
    }
    EXPECT_THROW(read(builder().json(), kAfter), CoreConnectionError);
    // The 32 secret bytes of 0x88 in hexadecimal, the form in which both the JSON and the link's
    // payload carry them.
    const std::string secretHex(64, '8');
    for (const auto& record : sink->records()) {
        EXPECT_EQ(record.message.find(secretHex), std::string::npos);
        EXPECT_EQ(record.message.find("pelko://enroll"), std::string::npos);
    }
}

} // namespace
} // namespace pelko
