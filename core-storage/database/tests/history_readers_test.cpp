/*
 * Fills a history database by hand through a fixture, then reads it back through the history
 * functions and checks either the values returned or the error case thrown. Each read takes a
 * snapshot, whose upper cursor decides which revisions are visible, so the tests write rows at
 * chosen positions on either side of that limit. Pages hand back positions that feed the next page
 * call, and text reads hand back an offset that feeds the next read. The last test needs no
 * database and checks only how bytes are trimmed for display.
 */
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/history_database_test.h"
#include "core-storage/history/history_operations.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/history/core_history_records.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko::storage {
namespace {

using namespace testing;
using Case = CoreHistoryStorageErrorCase;
using Field = CoreHistorySearchField;
using test_support::errorCaseOf;
using Revision = HistoryFixture::Revision;

using HistoryReadersTest = HistoryDatabaseTest;

// A snapshot is readable when its generation belongs to the same target, has state 1 or 2, and has
// a cursor at least as high as the snapshot's upper. With upper 40, a generation at cursor 40
// passes and one at 39 does not. The rejected rows each break just one of these conditions, so a
// wrong result points at a single check.
TEST_F(HistoryReadersTest, ASnapshotReadsOnlyAPublishedGenerationOfItsTargetThatHasCaughtUp) {
    struct Row {
        const char* why;
        std::uint64_t cursor;
        std::uint64_t state;
        bool otherTarget;
        std::uint64_t upper;
        bool readable;
    } rows[] = {
        {"published and caught up", 40, 1, false, 40, true},
        {"retired still reads", 40, 2, false, 40, true},
        {"not yet published", 40, 0, false, 40, false},
        {"behind the snapshot", 39, 1, false, 40, false},
        {"another target's generation", 40, 1, true, 40, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        turn([&](CoreConversationDatabase& d) {
            HistoryFixture h(d.database(), target_);
            // The generation is written by hand here, because its cursor, state and target are the
            // very things under test.
            h.generation(row.cursor, row.state,
                         row.otherTarget ? std::optional(testing::target(9, 9, 9)) : std::nullopt);
            const auto snapshot = h.snapshot(row.upper);
            const auto id = h.item(1, {5, 0});
            h.revision(id, {5, 0}, Revision().withText("hello"));
            // The calls run in order and the first throw ends the lambda. A readable row therefore
            // needs all five to pass, while in an unreadable row the error comes from whichever
            // call throws first.
            auto reads = [&] {
                history::historyPage(d, snapshot, {}, {}, false, 32);
                history::historyEntry(d, snapshot, id);
                history::historyText(d, snapshot, id, 0, 10);
                history::historyGaps(d, snapshot, 0, 32);
                history::beginHistorySearch(d, snapshot, "x");
            };
            if (row.readable) {
                EXPECT_NO_THROW(reads());
            } else {
                EXPECT_EQ(failure(reads), Case::unavailable);
            }
        });
    }
    // A generation that does not exist at all.
    turn([&](CoreConversationDatabase& d) {
        // No generation is written before the snapshot is used, and the result is the same
        // unavailable error as for a generation that is present but unreadable.
        HistoryFixture h(d.database(), target_);
        EXPECT_EQ(failure([&] { history::historyPage(d, h.snapshot(1), {}, {}, false, 1); }),
                  Case::unavailable);
    });
}

// Writes 33 items, one more than the largest page, so that a full page leaves exactly one item
// over. The second part of each position is the item number's parity, which makes the links prove
// that both parts are carried: item 1 sits at {10, 1} and item 2 at {20, 0}.
TEST_F(HistoryReadersTest, PagesGoNewestFirstAndLinkBothWays) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        for (std::uint32_t n = 1; n <= 33; ++n) {
            const auto id = h.item(n, {10 * n, n % 2});
            h.revision(id, {10 * n, n % 2}, Revision().withText("text " + std::to_string(n)));
        }
        const auto snapshot = h.snapshot(1000);
        const auto first = history::historyPage(d, snapshot, {}, {}, false, 32);
        ASSERT_EQ(first.items.size(), 32u);
        EXPECT_EQ(first.items.front().entry.id, HistoryFixture::itemID(33));
        EXPECT_EQ(first.items.front().preview, "text 33");
        EXPECT_EQ(first.items.front().provider, "codex");
        // The link is the position of the oldest item on the page, not of the next one to fetch:
        // items 33 down to 2 are shown, so it is item 2's {20, 0}. Nothing is newer than item 33,
        // so there is no link that way.
        EXPECT_EQ(first.nextBefore, (CoreHistoryPosition{20, 0}));
        EXPECT_EQ(first.nextAfter, std::nullopt);
        EXPECT_EQ(first.snapshot, snapshot);

        // A before position is exclusive. Passing item 2's position returns item 1 alone, without
        // repeating item 2.
        const auto older = history::historyPage(d, snapshot, first.nextBefore, {}, false, 32);
        ASSERT_EQ(older.items.size(), 1u);
        EXPECT_EQ(older.items[0].entry.id, HistoryFixture::itemID(1));
        EXPECT_EQ(older.nextBefore, std::nullopt);
        EXPECT_EQ(older.nextAfter, (CoreHistoryPosition{10, 1}));

        // After the oldest: the next newer items, still newest first.
        const auto newer =
            history::historyPage(d, snapshot, {}, CoreHistoryPosition{10, 1}, false, 3);
        // Reading after {10, 1} picks the three items nearest to it, 2, 3 and 4, and not the three
        // newest of the whole history. They are then given newest first, so item 4 leads, and the
        // links are the positions of the two ends.
        ASSERT_EQ(newer.items.size(), 3u);
        EXPECT_EQ(newer.items[0].entry.id, HistoryFixture::itemID(4));
        EXPECT_EQ(newer.items[2].entry.id, HistoryFixture::itemID(2));
        EXPECT_EQ(newer.nextBefore, (CoreHistoryPosition{20, 0}));
        EXPECT_EQ(newer.nextAfter, (CoreHistoryPosition{40, 0}));

        // These limits lie just outside the accepted range: an empty page cannot be asked for, and
        // 32 is the largest size that works above.
        for (std::size_t limit : {std::size_t{0}, std::size_t{33}})
            EXPECT_EQ(failure([&] { history::historyPage(d, snapshot, {}, {}, false, limit); }),
                      Case::invalid)
                << limit;
        // Before and after exclude each other. Giving both is an error, even though each position
        // is valid alone.
        EXPECT_EQ(failure([&] {
                      history::historyPage(d, snapshot, CoreHistoryPosition{20, 0},
                                           CoreHistoryPosition{10, 0}, false, 5);
                  }),
                  Case::invalid);
    });
}

// With the filter flag set, a page holds just the newest matching message, whatever the limit: two
// of the four items are messages, yet a limit of 5 returns one. Kind 2 is the one that passes;
// kinds 3 and 4 are passed over.
TEST_F(HistoryReadersTest, TheLastMessageFilterKeepsMessagesAndLabelsThatAreNotJSON) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        // Oldest to newest: a message, a tool call, a message, a reasoning item.
        h.revision(h.item(1, {10, 0}), {10, 0}, Revision().withKind(2));
        h.revision(h.item(2, {20, 0}), {20, 0}, Revision().withKind(4));
        h.revision(h.item(3, {30, 0}), {30, 0}, Revision().withKind(2));
        h.revision(h.item(4, {40, 0}), {40, 0}, Revision().withKind(3));
        const auto snapshot = h.snapshot(1000);

        // Item 4 is newer but is a reasoning item, so the search goes past it to item 3.
        const auto newest = history::historyPage(d, snapshot, {}, {}, true, 5);
        ASSERT_EQ(newest.items.size(), 1u);
        EXPECT_EQ(newest.items[0].entry.id, HistoryFixture::itemID(3));
        // Its neighbours are items of any kind.
        EXPECT_EQ(newest.nextBefore, (CoreHistoryPosition{30, 0}));
        // The filter does not apply to the links. Item 4 is what makes a newer link exist here,
        // and as the page holds one item, both links carry that item's position.
        EXPECT_EQ(newest.nextAfter, (CoreHistoryPosition{30, 0}));

        const auto before =
            history::historyPage(d, snapshot, CoreHistoryPosition{30, 0}, {}, true, 5);
        // Starting below item 3, the tool call at {20, 0} is skipped and the message at {10, 0} is
        // found. Nothing at all lies below that, so the older link is empty.
        ASSERT_EQ(before.items.size(), 1u);
        EXPECT_EQ(before.items[0].entry.id, HistoryFixture::itemID(1));
        EXPECT_EQ(before.nextBefore, std::nullopt);
        EXPECT_EQ(before.nextAfter, (CoreHistoryPosition{10, 0}));

        // Labels that are not JSON pass the filter as a message (so the reasoning item newer
        // than it is still passed over); the row then cannot be summarised.
        const auto unreadable = h.item(5, {50, 0});
        // The snapshot was made before these two rows, but it limits by position and not by time
        // of writing. Positions 50 and 60 are under 1000, so both rows are visible to it.
        h.revision(unreadable, {50, 0}, Revision().withRawLabels("not json"));
        h.revision(h.item(6, {60, 0}), {60, 0}, Revision().withKind(3));
        try {
            history::historyPage(d, snapshot, {}, {}, true, 5);
            // Reached only if no exception was thrown, which would mean the unreadable row was
            // silently skipped or summarised.
            ADD_FAILURE() << "the page was read";
        } catch (const CoreHistoryPageFailure& failure) {
            EXPECT_EQ(failure.item(), coreHexString(unreadable));
        }
    });
}

// One item gets two revisions, at 10 and at 50, and a read uses the newest one at or below the
// snapshot's upper. Upper 49 gives the old name and text, upper 50 gives the new name, and upper 9
// is below both, so the item is not there at all.
TEST_F(HistoryReadersTest, ARevisionAboveTheSnapshotIsInvisible) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        const auto id = h.item(1, {10, 0});
        h.revision(id, {10, 0}, Revision().withText("first words").withName("old name"));
        h.revision(id, {50, 0}, Revision().withText("second words").withName("new name"));
        const auto earlier = history::historyPage(d, h.snapshot(49), {}, {}, false, 32);
        ASSERT_EQ(earlier.items.size(), 1u);
        EXPECT_EQ(earlier.items[0].name, "old name");
        EXPECT_EQ(earlier.items[0].preview, "first words");
        EXPECT_EQ(earlier.items[0].entry.revision, (CoreHistoryPosition{10, 0}));
        EXPECT_EQ(history::historyEntry(d, h.snapshot(49), id)->revision,
                  (CoreHistoryPosition{10, 0}));
        EXPECT_EQ(history::historyPage(d, h.snapshot(50), {}, {}, false, 32).items[0].name,
                  "new name");
        // For an item with no visible revision the two readers differ: the entry lookup returns an
        // empty optional, while the text read throws unavailable. Callers have to handle both.
        EXPECT_EQ(history::historyEntry(d, h.snapshot(9), id), std::nullopt);
        EXPECT_EQ(failure([&] { history::historyText(d, h.snapshot(9), id, 0, 1); }),
                  Case::unavailable);
    });
}

// One undecodable row fails the whole page, although item 1 beside it is readable. The error
// carries the item's id in hex so that a caller can tell which row stopped the page.
TEST_F(HistoryReadersTest, ARowThatDoesNotDecodeFailsThePageNamingTheItem) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        h.revision(h.item(1, {10, 0}), {10, 0}, Revision());
        const auto id = h.item(7, {20, 0});
        h.revision(id, {20, 0}, Revision().withRawHeader("{not json"));
        try {
            history::historyPage(d, h.snapshot(1000), {}, {}, false, 32);
            ADD_FAILURE() << "the page was read";
        } catch (const CoreHistoryPageFailure& failure) {
            EXPECT_EQ(failure.item(), coreHexString(id));
            // The id must also appear in the description, and the underlying reason must not be
            // empty.
            EXPECT_NE(failure.description().find(coreHexString(id)), std::string::npos);
            EXPECT_FALSE(failure.failure().empty());
        }
    });
}

TEST_F(HistoryReadersTest, TextReadsCheckTheirRangeAndChunks) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        const auto snapshot = h.snapshot(1000);
        const auto id = h.item(1, {10, 0});
        h.revision(id, {10, 0}, Revision().withText("0123456789"));
        // The text is 10 bytes long, so offset 10 is its end: a valid read that returns nothing
        // and has no next offset. Offset 11 is past the end and is an error.
        const auto end = history::historyText(d, snapshot, id, 10, 5);
        EXPECT_TRUE(end.data.empty());
        EXPECT_EQ(end.nextOffset, std::nullopt);
        EXPECT_EQ(failure([&] { history::historyText(d, snapshot, id, 11, 5); }), Case::invalid);
        // The length must be at least 1 and at most 65,536, so zero and 65,537 are refused
        // whatever the offset.
        EXPECT_EQ(failure([&] { history::historyText(d, snapshot, id, 0, 0); }), Case::invalid);
        EXPECT_EQ(failure([&] { history::historyText(d, snapshot, id, 0, 65'537); }),
                  Case::invalid);
        // The next offset is the start plus the bytes returned, 2 + 3 = 5, and is present because
        // five bytes remain.
        const auto middle = history::historyText(d, snapshot, id, 2, 3);
        EXPECT_EQ(middle.data, toBytes(std::string_view("234")));
        EXPECT_EQ(middle.nextOffset, 5u);
        // An id of 31 bytes is a malformed argument and throws, unlike a well-formed id that
        // simply finds nothing.
        EXPECT_EQ(failure([&] { history::historyEntry(d, snapshot, Bytes(31, 1)); }),
                  Case::invalid);

        // Chunks that overlap, or leave a hole, or fall short.
        struct Chunks {
            const char* why;
            std::vector<std::pair<std::uint64_t, std::string>> chunks;
        } cases[] = {
            {"overlap", {{0, "01234"}, {3, "3456789"}}},
            {"hole", {{0, "0123"}, {5, "56789"}}},
            {"short", {{0, "01234"}}},
        };
        // Numbering starts clear of item 1, and each case gets an item and position of its own: 11
        // at {111, 0}, 12 at {112, 0} and 13 at {113, 0}.
        std::uint32_t n = 10;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.why);
            const auto broken = h.item(++n, {100 + n, 0});
            // The revision still declares ten bytes of text, but its chunks are left to the loop
            // below. The reader must notice that they do not join up: a second chunk at 3 where 5
            // is due, one at 5 where 4 is due, or an end at 5 instead of 10.
            h.revision(broken, {100 + n, 0}, Revision().withText("0123456789").unstored());
            for (const auto& [offset, data] : c.chunks)
                h.chunk(broken, {100 + n, 0}, offset, data);
            EXPECT_EQ(failure([&] { history::historyText(d, snapshot, broken, 0, 10); }),
                      Case::invalid);
        }
    });
}

// Compares a raw read with a display read of the same bytes. The three-byte character occupies
// offsets 65,535 to 65,537, so a 65,536-byte read ends after its first byte.
TEST_F(HistoryReadersTest, ContentStopsAtACharacterBoundaryAndKeepsItsGaps) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        const auto snapshot = h.snapshot(1000);
        // 65,535 letters and a three-byte character across the read's end, then more text.
        const std::string text = std::string(65'535, 'a') + "\xE2\x82\xAC" + "tail";
        const auto id = h.item(1, {10, 0});
        h.revision(id, {10, 0}, Revision().withText(text));
        h.textGap(id, {10, 0}, 100, {10, 0});
        h.textGap(id, {10, 0}, 65'536, {10, 0});
        const auto raw = history::historyText(d, snapshot, id, 0, 65'536);
        EXPECT_EQ(raw.data.size(), 65'536u);
        // A gap lying exactly at the end of the read is reported with it.
        EXPECT_EQ(raw.gaps, (std::vector<std::uint64_t>{100, 65'536}));
        const auto shown = history::historyContent(d, snapshot, id, Field::text, 0);
        // The display read gives up the split character's first byte. Its next offset moves back
        // to 65,535 to match, so the following read starts with the whole character and no byte is
        // lost. The gap at 65,536 now lies beyond the returned data and is dropped from the list.
        EXPECT_EQ(shown.data.size(), 65'535u);
        EXPECT_EQ(shown.nextOffset, 65'535u);
        EXPECT_EQ(shown.gaps, (std::vector<std::uint64_t>{100}));
        const auto rest = history::historyContent(d, snapshot, id, Field::text, 65'535);
        EXPECT_EQ(std::string(rest.data.begin(), rest.data.end()), "\xE2\x82\xAC"
                                                                   "tail");
        EXPECT_EQ(rest.nextOffset, std::nullopt);
    });
}

TEST_F(HistoryReadersTest, NamesDetailsAndGapsReadWithinTheirBounds) {
    withHistory([&](CoreConversationDatabase& d, HistoryFixture& h) {
        const auto snapshot = h.snapshot(1000);
        const auto id = h.item(1, {10, 0});
        h.revision(id, {10, 0}, Revision().withName("a name").withDetail("a longer detail"));
        // The detail is 15 bytes long. Six bytes from offset 2 end at 8, which is the next offset.
        const auto detail = history::historyDetail(d, snapshot, id, 2, 6);
        EXPECT_EQ(detail.data, toBytes(std::string_view("longer")));
        EXPECT_EQ(detail.nextOffset, 8u);
        const auto name = history::historyContent(d, snapshot, id, Field::name, 2);
        EXPECT_EQ(name.data, toBytes(std::string_view("name")));
        EXPECT_EQ(name.nextOffset, std::nullopt);
        // Names follow the same rule as text: for a six-byte name, offset 6 is an empty read and
        // offset 7 is an error.
        EXPECT_TRUE(history::historyContent(d, snapshot, id, Field::name, 6).data.empty());
        EXPECT_EQ(failure([&] { history::historyContent(d, snapshot, id, Field::name, 7); }),
                  Case::invalid);
        EXPECT_EQ(failure([&] { history::historyDetail(d, snapshot, id, 16, 1); }), Case::invalid);
        // This offset is the largest signed 64-bit value, so adding even a length of 1 would
        // overflow. It must come back as an ordinary range error.
        EXPECT_EQ(failure([&] {
                      history::historyDetail(d, snapshot, id, 9'223'372'036'854'775'807u, 1);
                  }),
                  Case::invalid);
        // The range is fine but the item was never written, which is reported as unavailable and
        // not as invalid.
        EXPECT_EQ(
            failure([&] { history::historyDetail(d, snapshot, HistoryFixture::itemID(9), 0, 1); }),
            Case::unavailable);

        h.gap(10, 20, 0);
        h.gap(20, 30, 1);
        h.gap(30, 2000, 2); // beyond the snapshot
        // Reading from 15 still returns the gap from 10 to 20, because it reaches past the
        // starting cursor. The gap ending at 2000 is left out, as the snapshot stops at 1000.
        const auto gaps = history::historyGaps(d, snapshot, 15, 32);
        ASSERT_EQ(gaps.size(), 2u);
        EXPECT_EQ(gaps[0], (CoreHistoryGap{10, 20, CoreHistoryGapReason::localMissing}));
        EXPECT_EQ(gaps[1], (CoreHistoryGap{20, 30, CoreHistoryGapReason::hostRetention}));
        EXPECT_EQ(failure([&] { history::historyGaps(d, snapshot, 0, 33); }), Case::invalid);
        // A reason number of 3 is not accepted. Starting at 35 passes over the earlier gaps, so
        // this row alone decides the result.
        h.gap(40, 50, 3);
        EXPECT_EQ(failure([&] { history::historyGaps(d, snapshot, 35, 32); }), Case::invalid);
        // Text in a column read as a number is a different failure: it surfaces as a database
        // storage error, not as a history error.
        rows::execute(d.database(), "UPDATE history_gaps SET reason='x' WHERE after_cursor=40");
        EXPECT_EQ(
            errorCaseOf<CoreDatabaseError>([&] { history::historyGaps(d, snapshot, 35, 32); }),
            CoreDatabaseErrorCase::storage);
    });
}

// Up to three bytes may be dropped from each end to make the rest decode. Seven bad bytes less six
// leave one, which gives the fixed message, while six less six leave an empty string, which counts
// as decoded. For "ab" plus a lone lead byte, dropping one from the end keeps "ab"; dropping from
// the front first would reach an empty string after three.
TEST(HistoryContentView, CutsAtTheEndBeforeTheStartAndOnlyThreeBytesEachSide) {
    struct Row {
        const char* why;
        std::string bytes;
        std::string shown;
    } rows[] = {
        {"a stray continuation byte, then seven letters",
         "\x80"
         "letters",
         "letters"},
        {"seven bytes of 255", std::string(7, '\xFF'), "Saved text could not be decoded."},
        {"six undecodable bytes drop to nothing", std::string(6, '\xFF'), ""},
        {"a cut at the end is tried first", "ab\xC3", "ab"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(history_content_view::rendered(asBytes(row.bytes)), row.shown);
    }
}

} // namespace
} // namespace pelko::storage
