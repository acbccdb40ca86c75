#include "core-client/session_controller/core_session_controller_state.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace pelko {
namespace {

using Case = CoreSendBlock::Case;

std::optional<Case> blockOf(const CoreSessionControllerState& state) {
    auto block = state.sendBlock();
    return block ? std::optional<Case>(block->value()) : std::nullopt;
}

TEST(CoreSessionControllerStateTest, TheSendBlockReadsTheControllersFacts) {
    CoreSessionControllerState ready;
    ready.linkOnline = true;
    ready.commandsLoaded = true;
    ready.hasDraft = true;
    EXPECT_EQ(blockOf(ready), std::nullopt);

    struct Row {
        const char* why;
        void (*edit)(CoreSessionControllerState&);
        std::optional<Case> expected;
    };
    const std::vector<Row> rows = {
        {"ended", [](CoreSessionControllerState& s) { s.sessionState = "ended"; }, Case::ended},
        {"commands not loaded", [](CoreSessionControllerState& s) { s.commandsLoaded = false; },
         Case::preparing},
        {"no draft read", [](CoreSessionControllerState& s) { s.hasDraft = false; },
         Case::preparing},
        {"an unknown send", [](CoreSessionControllerState& s) { s.unknownSend = Uuid::random(); },
         Case::checkLast},
        {"unconfirmed input", [](CoreSessionControllerState& s) { s.unconfirmedInput = true; },
         Case::checkLast},
        {"sending, whatever else holds",
         [](CoreSessionControllerState& s) {
             s.sessionState = "ended";
             s.isSending = true;
         },
         std::nullopt},
        {"a link that is not online, whatever else holds",
         [](CoreSessionControllerState& s) {
             s.canControl = false;
             s.linkOnline = false;
         },
         std::nullopt},
    };
    for (const auto& row : rows) {
        CoreSessionControllerState state = ready;
        row.edit(state);
        EXPECT_EQ(blockOf(state), row.expected) << row.why;
    }
}

} // namespace
} // namespace pelko
