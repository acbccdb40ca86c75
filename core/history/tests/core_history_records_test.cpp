/*
 * Pins down the history records as values: their ordering, their exact JSON keys, what reading
 * requires or ignores, and delivery through the sink interface. Most tests build a record, write
 * it to JSON, change the JSON and read it back, relying on the defaulted equality to notice a lost
 * field.
 */
#include "core/history/core_history_records.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

// Boost.JSON objects iterate in insertion order, so comparing with a list checks the order of
// writing as well as the set of keys.
std::vector<std::string> keysOf(const boost::json::value& value) {
    std::vector<std::string> keys;
    for (const auto& member : value.as_object())
        keys.emplace_back(member.key());
    return keys;
}

TEST(CoreHistoryRecords, ASinkTakesAWritersUpdatesAndProgressInTheirOrder) {
    // A writer sees only the interface; what it hands over arrives unchanged and in order.
    struct Kept final : CoreHistorySink {
        std::vector<CoreHistoryUpdate> updates;
        std::vector<CoreHistoryProgress> reports;
        void write(const CoreHistoryUpdate& update) override { updates.push_back(update); }
        void progress(const CoreHistoryProgress& progress) override { reports.push_back(progress); }
    } kept;
    // Calling through the base reference makes the test use the virtual interface, as a writer
    // would.
    CoreHistorySink& sink = kept;
    CoreHistoryUpdate first;
    first.record.entry.id = Bytes(32, 1);
    first.change = CoreHistoryTextChange::append;
    first.text = Bytes{'h', 'i'};
    // The copy differs from first in its change alone, which is enough for the comparison below to
    // notice swapped updates.
    CoreHistoryUpdate second = first;
    second.change = CoreHistoryTextChange::replace;
    sink.write(first);
    CoreHistoryProgress report;
    report.cursor = 7;
    report.partial = true;
    sink.progress(report);
    sink.write(second);
    EXPECT_EQ(kept.updates, (std::vector<CoreHistoryUpdate>{first, second}));
    EXPECT_EQ(kept.reports, std::vector<CoreHistoryProgress>{report});
}

TEST(CoreHistoryRecords, PositionsOrderBySequenceThenLine) {
    // Between a and b the sequence ties and the line decides; between b and c the higher sequence
    // wins although its line is lower.
    const CoreHistoryPosition a{5, 0}, b{5, 1}, c{6, 0};
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(b, (CoreHistoryPosition{5, 1}));
    EXPECT_GT(c, a);
    EXPECT_EQ(CoreHistoryPosition::fromJSON(c.toJSON()), c);
}

TEST(CoreHistoryRecords, FieldsLeaveAbsentOptionalsOutAndReadBack) {
    CoreHistoryFields bare;
    bare.provider = "codex";
    bare.kind = 2;
    bare.detail = Bytes{1, 2};
    const auto coded = bare.toJSON();
    EXPECT_EQ(keysOf(coded),
              (std::vector<std::string>{"provider", "kind", "serverSide", "detail"}));
    EXPECT_EQ(CoreHistoryFields::fromJSON(coded), bare);

    CoreHistoryFields full = bare;
    full.role = "assistant";
    full.phase = "final";
    full.toolStatus = "done";
    full.origin = "agent";
    full.serverSide = true;
    full.exitStatus = -1;
    full.turn = "t1";
    full.name = "name";
    full.request = "r1";
    full.tool = "shell";
    full.parent = "p";
    // Four required keys and the ten optionals set above make 14; providerNotice is unset and so
    // adds none.
    EXPECT_EQ(keysOf(full.toJSON()).size(), 14u);
    // Going through text matters because the parser picks number types itself: kind is written as
    // unsigned but parses back as a signed integer, and the reader must accept both.
    EXPECT_EQ(
        CoreHistoryFields::fromJSON(boost::json::parse(boost::json::serialize(full.toJSON()))),
        full);
    auto withNull = coded;
    withNull.as_object()["role"] = nullptr;
    EXPECT_ANY_THROW(CoreHistoryFields::fromJSON(withNull)) << "an optional is never null";
}

TEST(CoreHistoryRecords, EntriesNeedEveryKeyAndIgnoreOthers) {
    CoreHistoryEntry entry;
    // A nonzero byte makes the target differ from a default one, so losing it on the way would
    // break the equality below.
    entry.target.host.bytes[0] = 1;
    entry.id = Bytes(32, 0xAB);
    entry.first = {1, 0};
    entry.revision = {2, 3};
    entry.epoch = {2, 0};
    entry.textBytes = 10;
    entry.incomplete = true;
    auto coded = entry.toJSON();
    EXPECT_EQ(keysOf(coded), (std::vector<std::string>{"target", "id", "first", "revision", "epoch",
                                                       "textBytes", "pending", "incomplete"}));
    coded.as_object()["later"] = 1;
    EXPECT_EQ(CoreHistoryEntry::fromJSON(coded), entry);
    // The extra key has just been accepted, so the throw comes from the missing one: even a
    // boolean with a default in the struct must be present.
    coded.as_object().erase("incomplete");
    EXPECT_ANY_THROW(CoreHistoryEntry::fromJSON(coded));

    // 32 bytes at two digits each make 64 characters, and 0xAB appears as "ab" in lower case.
    EXPECT_EQ(entry.itemID().size(), 64u);
    EXPECT_EQ(entry.itemID().substr(0, 4), "abab");
    entry.id.clear();
    EXPECT_EQ(entry.itemID(), "");
}

TEST(CoreHistoryRecords, TextChangesAndThePageFailure) {
    // 3 is the highest case and 4 the first value beyond it, so the two lines test both sides of
    // the bound.
    EXPECT_EQ(historyTextChange(3), CoreHistoryTextChange::appendAfterGap);
    EXPECT_EQ(historyTextChange(4), std::nullopt);
    const CoreHistoryPageFailure failure("abcd", "the header is not JSON");
    EXPECT_EQ(failure.description(), "History item abcd could not be read: the header is not JSON");
    EXPECT_EQ(failure.item(), "abcd");
}

} // namespace
} // namespace pelko
