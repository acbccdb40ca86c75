/*
 * Checks how pelko_fleet_page_read turns a reply, either a binary frame or a JSON object, into a
 * page and its event bytes. Small builders make both forms from the same targets, cursors and
 * batches, and a table pairs each reply with its expected result. The read helper fills the page
 * and output with known patterns before the call, which lets the tests see whether a refusal wrote
 * anything. Two further tests cover buffers that are too small and pointers that are null or
 * overlap.
 */
#include "native/testing/event_batch_builder.h"
#include "native/testing/status_reply_builder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <pelko/fleet.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using pelko::test_support::eventBatch;

// Some JSON replies in the table spell out 41 and sync-7 as literal text, so a change to this
// value or to kId must be made there too.
constexpr std::uint64_t kCursor = 41;
// No sequence can follow this one, because adding 1 wraps to 0; the table uses it to test a cursor
// that has nowhere left to go.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
const std::string kId = "sync-7";

pelko_target targetOf(std::uint8_t host, std::uint8_t session, std::uint8_t incarnation) {
    pelko_target t{};
    std::memset(t.host, host, 16);
    std::memset(t.session, session, 16);
    std::memset(t.incarnation, incarnation, 16);
    return t;
}

const pelko_target kTarget = targetOf(1, 2, 3);
// This target and the next each differ from kTarget in a single field, so a mismatch can be traced
// to the incarnation or the session alone.
const pelko_target kOtherIncarnation = targetOf(1, 2, 4);
const pelko_target kOtherSession = targetOf(1, 9, 3);

void putBe64(Bytes& out, std::uint64_t v) {
    pelko::test_support::putBigEndian(out, v, 8);
}

// The fixed part is 4 magic bytes, version, pruned flag, a 48-byte target and two 8-byte numbers:
// 4 + 1 + 1 + 48 + 8 + 8 = 70 bytes. The batch follows with no length of its own, and version
// comes last among the parameters so that just the version row has to give it.
Bytes frame(std::uint8_t pruned, const pelko_target& target, std::uint64_t after,
            std::uint64_t next, const Bytes& batch = {}, std::uint8_t version = 1) {
    Bytes out = {'P', 'L', 'K', 'F', version, pruned};
    // The target goes in as the raw bytes of the struct, so the frame layout depends on its fields
    // being in wire order with no padding between them.
    const auto* t = reinterpret_cast<const std::uint8_t*>(&target);
    out.insert(out.end(), t, t + sizeof target);
    putBe64(out, after);
    putBe64(out, next);
    out.insert(out.end(), batch.begin(), batch.end());
    return out;
}

std::string targetJson(const pelko_target& t) {
    return pelko::test_support::StatusReplyBuilder::targetJSON(t);
}

std::string base64(const Bytes& bytes) {
    // The length macro counts a terminating NUL as well. Three bytes need 4 characters and so 5
    // places, and the resize below drops the last one to leave just the 4 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The id can be replaced to test a reply to another request. The pad adds spaces after the closing
// brace, which JSON allows, so a reply can be brought to an exact size without changing what it
// says.
Bytes okJson(const pelko_target& target, std::uint64_t cursor, const Bytes& batch,
             bool has_more = false, const std::string& id = kId, std::size_t pad = 0) {
    return text(R"({"id":")" + id + R"(","ok":true,"target":)" + targetJson(target) +
                R"(,"cursor":)" + std::to_string(cursor) + R"(,"has_more":)" +
                (has_more ? "true" : "false") + R"(,"batch_base64":")" + base64(batch) + "\"}" +
                std::string(pad, ' '));
}

// The target and reset_after are written for each error, even where the expected page ignores
// them; replies that lack a target or carry an unreadable one are written out by hand in the
// table.
Bytes errorJson(const std::string& error, const pelko_target& target, std::uint64_t reset) {
    return text(R"({"id":")" + kId + R"(","ok":false,"error":")" + error + R"(","target":)" +
                targetJson(target) + R"(,"reset_after":)" + std::to_string(reset) + "}");
}

// Events following on from `cursor`, the first `skip` sequences left out.
Bytes events(std::uint64_t cursor, int count, std::uint32_t body = 3, int skip = 0) {
    // With cursor 41, a count of 2 gives sequences 42 and 43; a skip of 1 gives 43 and 44, which
    // leaves a gap right after the cursor.
    std::vector<pelko::test_support::BatchEvent> list;
    for (int i = 0; i < count; ++i)
        list.push_back({kTarget, cursor + 1 + skip + i, body});
    return eventBatch(list);
}

// A single event of `cursor` + 1 whose batch is `length` bytes long.
Bytes batchOfLength(std::size_t length) {
    // The other 84 bytes are what a batch with one event takes besides its body, so a length of
    // 16,384 needs a body of 16,300. A length below 84 would wrap around in the unsigned
    // subtraction.
    return eventBatch({{kTarget, kCursor + 1, static_cast<std::uint32_t>(length - 84)}});
}

struct Read {
    pelko_status status;
    pelko_fleet_page page;
    Bytes output;
};

// The capacity is just what the reader is told. The buffer stays at 16,384 bytes whatever is
// passed, so a caller must not give a larger number.
Read read(const Bytes& reply, std::uint64_t cursor = kCursor, std::size_t capacity = 16384) {
    Bytes scratch(PELKO_FLEET_SCRATCH);
    Bytes output(16384, 0xCD);
    pelko_fleet_page page;
    // Filling each byte makes an untouched 64-bit cursor read as 0xABABABABABABABAB, which is the
    // value the refusal checks look for.
    std::memset(&page, 0xAB, sizeof page);
    const auto status = pelko_fleet_page_read(
        reply.data(), reply.size(), reinterpret_cast<const std::uint8_t*>(kId.data()), kId.size(),
        &kTarget, cursor, scratch.data(), scratch.size(), output.data(), capacity, &page);
    return {status, page, output};
}

// The braces for page give cursor, length, pruned and retired in that order. Refusal rows leave
// page and batch empty because neither is compared for them.
struct Case {
    const char* name;
    Bytes reply;
    std::uint64_t cursor;
    pelko_status status;
    pelko_fleet_page page; // compared on success
    Bytes batch;           // the bytes the output must start with
};

TEST(FleetPage, RepliesReadAsPagesOrRefusals) {
    // These are events 42 and 43, so a reply carrying them has to end at 43, which is kCursor + 2.
    const Bytes two = events(kCursor, 2);
    // One event fills the whole 16,384-byte output; the table also tries a batch one byte longer,
    // which is refused.
    const Bytes full = batchOfLength(16384);
    // This reply has an empty batch and is built just to be measured. The padded rows use the same
    // id, target and cursor, so their unpadded length is the same.
    const Bytes big = okJson(kTarget, kCursor, {});
    // This many spaces bring the reply exactly to the largest size accepted; the row with one more
    // space must be refused.
    const std::size_t to32k = PELKO_FLEET_MAX_FRAME - big.size();
    Bytes shortFrame = frame(0, kTarget, kCursor, kCursor);
    shortFrame.pop_back();
    // The rows fix some rules of precedence and position. An empty page stays at the cursor, a
    // page with events ends at its last one, and a pruned reply must move past the cursor and
    // carry no events. A wrong id makes a reply malformed even if its target is wrong too, while a
    // wrong target alone gives PELKO_WRONG_TARGET. SessionNotFound and WrongTarget retire the
    // target though the reply names another one, but HistoryPruned counts only when it names the
    // target asked for.
    const Case cases[] = {
        {"empty frame at the cursor",
         frame(0, kTarget, kCursor, kCursor),
         kCursor,
         PELKO_OK,
         {kCursor, 0, 0, 0},
         {}},
        {"empty frame ending past the cursor",
         frame(0, kTarget, kCursor, kCursor + 1),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"pruned empty frame",
         frame(1, kTarget, kCursor, kCursor + 5),
         kCursor,
         PELKO_OK,
         {kCursor + 5, 0, 1, 0},
         {}},
        {"pruned frame at the cursor",
         frame(1, kTarget, kCursor, kCursor),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"pruned frame with events",
         frame(1, kTarget, kCursor, kCursor + 2, two),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"frame with two events",
         frame(0, kTarget, kCursor, kCursor + 2, two),
         kCursor,
         PELKO_OK,
         {kCursor + 2, two.size(), 0, 0},
         two},
        {"frame ending before its last event",
         frame(0, kTarget, kCursor, kCursor + 1, two),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"events starting at the cursor plus two",
         frame(0, kTarget, kCursor, kCursor + 3, events(kCursor, 2, 3, 1)),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"events of another session",
         frame(0, kTarget, kCursor, kCursor + 1, eventBatch({{kOtherSession, kCursor + 1}})),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"frame after another cursor",
         frame(0, kTarget, kCursor + 1, kCursor + 1),
         kCursor,
         PELKO_WRONG_TARGET,
         {},
         {}},
        {"frame of another incarnation",
         frame(0, kOtherIncarnation, kCursor, kCursor),
         kCursor,
         PELKO_WRONG_TARGET,
         {},
         {}},
        {"frame of version 2",
         frame(0, kTarget, kCursor, kCursor, {}, 2),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"frame with pruned flag 2",
         frame(2, kTarget, kCursor, kCursor),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"frame of 69 bytes", shortFrame, kCursor, PELKO_MALFORMED, {}, {}},
        {"frame with a batch of 16,384 bytes",
         frame(0, kTarget, kCursor, kCursor + 1, full),
         kCursor,
         PELKO_OK,
         {kCursor + 1, 16384, 0, 0},
         full},
        {"cursor at the largest value, nothing new",
         frame(0, kTarget, kMax, kMax),
         kMax,
         PELKO_OK,
         {kMax, 0, 0, 0},
         {}},
        {"cursor at the largest value with events",
         frame(0, kTarget, kMax, kMax, eventBatch({{kTarget, kMax}})),
         kMax,
         PELKO_MALFORMED,
         {},
         {}},
        {"JSON page",
         okJson(kTarget, kCursor + 2, two),
         kCursor,
         PELKO_OK,
         {kCursor + 2, two.size(), 0, 0},
         two},
        {"reply of 32,768 bytes",
         okJson(kTarget, kCursor, {}, false, kId, to32k),
         kCursor,
         PELKO_OK,
         {kCursor, 0, 0, 0},
         {}},
        {"reply of 32,769 bytes",
         okJson(kTarget, kCursor, {}, false, kId, to32k + 1),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"JSON with the wrong id and target",
         okJson(kOtherSession, kCursor, {}, false, "sync-8"),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"JSON for another target",
         okJson(kOtherSession, kCursor, {}),
         kCursor,
         PELKO_WRONG_TARGET,
         {},
         {}},
        {"JSON page without its target",
         text(R"({"id":"sync-7","ok":true,"cursor":41,"has_more":false,"batch_base64":""})"),
         kCursor,
         PELKO_WRONG_TARGET,
         {},
         {}},
        {"JSON page whose target is not an object",
         text(R"({"id":"sync-7","ok":true,"target":"a","cursor":41,"has_more":false,)"
              R"("batch_base64":""})"),
         kCursor,
         PELKO_WRONG_TARGET,
         {},
         {}},
        {"JSON page whose target has a short identity",
         text(R"({"id":"sync-7","ok":true,"target":{"host":"01","session":"02",)"
              R"("incarnation":"03"},"cursor":41,"has_more":false,"batch_base64":""})"),
         kCursor,
         PELKO_WRONG_TARGET,
         {},
         {}},
        {"JSON empty batch with more to come",
         okJson(kTarget, kCursor, {}, true),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"JSON batch of 16,384 bytes",
         okJson(kTarget, kCursor + 1, full),
         kCursor,
         PELKO_OK,
         {kCursor + 1, 16384, 0, 0},
         full},
        {"JSON batch of 16,385 bytes",
         okJson(kTarget, kCursor + 1, batchOfLength(16385)),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"session not found for another target",
         errorJson("SessionNotFound", kOtherSession, 0),
         kCursor,
         PELKO_OK,
         {kCursor, 0, 0, 1},
         {}},
        {"wrong target",
         errorJson("WrongTarget", kOtherSession, 0),
         kCursor,
         PELKO_OK,
         {kCursor, 0, 0, 1},
         {}},
        {"history pruned",
         errorJson("HistoryPruned", kTarget, kCursor + 9),
         kCursor,
         PELKO_OK,
         {kCursor + 9, 0, 1, 0},
         {}},
        {"history pruned for another target",
         errorJson("HistoryPruned", kOtherSession, 90),
         kCursor,
         PELKO_WRONG_TARGET,
         {},
         {}},
        {"history pruned without a target",
         text(R"({"id":"sync-7","ok":false,"error":"HistoryPruned","reset_after":90})"),
         kCursor,
         PELKO_WRONG_TARGET,
         {},
         {}},
        {"history pruned with a target that cannot be read",
         text(R"({"id":"sync-7","ok":false,"error":"HistoryPruned","target":null,)"
              R"("reset_after":90})"),
         kCursor,
         PELKO_WRONG_TARGET,
         {},
         {}},
        {"history pruned at the cursor",
         errorJson("HistoryPruned", kTarget, kCursor),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"another error code", errorJson("Busy", kTarget, 90), kCursor, PELKO_MALFORMED, {}, {}},
        {"bad base64",
         text(R"({"id":"sync-7","ok":true,"target":)" + targetJson(kTarget) +
              R"(,"cursor":41,"has_more":false,"batch_base64":"A==="})"),
         kCursor,
         PELKO_MALFORMED,
         {},
         {}},
        {"not an object", text("[1]"), kCursor, PELKO_MALFORMED, {}, {}},
        {"empty reply", {}, kCursor, PELKO_MALFORMED, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = read(c.reply, c.cursor);
        // A wrong status ends the whole test here, since the page and output checks below depend
        // on which outcome was reached. Rows after it do not run, and the trace names the row that
        // failed.
        ASSERT_EQ(got.status, c.status);
        // A refusal must leave the patterns from read in place; the cursor and the first output
        // byte serve as samples.
        if (c.status != PELKO_OK) {
            EXPECT_EQ(got.page.cursor, 0xABABABABABABABABu);
            EXPECT_EQ(got.output[0], 0xCD);
            continue;
        }
        EXPECT_EQ(got.page.cursor, c.page.cursor);
        EXPECT_EQ(got.page.length, c.page.length);
        EXPECT_EQ(got.page.pruned, c.page.pruned);
        EXPECT_EQ(got.page.retired, c.page.retired);
        // This compares just as many bytes as the row's batch holds, so an empty batch passes
        // whatever the output contains. The check on page.length is what catches a wrong size.
        EXPECT_TRUE(std::equal(c.batch.begin(), c.batch.end(), got.output.begin()));
    }
}

TEST(FleetPage, ShortOutputOrScratchGivesTwoAndWritesNothing) {
    const Bytes two = events(kCursor, 2);
    // Both reply forms carry the same batch, so the frame path and the base64 path have to report
    // a short output in the same way.
    for (const auto& reply :
         {frame(0, kTarget, kCursor, kCursor + 2, two), okJson(kTarget, kCursor + 2, two)}) {
        // The capacity is one byte less than the batch, the nearest size that must fail.
        const auto got = read(reply, kCursor, two.size() - 1);
        EXPECT_EQ(got.status, PELKO_OUTPUT_TOO_SMALL);
        EXPECT_EQ(got.page.cursor, 0xABABABABABABABABu);
        EXPECT_EQ(got.output[0], 0xCD);
    }
    const Bytes reply = okJson(kTarget, kCursor + 2, two);
    // Now the output is ample and the scratch is cut to 256 bytes, so the same status has to come
    // from the scratch. A JSON reply is used for this.
    Bytes scratch(256);
    Bytes output(16384);
    pelko_fleet_page page{};
    EXPECT_EQ(pelko_fleet_page_read(reply.data(), reply.size(),
                                    reinterpret_cast<const std::uint8_t*>(kId.data()), kId.size(),
                                    &kTarget, kCursor, scratch.data(), scratch.size(),
                                    output.data(), output.size(), &page),
              PELKO_OUTPUT_TOO_SMALL);
}

TEST(FleetPage, NullOrOverlappingRangesAreBadArguments) {
    // Six ranges at 8-aligned places of one buffer; each pair is made to share a byte in turn.
    const Bytes reply = frame(0, kTarget, kCursor, kCursor);
    // The order is reply, id, target, scratch, output, page, and the indexes in places, where and
    // moved follow it. The 70 is the length of a frame with no batch. The id is 8 bytes left at
    // zero, as a frame holds no id to compare.
    constexpr std::size_t kSizes[6] = {
        70, 8, sizeof(pelko_target), PELKO_FLEET_SCRATCH, 16384, sizeof(pelko_fleet_page)};
    // Elements of 64 bits give the base the 8-byte alignment that the page struct needs. The six
    // ranges and their gaps must fit in 40,000 * 8 = 320,000 bytes.
    std::vector<std::uint64_t> memory(40000);
    auto* base = reinterpret_cast<std::uint8_t*>(memory.data());
    std::size_t places[6];
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        places[i] = at;
        // This rounds up to a multiple of 8 and adds 8 more, so neighbours never touch: the
        // 70-byte reply takes 80 bytes and the 8-byte id takes 16, which puts the target at 96.
        at += (kSizes[i] + 15) / 8 * 8;
    }
    auto call = [&](const std::size_t(&where)[6]) {
        // Both inputs are copied in on each call because their places change from call to call.
        std::memcpy(base + where[0], reply.data(), reply.size());
        std::memcpy(base + where[2], &kTarget, sizeof kTarget);
        return pelko_fleet_page_read(base + where[0], kSizes[0], base + where[1], kSizes[1],
                                     reinterpret_cast<const pelko_target*>(base + where[2]),
                                     kCursor, base + where[3], kSizes[3], base + where[4],
                                     kSizes[4],
                                     reinterpret_cast<pelko_fleet_page*>(base + where[5]));
    };
    // The untouched layout has to succeed first; otherwise the refusals below could come from
    // something other than the overlap.
    ASSERT_EQ(call(places), PELKO_OK);
    for (int i = 0; i < 6; ++i) {
        // Starting j after i takes each pair once, which makes 15 calls, and pairs of two inputs
        // are refused as well.
        for (int j = i + 1; j < 6; ++j) {
            std::size_t moved[6];
            std::copy(std::begin(places), std::end(places), moved);
            // Range j now starts at the same byte as range i. A long range can cover more than its
            // partner: the output moved to place 0 also lies over the id at 80 and the target at
            // 96.
            moved[j] = places[i];
            EXPECT_EQ(call(moved), PELKO_BAD_ARGUMENT) << i << " and " << j;
        }
    }
    Bytes scratch(PELKO_FLEET_SCRATCH);
    pelko_fleet_page page{};
    // The null reply comes with a length of 4, which sets it apart from the empty reply in the
    // table that counts as malformed. In this call and the two after it, the id and the output are
    // null with a size of 0.
    EXPECT_EQ(pelko_fleet_page_read(nullptr, 4, nullptr, 0, &kTarget, kCursor, scratch.data(),
                                    scratch.size(), nullptr, 0, &page),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_fleet_page_read(reply.data(), reply.size(), nullptr, 0, nullptr, kCursor,
                                    scratch.data(), scratch.size(), nullptr, 0, &page),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_fleet_page_read(reply.data(), reply.size(), nullptr, 0, &kTarget, kCursor,
                                    scratch.data(), scratch.size(), nullptr, 0, nullptr),
              PELKO_BAD_ARGUMENT);
}

} // namespace
