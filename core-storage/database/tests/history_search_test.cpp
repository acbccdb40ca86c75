/*
 * Searches a hand-filled history with a resumable cursor and checks the hits, the cursor and the
 * limits on each call. A search begins from a snapshot and a query, which yields a cursor; each
 * call takes a cursor and returns hits together with a new cursor to pass to the next call, until
 * it is marked complete. The cursor holds all progress, including the place inside a long text, so
 * several tests inspect or alter its fields directly.
 */
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/history_database_test.h"
#include "core-storage/history/history_operations.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko::storage {
namespace {

using namespace testing;
using Case = CoreHistoryStorageErrorCase;
using Field = CoreHistorySearchField;
using Revision = HistoryFixture::Revision;

using HistorySearchTest = HistoryDatabaseTest;

// Item 3 matches in both its text and its name but yields a single hit, in the text, because text
// is searched before the name. Offsets count bytes from the start of the field: "an older " is
// nine bytes long, so the older hit is at 9.
TEST_F(HistorySearchTest, AnItemGivesOneHitInItsFirstMatchingFieldAndTheSearchGoesOlder) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        h.revision(h.item(1, {10, 0}), {10, 0}, Revision().withText("an older needle"));
        h.revision(h.item(2, {20, 0}), {20, 0}, Revision().withText("no match here"));
        const auto newest =
            h.revision(h.item(3, {30, 0}), {30, 0},
                       Revision().withText("the needle is here").withName("needle name"));
        auto cursor = history::beginHistorySearch(d, h.snapshot(100'000), "needle");
        // A call ends after 32 hits or 32 items; here one hit per matching item.
        const auto page = history::searchHistory(d, cursor);
        ASSERT_EQ(page.hits.size(), 2u);
        EXPECT_EQ(page.hits[0].entry, newest);
        EXPECT_EQ(page.hits[0].field, Field::text);
        EXPECT_EQ(page.hits[0].offset, 4u);
        EXPECT_EQ(page.hits[0].context, "the needle is here");
        EXPECT_EQ(page.hits[1].entry.id, HistoryFixture::itemID(1));
        EXPECT_EQ(page.hits[1].offset, 9u);
        EXPECT_TRUE(page.cursor.complete);
        EXPECT_EQ(page.cursor.before, (CoreHistoryPosition{10, 0}));
        // Searching again with a complete cursor is harmless: it finds nothing and returns the
        // same cursor.
        const auto done = history::searchHistory(d, page.cursor);
        EXPECT_TRUE(done.hits.empty());
        EXPECT_EQ(done.cursor, page.cursor);

        // Only the name matches: the hit lies in the name.
        h.revision(h.item(4, {40, 0}), {40, 0},
                   Revision().withText("nothing").withName("a needle"));
        // A new search is needed to see item 4, since the earlier cursor has already gone past
        // that position. The older matches follow it in the results, so only the leading hit is
        // checked.
        const auto named = history::searchHistory(
            d, history::beginHistorySearch(d, h.snapshot(100'000), "needle"));
        ASSERT_FALSE(named.hits.empty());
        EXPECT_EQ(named.hits[0].field, Field::name);
        EXPECT_EQ(named.hits[0].offset, 2u);
    });
}

// A match may be split across two reads, because the last bytes of one are kept and joined to the
// next. Missing text must not be bridged in the same way, or a hit would claim words that were
// never adjacent.
TEST_F(HistorySearchTest, MatchesSpanTwoReadsButNeverAGap) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        // "needle" starts three bytes before the end of the first 65,536-byte read.
        const std::string spanning = std::string(65'533, 'x') + "needle" + "yyy";
        h.revision(h.item(1, {10, 0}), {10, 0}, Revision().withText(spanning));
        const auto gapped = h.item(2, {20, 0});
        h.revision(gapped, {20, 0}, Revision().withText("xxneedleyy"));
        h.textGap(gapped, {20, 0}, 5, {20, 0}); // between "nee" and "dle"
        const auto page = history::searchHistory(
            d, history::beginHistorySearch(d, h.snapshot(100'000), "needle"));
        ASSERT_EQ(page.hits.size(), 1u);
        EXPECT_EQ(page.hits[0].entry.id, HistoryFixture::itemID(1));
        // The offset is relative to the whole text, not to the read in which the match was
        // completed.
        EXPECT_EQ(page.hits[0].offset, 65'533u);
        EXPECT_TRUE(page.cursor.complete);
    });
}

TEST_F(HistorySearchTest, ACallFinishesAtMostThirtyTwoItemsAndReadsAtMostHalfAMebibyte) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        for (std::uint32_t n = 1; n <= 40; ++n)
            h.revision(h.item(n, {10 * n, 0}), {10 * n, 0}, Revision().withText("plain"));
        const auto snapshot = h.snapshot(100'000);
        const auto first =
            history::searchHistory(d, history::beginHistorySearch(d, snapshot, "needle"));
        EXPECT_TRUE(first.hits.empty());
        EXPECT_FALSE(first.cursor.complete);
        // The items sit at 10 to 400, so the 32 newest are those from 400 down to 90. Eight remain
        // for the second call, which completes the search.
        EXPECT_EQ(first.cursor.before, (CoreHistoryPosition{90, 0})); // the 32nd newest
        const auto second = history::searchHistory(d, first.cursor);
        EXPECT_TRUE(second.hits.empty());
        EXPECT_TRUE(second.cursor.complete);

        // A 1 MiB text takes two calls: the first stops inside it.
        const std::string big(1'048'576, 'z');
        // Position 5000 makes this the newest item, so a fresh search over the same snapshot meets
        // it before the 40 small ones.
        const auto large = h.item(100, {5000, 0});
        h.revision(large, {5000, 0}, Revision().withText(big).unstored());
        for (std::uint64_t at = 0; at < big.size(); at += 65'536)
            h.chunk(large, {5000, 0}, at, std::string_view(big).substr(at, 65'536));
        const auto partway =
            history::searchHistory(d, history::beginHistorySearch(d, snapshot, "needle"));
        EXPECT_EQ(partway.cursor.item, large);
        // The budget of 524,288 bytes is eight reads of 65,536, half of the text. The tail is one
        // byte shorter than the six-byte query, the most that can belong to a match still
        // unfinished.
        EXPECT_EQ(partway.cursor.offset, 524'288u);
        EXPECT_EQ(partway.cursor.scannedBytes, 524'288u);
        EXPECT_EQ(partway.cursor.tail.size(), 5u);
        // The second call reads the rest of the text and stops there, its budget spent.
        const auto rest = history::searchHistory(d, partway.cursor);
        EXPECT_EQ(rest.cursor.item, large);
        // The text is finished but the item is not: its name is still to be searched, so the
        // cursor stays on it. The scanned count adds up over calls, 524,288 twice.
        EXPECT_EQ(rest.cursor.field, Field::name);
        EXPECT_EQ(rest.cursor.scannedBytes, 1'048'576u);
    });
}

TEST_F(HistorySearchTest, QueriesAndCursorsAreChecked) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        h.revision(h.item(1, {10, 0}), {10, 0}, Revision().withText("text"));
        const auto snapshot = h.snapshot(100'000);
        // A query may have 1 to 256 bytes and no zero byte. The last bad query passes its length
        // explicitly, since the literal would otherwise end at the zero.
        EXPECT_NO_THROW(history::beginHistorySearch(d, snapshot, std::string(256, 'q')));
        for (const std::string& query :
             {std::string(257, 'q'), std::string(), std::string("a\0b", 3)})
            EXPECT_EQ(failure([&] { history::beginHistorySearch(d, snapshot, query); }),
                      Case::invalid);

        const auto cursor = history::beginHistorySearch(d, snapshot, "needle");
        // Each altered cursor breaks one rule. Here the tail has six bytes where "needle" allows
        // five, and the offset is raised to 6 so that only the tail's length is wrong.
        auto longTail = cursor;
        longTail.tail = Bytes(6, 'n');
        longTail.offset = 6;
        // The tail is text already read just before the offset, so two bytes of it cannot fit
        // before offset 1.
        auto offsetBelowTail = cursor;
        offsetBelowTail.tail = Bytes(2, 'n');
        offsetBelowTail.offset = 1;
        // This is 2 to the power 63, which turns negative as a signed 64-bit integer.
        auto negativeOffset = cursor;
        negativeOffset.offset = 9'223'372'036'854'775'808u;
        // Adding one call's budget of 524,288 to this count would wrap an unsigned 64-bit number
        // round to zero.
        auto scannedTooMuch = cursor;
        scannedTooMuch.scannedBytes = 18'446'744'073'709'551'615u - 524'287u;
        auto unknownItem = cursor;
        unknownItem.item = HistoryFixture::itemID(77);
        for (const auto& bad :
             {longTail, offsetBelowTail, negativeOffset, scannedTooMuch, unknownItem})
            EXPECT_EQ(failure([&] { history::searchHistory(d, bad); }), Case::invalid);

        // A call that fails leaves the caller's cursor as it was, ready to be offered again.
        rows::execute(d.database(), "UPDATE history_generations SET state=0");
        // The generation is checked again on every search call, not just when the search begins,
        // so withdrawing it in between stops a cursor that was valid. Once the state is back to 1,
        // the same cursor runs to the end.
        EXPECT_EQ(failure([&] { history::searchHistory(d, cursor); }), Case::unavailable);
        rows::execute(d.database(), "UPDATE history_generations SET state=1");
        EXPECT_TRUE(history::searchHistory(d, cursor).cursor.complete);
    });
}

} // namespace
} // namespace pelko::storage
