// The multicast-DNS query, the answer parser with its name reader, and head records.
#include "native/testing/mdns_packet_builder.h"
#include "native/testing/noise_test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <pelko/discovery.h>
#include <string>
#include <vector>

using namespace pelko::test_support;

namespace {

// The message is 35 bytes: a 12-byte header with one question, 19 bytes of name (7 + 5 + 6 and the
// closing zero), then two bytes of type and two of class. The first argument sets the top bit of
// the class, so 1 ends in 8001 and 0 in 0001.
TEST(DiscoveryQuery, WritesThePtrQueryWithAndWithoutTheUnicastBit) {
    std::uint8_t buffer[64];
    std::size_t length = 0;
    ASSERT_EQ(pelko_discovery_query(1, buffer, sizeof buffer, &length), PELKO_OK);
    EXPECT_EQ(to_hex(buffer, length),
              "000000000001000000000000065f70656c6b6f045f746370056c6f63616c00000c8001");
    ASSERT_EQ(pelko_discovery_query(0, buffer, sizeof buffer, &length), PELKO_OK);
    EXPECT_EQ(to_hex(buffer + 31, length - 31), "000c0001");

    // 34 is one byte less than the query needs. The 9 is there to be overwritten: a refusal for
    // lack of room must leave 0 in the length, not the old value.
    length = 9;
    EXPECT_EQ(pelko_discovery_query(1, buffer, 34, &length), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(pelko_discovery_query(2, buffer, sizeof buffer, &length), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_discovery_query(1, nullptr, sizeof buffer, &length), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_discovery_query(1, buffer, sizeof buffer, nullptr), PELKO_BAD_ARGUMENT);
}

const Bytes kTxt = {4, 'v', '=', '1', 'x'};

// One complete instance: TXT, SRV to "box.local" and its address.
MdnsPacket complete(const std::string& label = "host1") {
    MdnsPacket packet;
    packet.txt(label, kTxt).srv(label, 7000, "box.local").a("box.local", {192, 168, 9, 4});
    return packet;
}

// An SRV target of `pointers` compression pointers in all, each to the next, ending at
// "box.local". All but the first sit in the data of a filler record placed first.
MdnsPacket pointerChain(std::size_t pointers) {
    MdnsPacket packet;
    std::size_t start = packet.nextRecordOffset();
    // Owner "f" (3 bytes), fixed part 10 bytes: the data starts 13 bytes in.
    std::size_t data = start + 3 + 10;
    // `pointers` must be at least 1, because the SRV target itself is one of them and this
    // unsigned subtraction would wrap at 0.
    std::size_t inner = pointers - 1;
    Bytes chain;
    // Pointer i lies at data + 2 * (i - 1) and names data + 2 * i, the place right after it. With
    // 3 pointers, inner is 2: the one at data leads to data + 2, and that one to data + 4, where
    // "box.local" is written. The SRV target, which leads to data, is the third.
    for (std::size_t i = 1; i <= inner; ++i) {
        std::size_t next = data + 2 * i;
        // A pointer is two bytes: the top two bits set, then a 14-bit offset with its high part
        // first. The offset must stay below 0x4000, or its high bits would mix with the mark.
        chain.push_back(static_cast<std::uint8_t>(0xC0 | (next >> 8)));
        chain.push_back(static_cast<std::uint8_t>(next));
    }
    Bytes target = mdnsName("box.local");
    chain.insert(chain.end(), target.begin(), target.end());
    packet.record(mdnsName("f"), 99, chain);
    Bytes pointer = {static_cast<std::uint8_t>(0xC0 | (data >> 8)),
                     static_cast<std::uint8_t>(data)};
    packet.txt("host1", kTxt).srvTo("host1", 7000, pointer).a("box.local", {10, 0, 0, 1});
    return packet;
}

struct Parsed {
    pelko_status status = PELKO_OK;
    std::vector<pelko_discovery_sighting> sightings;
};

Parsed parse(const Bytes& packet, std::size_t capacity = 4) {
    Parsed parsed;
    parsed.sightings.resize(capacity);
    // 77 is more than the capacities used here, so a count left unwritten by a successful call
    // makes the list 77 long and fails the caller's size check.
    std::size_t count = 77;
    parsed.status = pelko_discovery_parse(packet.data(), packet.size(), parsed.sightings.data(),
                                          capacity, &count);
    parsed.sightings.resize(parsed.status == PELKO_OK ? count : 0);
    return parsed;
}

std::string labelOf(const pelko_discovery_sighting& s) {
    return std::string(reinterpret_cast<const char*>(s.label), s.label_length);
}

TEST(DiscoveryParse, ReadsOnlyCompleteOrDepartedInstancesWithinItsBounds) {
    // labels, addresses and gone are read with the same index and the loop runs over labels, so
    // the three lists must have equal lengths; a shorter one would be read past its end. Empty
    // lists mean that the call succeeds but yields no sighting.
    struct Row {
        const char* name;
        std::function<Bytes()> packet;
        std::vector<std::string> labels; // of the sightings, in order
        std::vector<std::size_t> addresses;
        std::vector<bool> gone;
    } rows[] = {
        {"complete", [] { return complete().bytes(); }, {"host1"}, {1}, {false}},
        {"no address",
         [] {
             MdnsPacket p;
             return p.txt("host1", kTxt).srv("host1", 7000, "box.local").bytes();
         },
         {},
         {},
         {}},
        {"no address but a goodbye",
         [] {
             // The 0 is the record's lifetime, which in multicast DNS announces a departure. Such
             // an instance is reported as gone even without an address, where the row before this
             // one gives nothing.
             MdnsPacket p;
             return p.txt("host1", kTxt).srv("host1", 7000, "box.local", 0).bytes();
         },
         {"host1"},
         {0},
         {true}},
        {"port 0",
         [] {
             MdnsPacket p;
             p.txt("host1", kTxt).srv("host1", 0, "box.local").a("box.local", {1, 2, 3, 4});
             return p.bytes();
         },
         {},
         {},
         {}},
        {"no TXT data",
         [] {
             MdnsPacket p;
             p.txt("host1", {}).srv("host1", 7000, "box.local").a("box.local", {1, 2, 3, 4});
             return p.bytes();
         },
         {},
         {},
         {}},
        {"compressed target",
         [] {
             MdnsPacket p;
             // Taken before the address record is added, so it is the offset of that record's
             // owner name, "box.local". The SRV target below is then only a pointer back to it.
             std::size_t owner = p.nextRecordOffset();
             p.a("box.local", {10, 0, 0, 2}).txt("host1", kTxt);
             Bytes pointer = {static_cast<std::uint8_t>(0xC0 | (owner >> 8)),
                              static_cast<std::uint8_t>(owner)};
             return p.srvTo("host1", 7000, pointer).bytes();
         },
         {"host1"},
         {1},
         {false}},
        {"16 pointers", [] { return pointerChain(16).bytes(); }, {"host1"}, {1}, {false}},
        {"17 pointers", [] { return pointerChain(17).bytes(); }, {}, {}, {}},
        {"address as the 48th record",
         [] {
             MdnsPacket p;
             p.txt("host1", kTxt).srv("host1", 7000, "box.local");
             // TXT and SRV are records 1 and 2, the fillers 3 to 47 and the address 48, which is
             // the last record that still counts.
             for (int i = 0; i < 45; ++i)
                 p.record(mdnsName("filler"), 99, {1});
             return p.a("box.local", {10, 0, 0, 3}).bytes();
         },
         {"host1"},
         {1},
         {false}},
        {"address as the 49th record",
         [] {
             MdnsPacket p;
             p.txt("host1", kTxt).srv("host1", 7000, "box.local");
             // One filler more makes the address record 49. It is passed over, and the instance
             // drops out for want of an address, without an error.
             for (int i = 0; i < 46; ++i)
                 p.record(mdnsName("filler"), 99, {1});
             return p.a("box.local", {10, 0, 0, 3}).bytes();
         },
         {},
         {},
         {}},
        {"fifth instance",
         [] {
             MdnsPacket p;
             // parse offers room for four sightings by default. The fifth instance is left out and
             // the call still gives PELKO_OK.
             for (const char* label : {"h1", "h2", "h3", "h4", "h5"})
                 p.txt(label, kTxt).srv(label, 7000, "box.local");
             return p.a("box.local", {10, 0, 0, 4}).bytes();
         },
         {"h1", "h2", "h3", "h4"},
         {1, 1, 1, 1},
         {false, false, false, false}},
        {"ninth address",
         [] {
             MdnsPacket p;
             p.txt("host1", kTxt).srv("host1", 7000, "box.local");
             for (std::uint8_t i = 1; i <= 9; ++i)
                 p.a("box.local", {10, 0, 0, i});
             return p.bytes();
         },
         {"host1"},
         {8},
         {false}},
        {"upper case",
         [] {
             MdnsPacket p;
             // TXT and SRV name the instance in different case, and so do the SRV target and the
             // owner of the address. One sighting with a lower-case label shows that both pairs
             // were matched.
             p.record(mdnsName("HoSt1._PELKO._TCP.LOCAL"), 16, kTxt)
                 .record(mdnsName("host1._pelko._tcp.local"), 33,
                         [] {
                             // SRV data written by hand: priority 0, weight 0 and port 0x1B58,
                             // which is 7000. The target name follows.
                             Bytes d = {0, 0, 0, 0, 0x1B, 0x58};
                             Bytes t = mdnsName("BOX.Local");
                             d.insert(d.end(), t.begin(), t.end());
                             return d;
                         }())
                 .a("box.LOCAL", {10, 0, 0, 5});
             return p.bytes();
         },
         {"host1"},
         {1},
         {false}},
        {"15-byte AAAA",
         [] {
             MdnsPacket p;
             p.txt("host1", kTxt).srv("host1", 7000, "box.local");
             return p.aaaa("box.local", Bytes(15, 0xFD)).bytes();
         },
         {},
         {},
         {}},
        {"AAAA",
         [] {
             MdnsPacket p;
             p.txt("host1", kTxt).srv("host1", 7000, "box.local");
             return p.aaaa("box.local", Bytes(16, 0xFD)).bytes();
         },
         {"host1"},
         {1},
         {false}},
        {"other class",
         [] {
             MdnsPacket p;
             p.txt("host1", kTxt).srv("host1", 7000, "box.local");
             // Class 0x8003 is the cache-flush bit with class 3 instead of 1 (internet), so the
             // record is not taken as an address although its type and its four bytes would fit.
             return p.record(mdnsName("box.local"), 1, {1, 2, 3, 4}, 120, 0x8003).bytes();
         },
         {},
         {},
         {}},
        {"a deeper owner",
         [] {
             MdnsPacket p;
             p.txt("a.host1", kTxt).srv("a.host1", 7000, "box.local").a("box.local", {1, 2, 3, 4});
             return p.bytes();
         },
         {},
         {},
         {}},
        {"a query", [] { return complete().response(false).bytes(); }, {}, {}, {}},
        {"truncated",
         [] {
             Bytes b = complete().bytes();
             b.resize(b.size() - 1);
             return b;
         },
         {},
         {},
         {}},
        {"shorter than a header", [] { return Bytes{0, 0, 0x84, 0, 0, 0}; }, {}, {}, {}},
        {"with a question",
         [] { return complete().question("_pelko._tcp.local").bytes(); },
         {"host1"},
         {1},
         {false}},
    };
    for (const auto& row : rows) {
        Parsed parsed = parse(row.packet());
        // Cut, short and foreign packets also give PELKO_OK: bad network input leads to an empty
        // list, while PELKO_BAD_ARGUMENT is kept for mistakes of the caller.
        ASSERT_EQ(parsed.status, PELKO_OK) << row.name;
        ASSERT_EQ(parsed.sightings.size(), row.labels.size()) << row.name;
        for (std::size_t i = 0; i < row.labels.size(); ++i) {
            const auto& s = parsed.sightings[i];
            EXPECT_EQ(labelOf(s), row.labels[i]) << row.name;
            EXPECT_EQ(s.address_count, row.addresses[i]) << row.name;
            EXPECT_EQ(s.gone != 0, row.gone[i]) << row.name;
        }
    }
}

TEST(DiscoveryParse, FillsTheSightingRecord) {
    MdnsPacket p;
    p.txt("host1", kTxt).srv("host1", 7000, "box.local").a("box.local", {192, 168, 9, 4});
    p.aaaa("box.local", from_hex("20010db8000000000000000000000001"));
    Parsed parsed = parse(p.bytes());
    ASSERT_EQ(parsed.sightings.size(), 1u);
    const auto& s = parsed.sightings[0];
    EXPECT_EQ(Bytes(s.txt, s.txt + s.txt_length), kTxt);
    EXPECT_EQ(s.port, 7000);
    ASSERT_EQ(s.address_count, 2);
    EXPECT_EQ(s.addresses[0].family, 4);
    // An IPv4 address fills the first four of the 16 bytes and the rest must be zero. Addresses
    // keep the order of the packet, so the A record comes before the AAAA record.
    EXPECT_EQ(to_hex(s.addresses[0].bytes, 16), "c0a80904000000000000000000000000");
    EXPECT_EQ(s.addresses[1].family, 6);
    EXPECT_EQ(to_hex(s.addresses[1].bytes, 16), "20010db8000000000000000000000001");
}

TEST(DiscoveryParse, RefusesBadArgumentsAndStopsAtCapacity) {
    Bytes packet = complete("a").txt("b", kTxt).srv("b", 1, "box.local").bytes();
    EXPECT_EQ(parse(packet, 1).sightings.size(), 1u);
    EXPECT_EQ(parse(packet, 0).sightings.size(), 0u);

    // The output array starts at the packet's first byte, so writing a sighting would overwrite
    // input that is still needed. The call has to refuse the overlap.
    std::vector<std::uint8_t> storage(sizeof(pelko_discovery_sighting) * 2 + packet.size());
    std::copy(packet.begin(), packet.end(), storage.begin());
    auto* overlapping = reinterpret_cast<pelko_discovery_sighting*>(storage.data());
    std::size_t count = 0;
    EXPECT_EQ(pelko_discovery_parse(storage.data(), packet.size(), overlapping, 1, &count),
              PELKO_BAD_ARGUMENT);
    pelko_discovery_sighting out[1];
    EXPECT_EQ(pelko_discovery_parse(nullptr, 3, out, 1, &count), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_discovery_parse(packet.data(), packet.size(), nullptr, 1, &count),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_discovery_parse(packet.data(), packet.size(), out, 1, nullptr),
              PELKO_BAD_ARGUMENT);
    count = 5;
    // A null packet is accepted with length 0 but refused with length 3. The count must then be
    // written as 0 over the old 5.
    EXPECT_EQ(pelko_discovery_parse(nullptr, 0, out, 1, &count), PELKO_OK);
    EXPECT_EQ(count, 0u);
}

TEST(DiscoveryReadName, LowersFollowsPointersAndRefusesBadNames) {
    // "Ab.c" at 0, then a pointer to it at 6, then a reserved label byte at 8.
    Bytes packet = {2, 'A', 'b', 1, 'c', 0, 0xC0, 0x00, 0x45, 0, 0xC0, 0x20};
    std::uint8_t name[255];
    std::size_t length = 0;
    std::size_t next = 0;
    ASSERT_EQ(pelko_discovery_read_name(packet.data(), packet.size(), 0, name, &length, &next),
              PELKO_OK);
    EXPECT_EQ(Bytes(name, name + length), (Bytes{2, 'a', 'b', 1, 'c', 0}));
    EXPECT_EQ(next, 6u);
    ASSERT_EQ(pelko_discovery_read_name(packet.data(), packet.size(), 6, name, &length, &next),
              PELKO_OK);
    EXPECT_EQ(length, 6u);
    // next is where the reader of a record goes on: right after the two pointer bytes, not after
    // the name they lead to.
    EXPECT_EQ(next, 8u);
    // Offset 8 holds 0x45, whose top bits 01 mark neither a length nor a pointer. Offset 10 holds
    // a pointer to 32, past the 12 bytes of the packet, and 12 is the end of the packet itself.
    for (std::size_t offset : {std::size_t{8}, std::size_t{10}, std::size_t{12}}) {
        EXPECT_EQ(
            pelko_discovery_read_name(packet.data(), packet.size(), offset, name, &length, &next),
            PELKO_MALFORMED)
            << offset;
    }
    // A pointer to itself loops until the pointer limit refuses it.
    Bytes loop = {0xC0, 0x00};
    EXPECT_EQ(pelko_discovery_read_name(loop.data(), loop.size(), 0, name, &length, &next),
              PELKO_MALFORMED);
    // 256 bytes of wire name are too long; 255 are not.
    auto longName = [](std::size_t labels63, std::size_t last) {
        Bytes b;
        for (std::size_t i = 0; i < labels63; ++i) {
            b.push_back(63);
            b.insert(b.end(), 63, 'x');
        }
        b.push_back(static_cast<std::uint8_t>(last));
        b.insert(b.end(), last, 'y');
        b.push_back(0);
        return b;
    };
    // Three labels of 64 bytes make 192, the last label adds 1 + 61 and the closing zero 1, which
    // is 255. With 62 it comes to 256.
    Bytes fits = longName(3, 61);
    ASSERT_EQ(fits.size(), 255u);
    EXPECT_EQ(pelko_discovery_read_name(fits.data(), fits.size(), 0, name, &length, &next),
              PELKO_OK);
    Bytes over = longName(3, 62);
    EXPECT_EQ(pelko_discovery_read_name(over.data(), over.size(), 0, name, &length, &next),
              PELKO_MALFORMED);
}

} // namespace
