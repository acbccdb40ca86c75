// The "PLKH" head record reader: exact lengths, distinct sessions, the expected host, arguments.
#include "native/testing/mdns_packet_builder.h"
#include "native/testing/noise_test_support.h"

#include <gtest/gtest.h>
#include <pelko/fleet.h>
#include <vector>

using namespace pelko::test_support;

namespace {

// Checks how pelko_fleet_heads_read treats whole, damaged and misaddressed records. The first test
// builds records with headRecord, alters single bytes or lengths, and runs each through decode
// against an expected status and count. It then looks into the decoded heads themselves, while the
// second test calls the reader directly with null and overlapping pointers.
const Bytes kHost = filled(16, 0x10);

struct Decoded {
    pelko_status status;
    std::size_t count;
    std::vector<pelko_fleet_head> heads;
};

Decoded decode(const Bytes& record, std::size_t capacity, const Bytes& host = kHost) {
    // The count starts at 999, which no row expects on success, so a refusal that wrote to it
    // would show.
    Decoded d{PELKO_OK, 999, std::vector<pelko_fleet_head>(capacity)};
    d.status = pelko_fleet_heads_read(record.data(), record.size(), host.data(), d.heads.data(),
                                      capacity, &d.count);
    return d;
}

Bytes seeds(std::size_t n) {
    // The values run from 1 to n, so 128 seeds end at 128 and all of them differ.
    Bytes out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(i + 1));
    return out;
}

TEST(HeadRecord, DecodesExactlySizedRecordsOfDistinctSessions) {
    Bytes one = headRecord(kHost, seeds(1));
    // A record is 22 bytes of header plus 40 for each head: 22 + 40 = 62 here, and 22 + 128 * 40 =
    // 5142 below.
    ASSERT_EQ(one.size(), 62u);
    Bytes all = headRecord(kHost, seeds(128));
    ASSERT_EQ(all.size(), 5142u);
    Bytes repeated = headRecord(kHost, {1, 2, 1});
    Bytes too_many = all;
    // Index 5 comes just after the four magic bytes and the version at index 4; 128 sets its top
    // bit alone.
    too_many[5] = 128;
    Bytes short_by_one(one.begin(), one.end() - 1);
    Bytes long_by_one = one;
    long_by_one.push_back(0);
    Bytes bad_magic = one;
    bad_magic[3] = 'F';
    Bytes version2 = one;
    version2[4] = 2;
    // A count of 999 means the reader must leave it untouched, also when four heads meet room for
    // three.
    struct Row {
        const char* name;
        Bytes record;
        std::size_t capacity;
        pelko_status status;
        std::size_t count;
    } rows[] = {
        {"one head", one, 1, PELKO_OK, 1},
        {"61 bytes", short_by_one, 4, PELKO_MALFORMED, 999},
        {"63 bytes", long_by_one, 4, PELKO_MALFORMED, 999},
        {"128 heads", all, 128, PELKO_OK, 128},
        {"top bit", too_many, 128, PELKO_MALFORMED, 999},
        {"repeated session", repeated, 4, PELKO_MALFORMED, 999},
        {"capacity 3 for 4", headRecord(kHost, seeds(4)), 3, PELKO_OUTPUT_TOO_SMALL, 999},
        {"another host", headRecord(filled(16, 0x20), seeds(1)), 1, PELKO_WRONG_TARGET, 999},
        {"magic", bad_magic, 1, PELKO_MALFORMED, 999},
        {"version", version2, 1, PELKO_MALFORMED, 999},
        {"header only", Bytes(one.begin(), one.begin() + 22), 1, PELKO_MALFORMED, 999},
        {"capacity 129", one, 129, PELKO_BAD_ARGUMENT, 999},
    };
    for (const auto& row : rows) {
        Decoded d = decode(row.record, row.capacity);
        EXPECT_EQ(d.status, row.status) << row.name;
        EXPECT_EQ(d.count, row.count) << row.name;
    }
    Decoded d = decode(all, 128);
    // The step of 127 visits just the first and last heads, 0 and 127.
    for (std::size_t i = 0; i < 128; i += 127) {
        const auto& head = d.heads[i];
        EXPECT_EQ(Bytes(head.target.host, head.target.host + 16), kHost);
        EXPECT_EQ(Bytes(head.target.session, head.target.session + 16), Bytes(16, i + 1));
        // The cast keeps the low byte: for head 127, 0xA0 + 127 = 287 wraps to 31.
        EXPECT_EQ(Bytes(head.target.incarnation, head.target.incarnation + 16),
                  Bytes(16, static_cast<std::uint8_t>(0xA0 + i)));
        EXPECT_EQ(head.cursor, 1000 + i);
    }
}

TEST(HeadRecord, RefusesMissingAndOverlappingArguments) {
    Bytes record = headRecord(kHost, seeds(1));
    pelko_fleet_head out[1];
    std::size_t count = 0;
    // Each of these four calls has one null pointer among otherwise usable arguments, so the
    // refusal can be put down to that pointer.
    EXPECT_EQ(pelko_fleet_heads_read(nullptr, 62, kHost.data(), out, 1, &count),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_fleet_heads_read(record.data(), record.size(), nullptr, out, 1, &count),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(
        pelko_fleet_heads_read(record.data(), record.size(), kHost.data(), nullptr, 1, &count),
        PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_fleet_heads_read(record.data(), record.size(), kHost.data(), out, 1, nullptr),
              PELKO_BAD_ARGUMENT);
    std::vector<std::uint8_t> storage(200);
    std::copy(record.begin(), record.end(), storage.begin());
    // The output starts 8 bytes into the 62-byte record, so input and output overlap.
    auto* inside = reinterpret_cast<pelko_fleet_head*>(storage.data() + 8);
    EXPECT_EQ(
        pelko_fleet_heads_read(storage.data(), record.size(), kHost.data(), inside, 1, &count),
        PELKO_BAD_ARGUMENT);
}

} // namespace
