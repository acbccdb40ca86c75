/*
 * Checks which reason for holding back a send follows from a controller state. A single ready
 * state gives no block; the table rows then copy it, make one edit and compare the result, so a
 * row shows the effect of its own edit.
 */
#include "core-client/session_controller/core_session_controller_state.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace pelko {
namespace {

using Case = CoreSendBlock::Case;
using State = CoreSessionControllerState;

// Reduces a block to its enum value so that it compares directly with an expected case. An empty
// result means that no block applies.
std::optional<Case> blockOf(const State& state, bool commandsLoaded = true) {
    auto block = sendBlockOf(state, commandsLoaded);
    return block ? std::optional<Case>(block->value()) : std::nullopt;
}

TEST(CoreSessionControllerStateTest, TheSendBlockReadsTheControllersFacts) {
    State ready;
    ready.information.state = "running";
    ready.canControl = true;
    ready.inputAvailable = true;
    ready.draft = storage::CoreDraftSnapshot();
    EXPECT_EQ(blockOf(ready), std::nullopt);
    EXPECT_EQ(blockOf(ready, false), Case::preparing) << "commands not loaded";

    struct Row {
        const char* why;
        void (*edit)(State&);
        std::optional<Case> expected;
    };
    const std::vector<Row> rows = {
        {"ended", [](State& s) { s.information.state = "ended"; }, Case::ended},
        {"no control", [](State& s) { s.canControl = false; }, Case::viewOnly},
        {"no draft read", [](State& s) { s.draft.reset(); }, Case::preparing},
        {"an unknown send", [](State& s) { s.unknownSend = Uuid::random(); }, Case::checkLast},
        {"unconfirmed input", [](State& s) { s.unconfirmedInput = true; }, Case::checkLast},
        {"a draft to review", [](State& s) { s.needsDraftReview = true; }, Case::reviewDraft},
        {"no typed input now", [](State& s) { s.inputAvailable = false; }, Case::agentBusy},
        {"sending, whatever else holds",
         [](State& s) {
             // An ended session alone gives a block, as the first row shows, so an empty result
             // here proves that sending outranks it.
             s.information.state = "ended";
             s.isSending = true;
         },
         std::nullopt},
        {"a link that is not online, whatever else holds",
         [](State& s) {
             s.canControl = false;
             s.link = CoreHostLink::reconnecting();
         },
         std::nullopt},
    };
    for (const auto& row : rows) {
        // A fresh copy for each row: on a shared state the edits would pile up, and "ended" from
        // the first row would still hold in the later ones.
        State state = ready;
        row.edit(state);
        EXPECT_EQ(blockOf(state), row.expected) << row.why;
    }
}

} // namespace
} // namespace pelko
