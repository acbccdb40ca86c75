// PLKE frames, envelope chunk counts and PLKD records.
#include "native/src/common.h"
#include "native/src/envelope_internal.h"
#include "native/testing/noise_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/envelope.h>
#include <pelko/method.h>

using namespace pelko::test_support;

namespace {

// Rising bytes, so that a copy that is shifted or written backwards shows in the header checks.
const std::uint8_t kCorrelation[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                       0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

Bytes encode(std::uint32_t kind, const Bytes& body, pelko_status expect = PELKO_OK) {
    pelko_frame f{};
    f.kind = kind;
    std::memcpy(f.correlation, kCorrelation, 16);
    f.body = body.data();
    f.body_length = body.size();
    Bytes out(body.size() + 32);
    ptrdiff_t n = -1;
    EXPECT_EQ(pelko_frame_encode(&f, out.data(), static_cast<ptrdiff_t>(out.size()), &n), expect);
    // This relies on n being written on refusals too. They must set it to 0, because the starting
    // -1 would turn into a huge size here.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A header that claims `body_length`, followed by `actual` body bytes.
Bytes envelope_of(std::size_t body_length, std::size_t actual, std::uint8_t kind = 1) {
    // The zero fill covers the body and the reserved bytes 5, 6 and 12 to 15, which must be zero.
    // The lines below write the rest: version at 4, kind at 7, the big-endian body length at 8 and
    // the correlation from 16.
    Bytes e(32 + actual, 0);
    std::memcpy(e.data(), "PLKE", 4);
    e[4] = 1;
    e[7] = kind;
    pelko::native::storeBe32(e.data() + 8, static_cast<std::uint32_t>(body_length));
    std::memcpy(e.data() + 16, kCorrelation, 16);
    return e;
}

// The statuses of three readers for one input. They are kept side by side because the readers
// agree on header faults but not on a body of the wrong length.
struct Answers {
    pelko_status decode, length, chunks;
};

Answers check_all(const Bytes& input) {
    pelko_frame f{};
    std::uint64_t total = 0;
    std::uint16_t count = 0;
    auto n = static_cast<ptrdiff_t>(input.size());
    return {pelko_frame_decode(input.data(), n, &f), pelko_frame_length(input.data(), n, &total),
            pelko_envelope_chunk_count(input.data(), n, &count)};
}

TEST(Frame, EncodesTheExactHeaderLayout) {
    Bytes out = encode(2, Bytes{'a', 'b', 'c'});
    // Read in order: "PLKE", version 1, two zero bytes, kind 2, length 00000003, four zero bytes,
    // the 16 correlation bytes and the body "abc".
    EXPECT_EQ(to_hex(out), "504c4b45010000020000000300000000"
                           "101112131415161718191a1b1c1d1e1f616263");
    Bytes empty = encode(8, {});
    EXPECT_EQ(empty.size(), 32u);
    pelko_frame f{};
    ASSERT_EQ(pelko_frame_decode(empty.data(), 32, &f), PELKO_OK);
    EXPECT_EQ(f.kind, 8u);
    EXPECT_EQ(f.body_length, 0u);
    // The decoded body points into the input, even when it is empty, and is not a copy. The input
    // must therefore outlive the use of the frame.
    EXPECT_EQ(f.body, empty.data() + 32);
    EXPECT_EQ(0, std::memcmp(f.correlation, kCorrelation, 16));
}

TEST(Frame, RoundTripsEveryKind) {
    for (std::uint32_t kind = 1; kind <= 8; ++kind) {
        Bytes body = filled(kind * 7, 3);
        Bytes wire = encode(kind, body);
        pelko_frame f{};
        ASSERT_EQ(pelko_frame_decode(wire.data(), static_cast<ptrdiff_t>(wire.size()), &f),
                  PELKO_OK);
        EXPECT_EQ(f.kind, kind);
        EXPECT_EQ(Bytes(f.body, f.body + f.body_length), body);
    }
}

TEST(Frame, LargestBodyIsAcceptedAndOneMoreIsOverTheLimit) {
    Bytes body(PELKO_FRAME_MAX_BODY, 0x42);
    Bytes wire = encode(1, body);
    // The limit is on the body alone: 2101248 bytes are allowed, and the 32-byte header comes on
    // top.
    EXPECT_EQ(wire.size(), 2101280u);
    Answers ok = check_all(wire);
    EXPECT_EQ(ok.decode, PELKO_OK);
    EXPECT_EQ(ok.length, PELKO_OK);
    EXPECT_EQ(ok.chunks, PELKO_OK);

    Bytes over_body(PELKO_FRAME_MAX_BODY + 1);
    encode(1, over_body, PELKO_OVER_LIMIT);
    // The input really has the extra byte, so claim and content agree and the size limit is the
    // only thing wrong.
    Answers over = check_all(envelope_of(PELKO_FRAME_MAX_BODY + 1, PELKO_FRAME_MAX_BODY + 1));
    EXPECT_EQ(over.decode, PELKO_OVER_LIMIT);
    EXPECT_EQ(over.length, PELKO_OVER_LIMIT);
    EXPECT_EQ(over.chunks, PELKO_OVER_LIMIT);
}

TEST(Frame, HeaderFaults) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
    } cases[] = {
        {"magic", 0, 'Q'},
        {"version 2", 4, 2},
        {"reserved byte 5", 5, 1},
        {"reserved byte 6", 6, 1},
        {"kind 0", 7, 0},
        {"kind 9", 7, 9},
        {"reserved byte 12", 12, 1},
        {"reserved byte 15", 15, 0x80},
    };
    for (const auto& tc : cases) {
        Bytes e = envelope_of(4, 4);
        e[tc.offset] = tc.value;
        Answers a = check_all(e);
        EXPECT_EQ(a.decode, PELKO_MALFORMED) << tc.name;
        EXPECT_EQ(a.length, PELKO_MALFORMED) << tc.name;
        EXPECT_EQ(a.chunks, PELKO_MALFORMED) << tc.name;
    }
    // The kinds that make a received frame malformed are a caller's mistake when encoding, hence
    // the other status.
    for (std::uint32_t kind : {0u, 9u})
        encode(kind, {}, PELKO_BAD_ARGUMENT);
}

TEST(Frame, LengthMismatchAndShortInput) {
    // The header claims 4 bytes and 5 follow. Decoding and chunk counting need the input to be
    // exactly one frame; the length call goes by the header and still answers.
    Bytes extra = envelope_of(4, 5);
    Answers a = check_all(extra);
    EXPECT_EQ(a.decode, PELKO_MALFORMED);
    EXPECT_EQ(a.chunks, PELKO_MALFORMED);
    EXPECT_EQ(a.length, PELKO_OK);
    std::uint64_t total = 0;
    // 32 bytes are enough to learn the whole size, 32 + 4 = 36, so a caller can find out how much
    // to wait for before the body has arrived.
    ASSERT_EQ(pelko_frame_length(extra.data(), 32, &total), PELKO_OK);
    EXPECT_EQ(total, 36u);

    Bytes short_input = envelope_of(4, 4);
    // One byte short of a header is reported as too small and not as malformed, so a caller can
    // tell "read more" from "give up".
    short_input.resize(31);
    Answers s = check_all(short_input);
    EXPECT_EQ(s.decode, PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(s.length, PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(s.chunks, PELKO_OUTPUT_TOO_SMALL);
}

TEST(Frame, EncodeCapacityAndArguments) {
    Bytes body(10, 1);
    pelko_frame f{};
    f.kind = 1;
    f.body = body.data();
    f.body_length = 10;
    // 42 is 32 + 10, just enough room. 41 is the largest capacity that must fail, and that failure
    // sets n to 0.
    Bytes out(42);
    ptrdiff_t n = -1;
    EXPECT_EQ(pelko_frame_encode(&f, out.data(), 41, &n), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(pelko_frame_encode(&f, out.data(), 42, &n), PELKO_OK);
    EXPECT_EQ(n, 42);
    // A null output with capacity 0 counts as too little room, while a null output that claims 42
    // bytes is a bad argument.
    EXPECT_EQ(pelko_frame_encode(&f, nullptr, 0, &n), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(pelko_frame_encode(&f, nullptr, 42, &n), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_frame_encode(nullptr, out.data(), 42, &n), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_frame_encode(&f, out.data(), 42, nullptr), PELKO_BAD_ARGUMENT);
    f.body = out.data() + 20; // body inside the output
    EXPECT_EQ(pelko_frame_encode(&f, out.data(), 42, &n), PELKO_BAD_ARGUMENT);
    f.body = nullptr;
    EXPECT_EQ(pelko_frame_encode(&f, out.data(), 42, &n), PELKO_BAD_ARGUMENT);
    pelko_frame d{};
    EXPECT_EQ(pelko_frame_decode(nullptr, 5, &d), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_frame_decode(out.data(), 42, nullptr), PELKO_BAD_ARGUMENT);
}

// A header written alone is the first 32 bytes of the whole frame, and read alone it gives what
// decoding the whole frame gives, without looking past it.
TEST(Frame, HeaderAloneMatchesTheWholeFrame) {
    for (std::uint32_t kind : {1u, 2u, 8u}) {
        for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{2101248}}) {
            Bytes body(length, 'x');
            Bytes whole = encode(kind, body);
            pelko_frame f{};
            f.kind = kind;
            std::memcpy(f.correlation, kCorrelation, 16);
            f.body_length = length; // no body pointer: it is not read
            std::uint8_t header[33] = {};
            ASSERT_EQ(pelko_frame_header_encode(&f, header, 32), PELKO_OK);
            EXPECT_EQ(std::memcmp(header, whole.data(), 32), 0) << kind << " " << length;

            pelko_frame alone{};
            // The whole frame is in memory, but the call is told of 32 bytes only, so the body
            // length has to come from the header field.
            ASSERT_EQ(pelko_frame_header_decode(whole.data(), 32, &alone), PELKO_OK);
            pelko_frame full{};
            ASSERT_EQ(pelko_frame_decode(whole.data(), static_cast<ptrdiff_t>(whole.size()), &full),
                      PELKO_OK);
            EXPECT_EQ(alone.kind, full.kind);
            EXPECT_EQ(std::memcmp(alone.correlation, full.correlation, 16), 0);
            EXPECT_EQ(alone.body_length, full.body_length);
            // A full decode points at the byte after the header even for an empty body; the header
            // alone gives no body pointer.
            EXPECT_EQ(alone.body, nullptr);
        }
    }
    pelko_frame f{};
    f.kind = 1;
    std::uint8_t header[32];
    EXPECT_EQ(pelko_frame_header_encode(&f, header, 31), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(pelko_frame_header_encode(nullptr, header, 32), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_frame_header_encode(&f, nullptr, 32), PELKO_BAD_ARGUMENT);
    // One byte over the body limit. The loop below sets the length back to 0, so that there the
    // kind is the only fault.
    f.body_length = 2101249;
    EXPECT_EQ(pelko_frame_header_encode(&f, header, 32), PELKO_OVER_LIMIT);
    for (std::uint32_t kind : {0u, 9u}) {
        f.kind = kind;
        f.body_length = 0;
        EXPECT_EQ(pelko_frame_header_encode(&f, header, 32), PELKO_BAD_ARGUMENT);
    }
    // The header's faults are the whole frame's; a short input is too small.
    Bytes bad = envelope_of(4, 0);
    bad[7] = 9;
    pelko_frame d{};
    EXPECT_EQ(pelko_frame_header_decode(bad.data(), 32, &d), PELKO_MALFORMED);
    // The temporary vector lives until the end of the full expression, so its data stays valid
    // during the call.
    EXPECT_EQ(pelko_frame_header_decode(envelope_of(2101249, 0).data(), 32, &d), PELKO_OVER_LIMIT);
    EXPECT_EQ(pelko_frame_header_decode(envelope_of(4, 0).data(), 31, &d), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(pelko_frame_header_decode(envelope_of(4, 0).data(), 32, nullptr), PELKO_BAD_ARGUMENT);
}

TEST(Envelope, ChunkCounts) {
    struct Row {
        std::size_t total;
        std::uint16_t chunks;
    } rows[] = {{32, 1}, {131072, 1}, {131073, 2}, {262144, 2}, {262145, 3}, {2101280, 17}};
    // A chunk holds 131072 bytes of the whole frame, header included, and the count is rounded up.
    // 131072 gives 1 and one byte more gives 2; 2101280 is 16 full chunks, or 2097152 bytes, with
    // 4128 left over, so 17.
    for (const auto& row : rows) {
        Bytes e = envelope_of(row.total - 32, row.total - 32);
        std::uint16_t count = 99;
        ASSERT_EQ(pelko_envelope_chunk_count(e.data(), static_cast<ptrdiff_t>(e.size()), &count),
                  PELKO_OK);
        EXPECT_EQ(count, row.chunks) << row.total;
    }
    std::uint16_t count = 99;
    // 35 bytes where the header asks for 36. The failed call replaces the 99 with 0, so the old
    // count does not survive a refusal.
    Bytes bad = envelope_of(4, 3);
    EXPECT_EQ(pelko_envelope_chunk_count(bad.data(), 35, &count), PELKO_MALFORMED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pelko_envelope_chunk_count(bad.data(), 35, nullptr), PELKO_BAD_ARGUMENT);
}

// --- PLKD records --------------------------------------------------------------------------------

using namespace pelko::native;

// These five fields have no byte value in common, so swapped or shifted fields show up when the
// layouts are compared.
const Bytes kSession = filled(8, 0x31);
const Bytes kInvitation = filled(16, 0x41);
const Bytes kGeneration = filled(16, 0x61);
const Bytes kHost = filled(16, 0x71);
const Bytes kHostKey = filled(32, 0x91);
const Bytes kZero(32, 0);

TEST(DirectRecord, LayoutsAreByteExact) {
    // A version 1 record is 32 bytes: "PLKD", the version, the invitation kind, two zero bytes, 16
    // bytes of invitation id and 8 of session.
    Bytes v1(32);
    ASSERT_EQ(direct_record_build(0, kZero.data(), kSession.data(), v1.data()), PELKO_OK);
    EXPECT_EQ(to_hex(v1), "504c4b4401000000" + std::string(32, '0') + "3132333435363738");
    ASSERT_EQ(direct_record_build(1, kInvitation.data(), kSession.data(), v1.data()), PELKO_OK);
    EXPECT_EQ(to_hex(v1), "504c4b4401010000" + to_hex(kInvitation) + to_hex(kSession));
    // Reading checks the record and writes it out again with the 16 host bytes behind it, so 32 +
    // 16 = 48.
    Bytes payload(48);
    ASSERT_EQ(direct_record_read(v1.data(), kHost.data(), payload.data()), PELKO_OK);
    EXPECT_EQ(to_hex(payload), to_hex(v1) + to_hex(kHost));

    // Version 2 goes on after the session with 16 bytes of generation, a big-endian 32-bit number
    // and four zero bytes: 32 + 16 + 4 + 4 = 56. Its reader adds 16 host bytes and 32 key bytes,
    // which makes 104.
    Bytes v2(56);
    ASSERT_EQ(direct_generation_build(0, kZero.data(), kSession.data(), kGeneration.data(),
                                      0x01020304, v2.data()),
              PELKO_OK);
    EXPECT_EQ(to_hex(v2), "504c4b4402000000" + std::string(32, '0') + to_hex(kSession) +
                              to_hex(kGeneration) + "0102030400000000");
    Bytes pinned(104);
    ASSERT_EQ(direct_generation_read(v2.data(), kHost.data(), kHostKey.data(), pinned.data()),
              PELKO_OK);
    EXPECT_EQ(to_hex(pinned), to_hex(v2) + to_hex(kHost) + to_hex(kHostKey));
}

TEST(DirectRecord, BuildRefusals) {
    Bytes out(56);
    Bytes zero_session(8, 0);
    EXPECT_EQ(direct_record_build(0, kZero.data(), zero_session.data(), out.data()),
              PELKO_BAD_ARGUMENT);
    // Kind and id must fit together: kind 0 goes with a zero id and kind 1 with a nonzero one.
    // Both wrong pairs are tried, then kind 3, which cannot be built at all.
    EXPECT_EQ(direct_record_build(0, kInvitation.data(), kSession.data(), out.data()),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(direct_record_build(1, kZero.data(), kSession.data(), out.data()),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(direct_record_build(3, kInvitation.data(), kSession.data(), out.data()),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(direct_generation_build(0, kZero.data(), kSession.data(), kGeneration.data(), 0,
                                      out.data()),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(
        direct_generation_build(0, kZero.data(), kSession.data(), kZero.data(), 1, out.data()),
        PELKO_BAD_ARGUMENT);
}

TEST(DirectRecord, ReadRefusals) {
    Bytes good1(32), good2(56), payload(104);
    ASSERT_EQ(direct_record_build(1, kInvitation.data(), kSession.data(), good1.data()), PELKO_OK);
    ASSERT_EQ(direct_generation_build(1, kInvitation.data(), kSession.data(), kGeneration.data(), 7,
                                      good2.data()),
              PELKO_OK);
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
    } cases[] = {{"magic", 3, 'E'},           {"version", 4, 3},
                 {"invitation kind 3", 5, 3}, {"invitation kind 0 with an id", 5, 0},
                 {"reserved byte 6", 6, 1},   {"reserved byte 7", 7, 1}};
    // Both versions share the layout of their first 8 bytes, so one table of offsets serves both
    // readers.
    for (const auto& tc : cases) {
        Bytes r1 = good1, r2 = good2;
        r1[tc.offset] = tc.value;
        r2[tc.offset] = tc.value;
        EXPECT_EQ(direct_record_read(r1.data(), kHost.data(), payload.data()), PELKO_BAD_ARGUMENT)
            << tc.name;
        EXPECT_EQ(direct_generation_read(r2.data(), kHost.data(), kHostKey.data(), payload.data()),
                  PELKO_BAD_ARGUMENT)
            << tc.name;
    }
    Bytes r2 = good2;
    // Byte 54 is one of the four closing bytes, 52 to 55, which exist only in version 2 and must
    // be zero.
    r2[54] = 1;
    EXPECT_EQ(direct_generation_read(r2.data(), kHost.data(), kHostKey.data(), payload.data()),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(direct_record_read(good1.data(), kZero.data(), payload.data()), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(direct_generation_read(good2.data(), kHost.data(), kZero.data(), payload.data()),
              PELKO_BAD_ARGUMENT);
    // A good version 2 record is refused by the version 1 reader: the version byte does not switch
    // it to the other layout.
    EXPECT_EQ(direct_record_read(good2.data(), kHost.data(), payload.data()), PELKO_BAD_ARGUMENT);
    // Invitation kind 2 is read, though nothing here writes it.
    Bytes kind2 = good1;
    kind2[5] = 2;
    EXPECT_EQ(direct_record_read(kind2.data(), kHost.data(), payload.data()), PELKO_OK);
}

} // namespace

namespace {

bool retry(const std::string& method, std::uint32_t kind, std::uint32_t count,
           pelko_status expect = PELKO_OK) {
    // 9 is neither answer, so the helper returns false both for a written 0 and for a value left
    // alone. The refusal tests call it for the status check inside and ignore the result.
    std::uint8_t allowed = 9;
    EXPECT_EQ(pelko_read_retry_allowed(reinterpret_cast<const std::uint8_t*>(method.data()),
                                       static_cast<ptrdiff_t>(method.size()), kind, count,
                                       &allowed),
              expect)
        << method;
    return allowed == 1;
}

// A method that enters or leaves the read-only set needs a change here and in the count of 35
// below.
const char* const kReadOnly[] = {"hello",
                                 "host.catalog",
                                 "host.provider",
                                 "host.directories",
                                 "host.models",
                                 "host.accounts.read",
                                 "host.accounts.refresh",
                                 "project.list",
                                 "project.read",
                                 "project.git",
                                 "session.list",
                                 "session.status",
                                 "session.activity",
                                 "attention.list",
                                 "attention.cleared",
                                 "repo.status",
                                 "repo.forge",
                                 "host.ports",
                                 "host.status",
                                 "host.accounts.route",
                                 "host.worktree_name",
                                 "host.search",
                                 "notification.settings",
                                 "terminal.history",
                                 "api.list",
                                 "api.describe",
                                 "owner.confirmation.list",
                                 "grant.list",
                                 "grant.explain",
                                 "policy.show",
                                 "contact.list",
                                 "contact.show",
                                 "gateway.list",
                                 "home.show",
                                 "card.list"};

TEST(ReadRetry, OnlyReadOnlyMethodsAfterALostConnectionAndOnlyOnce) {
    // With a count of 0 the retry is allowed, with 1 it is denied, and 2 is a bad argument, as the
    // refusals further down show.
    EXPECT_TRUE(retry("session.list", 5, 0));
    EXPECT_FALSE(retry("session.list", 5, 1));
    EXPECT_FALSE(retry("device.list", 5, 0));
    // Kinds 0 to 17 are accepted as input, but only 4, 5 and 6 allow a retry. 18 is refused as a
    // bad argument.
    for (std::uint32_t kind = 0; kind <= 17; ++kind) {
        EXPECT_EQ(retry("host.status", kind, 0), kind >= 4 && kind <= 6) << kind;
    }
    for (const char* name : kReadOnly)
        EXPECT_TRUE(retry(name, 6, 0)) << name;
    // The read-only table is exactly these 35 methods.
    std::size_t read_only = 0;
    // The loop before showed that the listed names are allowed; this one counts the allowed
    // methods in the whole method table. The list has 35 different names, so a count of 35 means
    // that there are no others.
    for (std::uint32_t code = 0; code < pelko_method_count(); ++code) {
        pelko_method_info info{};
        ASSERT_EQ(pelko_method_describe(code, &info), PELKO_OK);
        std::string name(reinterpret_cast<const char*>(info.name),
                         static_cast<std::size_t>(info.name_length));
        if (retry(name, 4, 0))
            ++read_only;
    }
    EXPECT_EQ(read_only, 35u);
}

TEST(ReadRetry, Refusals) {
    retry("session.list", 18, 0, PELKO_BAD_ARGUMENT);
    retry("session.list", 4, 2, PELKO_BAD_ARGUMENT);
    // An unknown method is a bad argument. That differs from "device.list" above, which is known
    // and simply denied.
    retry("session.lists", 4, 0, PELKO_BAD_ARGUMENT);
    retry("", 4, 0, PELKO_BAD_ARGUMENT);
    retry(std::string(65, 'a'), 4, 0, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(
        pelko_read_retry_allowed(reinterpret_cast<const std::uint8_t*>("hello"), 5, 4, 0, nullptr),
        PELKO_BAD_ARGUMENT);
}

} // namespace
