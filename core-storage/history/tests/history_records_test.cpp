/*
 * Pins the behaviour of the history records with exact values: the text search over pages, gap and
 * error codes, the display of cut text, and the JSON forms of snapshots, labels and search
 * cursors. The search tests pass a cursor to historySearchMatch, which leaves in it the bytes that
 * may begin a match on the next page, while the caller advances the offset. The JSON tests check
 * key order separately and then compare a value read back with the one written.
 */
#include "core-storage/history/history_records.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <string>

namespace pelko::storage {
namespace {

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// The gaps are offsets in the whole text, not positions in `data`.
CoreHistoryTextPage page(std::string_view data, std::vector<std::uint64_t> gaps = {}) {
    return {bytes(data), std::nullopt, std::move(gaps)};
}

struct Step {
    std::string data;
    // In "split across a gap" the second page starts at 100 + 7 = 107, so a gap at 107 lies
    // exactly between the two halves of the word.
    std::vector<std::uint64_t> gaps;
};

struct ScanCase {
    const char* name;
    std::uint64_t offset;
    std::vector<Step> pages; // scanned in turn, each starting where the last ended
    std::string_view query;
    // None means that no page may match; `context` is then not compared.
    std::optional<std::uint64_t> found;
    std::string context;
};

TEST(HistoryRecords, TheSearchMatchFindsMatchesAcrossPagesButNotGaps) {
    const std::string long_after(200, 'x');
    // In the first case "needle" starts four bytes into a page at 100, hence 104. Only the last
    // five bytes of that page, one fewer than the query has, are carried over, so the context
    // begins at "c nee" and "ab" is lost. With a gap at the start of the second page that tail is
    // dropped, and the context is "needle" alone.
    const ScanCase cases[] = {
        {"split across two pages",
         100,
         {{"abc nee", {}}, {"dle here", {}}},
         "needle",
         104,
         "c needle here"},
        {"split across a gap", 100, {{"abc nee", {}}, {"dle here", {107}}}, "needle", {}, ""},
        {"gap inside a page", 0, {{"needle", {3}}}, "needle", {}, ""},
        {"gap at the page's start only clears the tail",
         0,
         {{"abc nee", {}}, {"needle", {7}}},
         "needle",
         7,
         "needle"},
        {"match at the start has the page's offset and at most 128 bytes after it",
         50,
         {{"needle" + long_after, {}}},
         "needle",
         50,
         "needle" + long_after.substr(0, 128)},
        {"a gap listed past the page's end cuts nothing inside it",
         10,
         {{"abc needle", {500}}},
         "needle",
         14,
         "abc needle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh cursor that is kept across its pages; a new one per page would
        // lose the carried tail and with it the split match.
        CoreHistorySearchCursor cursor;
        cursor.offset = c.offset;
        std::optional<CoreHistorySearchCursor::Match> match;
        for (const auto& step : c.pages) {
            match = historySearchMatch(page(step.data, step.gaps), cursor, asBytes(c.query));
            if (match)
                break;
            // The search does not do this for the caller: the second page of the first case has to
            // be scanned at 107 for its match to come out at 104.
            cursor.offset += step.data.size();
        }
        // This has to be an ASSERT, because `c.found` is dereferenced below once there is a match.
        ASSERT_EQ(match.has_value(), c.found.has_value());
        if (match) {
            EXPECT_EQ(match->offset, *c.found);
            EXPECT_EQ(match->context, c.context);
        }
    }
}

TEST(HistoryRecords, ContextIsTrimmedToWholeCharacters) {
    // "é" is two bytes; the window of 128 bytes before the match starts inside one of them.
    std::string before;
    for (int i = 0; i < 70; ++i)
        before += "\xC3\xA9";
    CoreHistorySearchCursor cursor;
    // The text before the match is 70 * 2 + 1 = 141 bytes, so a window of 128 would start at byte
    // 13, the second byte of the seventh character. That byte is dropped and the window starts at
    // 14, which leaves 126 bytes of whole characters and the "a".
    const auto match = historySearchMatch(page(before + "a" + "needle"), cursor, asBytes("needle"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->context, before.substr(before.size() - 126) + "aneedle");
}

TEST(HistoryRecords, TailKeepsWhatMayBeginAMatch) {
    CoreHistorySearchCursor cursor;
    // With a query of three bytes, at most the last two can begin a match that the next page
    // completes, so "gh" is kept.
    EXPECT_FALSE(historySearchMatch(page("abcdefgh"), cursor, asBytes("xyz")));
    EXPECT_EQ(cursor.tail, bytes("gh"));
    // Four bytes from two below the largest offset would end past what 64 bits can hold, and the
    // search has to throw instead of wrapping around.
    cursor.offset = std::numeric_limits<std::uint64_t>::max() - 2;
    EXPECT_THROW(historySearchMatch(page("abcd"), cursor, asBytes("xyz")), CoreHistoryStorageError);
}

TEST(HistoryRecords, GapReasonsAndErrorTexts) {
    EXPECT_EQ(historyGapReason(2), CoreHistoryGapReason::incompleteRecord);
    // A number without a reason gives none and does not throw.
    EXPECT_EQ(historyGapReason(3), std::nullopt);
    // The expected keys and texts are literals, so changing either one in the code fails here
    // until this table is changed with it.
    const struct {
        CoreHistoryStorageErrorCase errorCase;
        std::string_view key;
        std::string_view text;
    } rows[] = {
        {CoreHistoryStorageErrorCase::changed, "g.1bb5a32b8878289c7fea",
         "History changed while it was being prepared. Refresh to read the saved version."},
        {CoreHistoryStorageErrorCase::unavailable, "g.a386d36422993469510a",
         "This item is not available in the retained history for this conversation."},
        {CoreHistoryStorageErrorCase::invalid, "g.ba5047c268b2a9fcf437",
         "Saved history could not be validated. The original saved events remain on this device."},
        {CoreHistoryStorageErrorCase::unresolved, "g.241291f12725865c0ba1",
         "History could not be saved reliably. Reopen it to check the saved copy."},
    };
    for (const auto& row : rows) {
        const CoreHistoryStorageError error(row.errorCase);
        EXPECT_EQ(error.descriptionKey(), row.key);
        EXPECT_EQ(error.description(), row.text);
    }
}

TEST(HistoryRecords, ContentViewDropsCutCharactersOrSaysItCannot) {
    // The first byte is a continuation without its lead, and the last two begin a three-byte
    // character. Both ends are dropped, while the whole "é" inside stays.
    EXPECT_EQ(history_content_view::rendered(asBytes("\xA9"
                                                     "caf\xC3\xA9"
                                                     "\xE2\x82")),
              "caf\xC3\xA9");
    // Five bad bytes between two letters: no cut of at most three bytes a side decodes.
    EXPECT_EQ(history_content_view::rendered(asBytes("a\xFF\xFF\xFF\xFF\xFF"
                                                     "b")),
              "Saved text could not be decoded.");
}

TEST(HistoryRecords, GenerationKeyIsLowerCaseText) {
    // The input is upper case on purpose, so the lower case of the key cannot simply come from the
    // text that was parsed. The key is the 36 characters of the text, not the 16 raw bytes.
    const auto id = Uuid::parse("0E591BA1-76CC-4CDC-A1B7-66AABBCCDDEE");
    ASSERT_TRUE(id);
    EXPECT_EQ(historyGenerationKey(*id), bytes("0e591ba1-76cc-4cdc-a1b7-66aabbccddee"));
}

TEST(HistoryRecords, SnapshotAndLabelsCodeTheirKeysInOrder) {
    CoreHistorySnapshot snapshot;
    snapshot.target.host.bytes[0] = 7;
    snapshot.generation = *Uuid::parse("0E591BA1-76CC-4CDC-A1B7-66AABBCCDDEE");
    // The largest 64-bit value would not survive a signed integer or a double on its way through
    // JSON.
    snapshot.upperCursor = 18'446'744'073'709'551'615u;
    snapshot.hasPartialRecord = true;
    const auto coded = snapshot.toJSON();
    // Boost.JSON compares objects without regard to order, so the keys are collected into a list
    // to pin their order.
    std::vector<std::string> keys;
    for (const auto& member : coded.as_object())
        keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"target", "generation", "upperCursor",
                                              "hasPartialRecord"}));
    // Going through serialized text tests what a reader of stored bytes gets, not just the value
    // in memory.
    EXPECT_EQ(CoreHistorySnapshot::fromJSON(boost::json::parse(boost::json::serialize(coded))),
              snapshot);

    // Labels that are not set are left out of the object and not written as null, so only two keys
    // remain.
    CoreHistoryLabels labels{"claude", 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(boost::json::serialize(labels.toJSON()), R"({"provider":"claude","kind":3})");
    labels.role = "assistant";
    labels.toolStatus = "done";
    EXPECT_EQ(CoreHistoryLabels::fromJSON(labels.toJSON()), labels);
}

TEST(HistoryRecords, SearchCursorCodesEveryFieldInOrderAndReadsBack) {
    CoreHistorySearchCursor cursor;
    cursor.snapshot.generation = *Uuid::parse("0E591BA1-76CC-4CDC-A1B7-66AABBCCDDEE");
    cursor.snapshot.upperCursor = 40;
    cursor.query = "needle";
    // Both numbers are the largest of their width, 64 and 32 bits, so a narrower or signed coding
    // would show in the comparison below.
    cursor.before = CoreHistoryPosition{18'446'744'073'709'551'615u, 4'294'967'295u};
    cursor.item = bytes("item-1");
    cursor.field = CoreHistorySearchField::detail;
    cursor.offset = 4096;
    // The byte FF is never valid in UTF-8. A tail is cut by byte count and may hold such pieces,
    // so its coding has to carry arbitrary bytes.
    cursor.tail = bytes("\xFFnee");
    cursor.scannedBytes = 9000;
    const auto coded = cursor.toJSON();
    std::vector<std::string> keys;
    for (const auto& member : coded.as_object())
        keys.emplace_back(member.key());
    // `complete` was never set above, yet its key is written, unlike the position and item of a
    // fresh search, which are left out while they are none.
    EXPECT_EQ(keys, (std::vector<std::string>{"snapshot", "query", "before", "item", "field",
                                              "offset", "tail", "scannedBytes", "complete"}));
    EXPECT_EQ(coded.at("field"), "detail");
    EXPECT_EQ(CoreHistorySearchCursor::fromJSON(boost::json::parse(boost::json::serialize(coded))),
              cursor);

    // A fresh search has no position or item yet: their keys are left out and read as none.
    CoreHistorySearchCursor fresh;
    fresh.query = "x";
    const auto freshCoded = fresh.toJSON();
    EXPECT_FALSE(freshCoded.as_object().contains("before"));
    EXPECT_FALSE(freshCoded.as_object().contains("item"));
    EXPECT_EQ(CoreHistorySearchCursor::fromJSON(freshCoded), fresh);

    // Each bad value starts from its own copy of the good one, so it has a single fault. A field
    // name outside the known texts is refused, and a missing tail is an error and not an empty
    // tail.
    auto unknownField = coded;
    unknownField.as_object()["field"] = "title";
    EXPECT_ANY_THROW(CoreHistorySearchCursor::fromJSON(unknownField));
    auto noTail = coded;
    noTail.as_object().erase("tail");
    EXPECT_ANY_THROW(CoreHistorySearchCursor::fromJSON(noTail));
}

TEST(HistoryRecords, SearchFieldTextsAndBuildCompletion) {
    for (const auto& [field, text] : {std::pair{CoreHistorySearchField::text, "text"},
                                      std::pair{CoreHistorySearchField::name, "name"},
                                      std::pair{CoreHistorySearchField::detail, "detail"}}) {
        EXPECT_EQ(historySearchFieldText(field), text);
        EXPECT_EQ(historySearchField(text), field);
    }
    // The lookup is case-sensitive.
    EXPECT_EQ(historySearchField("Text"), std::nullopt);

    // A build at 10 of 12 is unfinished, and it is complete as soon as the cursor equals the goal.
    CoreHistoryBuild build;
    build.cursor = 10;
    build.goal = 12;
    EXPECT_FALSE(build.complete());
    build.cursor = 12;
    EXPECT_TRUE(build.complete());
}

} // namespace
} // namespace pelko::storage
