/*
 * Checks how a conversation update is built from a snapshot and raw terminal bytes, and which
 * differences its content comparison notices. A helper builds the base update, each table row
 * alters a copy of it, and the comparison is asked in both directions. The expected answers show a
 * coarse comparison: it notices the target, cursor, item count, terminal byte count and history
 * flag, but not different text or items of equal number.
 */
#include "core-client/conversation/core_conversation_update.h"
#include "core-storage/database/testing/database_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

// The base for the comparisons: two items, cursor 9, the two terminal bytes "ok" and no earlier
// history. The arguments change only the target.
CoreConversationUpdate update(std::uint8_t host = 1, std::uint8_t session = 2,
                              std::uint8_t incarnation = 3) {
    CoreConversationSnapshot snapshot;
    snapshot.target = storage::testing::target(host, session, incarnation);
    snapshot.cursor = 9;
    snapshot.items.resize(2);
    snapshot.items[0].id = "a";
    snapshot.items[1].id = "b";
    const std::string terminal = "ok";
    return CoreConversationUpdate::make(snapshot, asBytes(terminal), false);
}

TEST(ConversationUpdateTest, InvalidTerminalBytesShowReplacementsAndCountRaw) {
    // The literal is split because a hex escape takes every hex digit after it, so "\xffb" would
    // be read as one escape. The bytes are a, FF, b, E2, 82: one invalid byte and one sequence cut
    // short, each shown as a single replacement.
    const std::string raw = "a\xff"
                            "b\xe2\x82";
    const auto made = CoreConversationUpdate::make({}, asBytes(raw), true);
    EXPECT_EQ(made.terminalText, "a\xef\xbf\xbd"
                                 "b\xef\xbf\xbd");
    // Counts the raw input, not the shown text, which is 1+3+1+3 = 8 bytes long.
    EXPECT_EQ(made.terminalBytes, 5);
    EXPECT_TRUE(made.hasEarlierHistory);
    EXPECT_EQ(made.observation, std::nullopt);
    EXPECT_EQ(made.commands, std::nullopt);
}

TEST(ConversationUpdateTest, SameContent) {
    struct Row {
        const char* name;
        void (*change)(CoreConversationUpdate&);
        bool same;
    };
    const Row rows[] = {
        {"nothing", [](CoreConversationUpdate&) {}, true},
        {"terminal text of the same length", [](auto& u) { u.terminalText = "no"; }, true},
        {"other items of the same count", [](auto& u) { u.snapshot.items[0].id = "z"; }, true},
        {"turns and pending",
         [](auto& u) {
             // Both lists start empty in the base, so even a change in their sizes must go
             // unnoticed, unlike the item count.
             u.snapshot.turns.resize(3);
             u.snapshot.pending.resize(1);
         },
         true},
        {"commands", [](auto& u) { u.commands = CoreSessionCommands::List{}; }, true},
        {"observation",
         [](auto& u) {
             u.observation = CoreUpdateObservation{Uuid::random(), {}, {}, 1, {}};
         },
         true},
        {"cursor", [](auto& u) { ++u.snapshot.cursor; }, false},
        {"earlier history", [](auto& u) { u.hasEarlierHistory = true; }, false},
        {"terminal bytes", [](auto& u) { ++u.terminalBytes; }, false},
        {"item count", [](auto& u) { u.snapshot.items.pop_back(); }, false},
        {"host", [](auto& u) { u.snapshot.target = update(9, 2, 3).snapshot.target; }, false},
        {"session", [](auto& u) { u.snapshot.target = update(1, 9, 3).snapshot.target; }, false},
        {"incarnation", [](auto& u) { u.snapshot.target = update(1, 2, 9).snapshot.target; },
         false},
    };
    for (const Row& row : rows) {
        const auto base = update();
        auto other = base;
        row.change(other);
        EXPECT_EQ(base.hasSameContent(other), row.same) << row.name;
        EXPECT_EQ(other.hasSameContent(base), row.same) << row.name;
    }
    // Another session is never the same, whatever else agrees.
    auto foreign = update(1, 9, 3);
    foreign.terminalText = update().terminalText;
    EXPECT_FALSE(update().hasSameContent(foreign));
}

} // namespace
} // namespace pelko
