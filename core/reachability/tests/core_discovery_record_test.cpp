// The query, sightings as values and address texts through the engine's face.
#include "core/errors/noise_error.h"
#include "core/reachability/core_discovery_record.h"
#include "native/testing/mdns_packet_builder.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::MdnsPacket;

// TXT data in its wire form: a length byte, here 4, followed by that many bytes of text.
const Bytes kTxt = {4, 'v', '=', '1', 'x'};

Bytes fromHex(std::string_view hex) {
    Bytes out;
    // Takes two digits per byte, so "7f01" gives 127 and 1; an odd digit at the end is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(CoreDiscoveryRecord, QueryAsksForUnicastAnswers) {
    // The whole packet is compared, so a change to any byte of the query fails here.
    EXPECT_EQ(CoreDiscoveryRecord::query(),
              fromHex("000000000001000000000000065f70656c6b6f045f746370056c6f63616c00000c8001"));
}

TEST(CoreDiscoveryRecord, SightingsKeepEveryFieldAndDropLinkLocalAddresses) {
    MdnsPacket packet;
    // The two records spell the host's name with different capitals and must still join into one
    // sighting, whose name is expected in lower case.
    packet.txt("Host1", kTxt).srv("host1", 7000, "box.local");
    // The addresses starting with fe80 and febf come from the two ends of the link-local block
    // fe80::/10 and must vanish. The one starting with fec0 lies just past the block and must
    // stay.
    packet.aaaa("box.local", fromHex("fe800000000000000000000000000001"));
    packet.a("box.local", {192, 168, 9, 4});
    packet.aaaa("box.local", fromHex("febfffff000000000000000000000001"));
    packet.aaaa("box.local", fromHex("00000000000000000000ffffc0a80904"));
    packet.aaaa("box.local", fromHex("00000000000000000000000000000001"));
    packet.aaaa("box.local", fromHex("fec00000000000000000000000000001"));
    auto sightings = CoreDiscoveryRecord::sightings(packet.bytes());
    ASSERT_EQ(sightings.size(), 1u);
    CoreDiscoveryRecord::Sighting expected{
        kTxt,
        Bytes{'h', 'o', 's', 't', '1'},
        7000,
        false,
        {"192.168.9.4", "0:0:0:0:0:ffff:c0a8:904", "0:0:0:0:0:0:0:1", "fec0:0:0:0:0:0:0:1"}};
    EXPECT_EQ(sightings[0], expected);

    EXPECT_TRUE(CoreDiscoveryRecord::sightings({}).empty());
    // The same records yield nothing once the packet is no longer marked as a response.
    EXPECT_TRUE(CoreDiscoveryRecord::sightings(packet.response(false).bytes()).empty());
}

TEST(CoreDiscoveryRecord, RecognisesLoopbackAndLinkLocalByTheirBytes) {
    struct Row {
        const char* text;
        bool loopback;
        bool linkLocal;
    } rows[] = {
        {"127.0.0.1", true, false},        {"127.200.1.9", true, false},
        {"128.0.0.1", false, false},       {"::1", true, false},
        {"0:0:0:0:0:0:0:1", true, false},  {"0:0:0:0:0:ffff:7f00:1", true, false},
        {"0:0:0:0:0:0:0:2", false, false}, {"fe80:0:0:0:0:0:0:1", false, true},
        {"FEBF::9", false, true},          {"fec0::1", false, false},
        {"box.local", false, false},       {"", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CoreDiscoveryRecord::isLoopback(row.text), row.loopback) << row.text;
        EXPECT_EQ(CoreDiscoveryRecord::isLinkLocal(row.text), row.linkLocal) << row.text;
    }
    pelko_discovery_address other{};
    other.family = 5;
    EXPECT_FALSE(CoreDiscoveryRecord::addressText(other).has_value());
}

} // namespace
} // namespace pelko
