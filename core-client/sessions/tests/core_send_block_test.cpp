#include "core-client/sessions/core_send_block.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace pelko {
namespace {

using Case = CoreSendBlock::Case;
using Inputs = CoreSendBlock::Inputs;
using State = CoreCommand::State;

CorePendingCommand commandIn(State state, std::uint64_t written) {
    CorePendingCommand command;
    command.id = Uuid::random();
    command.operation = "session.message";
    command.lifecycle = CoreCommand(state, written, 10);
    return command;
}

TEST(CoreSendBlockTest, TheFirstFactInOrderOfPrecedenceBlocks) {
    struct Row {
        const char* why;
        Inputs inputs;
        std::optional<Case> expected;
    };
    auto with = [](auto edit) {
        Inputs inputs;
        edit(inputs);
        return inputs;
    };
    const std::vector<Row> rows = {
        {"the defaults", {}, std::nullopt},
        {"ended without control", with([](Inputs& i) {
             i.ended = true;
             i.canControl = false;
         }),
         Case::ended},
        {"unconfirmed without control", with([](Inputs& i) {
             i.canControl = false;
             i.unconfirmed = true;
         }),
         Case::viewOnly},
        {"unconfirmed with a draft to review", with([](Inputs& i) {
             i.unconfirmed = true;
             i.needsDraftReview = true;
         }),
         Case::checkLast},
        {"a draft to review alone", with([](Inputs& i) { i.needsDraftReview = true; }),
         Case::reviewDraft},
        {"not ready without input", with([](Inputs& i) {
             i.ready = false;
             i.inputAvailable = false;
         }),
         Case::preparing},
        {"no input alone", with([](Inputs& i) { i.inputAvailable = false; }), Case::agentBusy},
    };
    for (const auto& row : rows) {
        auto block = CoreSendBlock::of(row.inputs);
        EXPECT_EQ(block ? std::optional<Case>(block->value()) : std::nullopt, row.expected)
            << row.why;
    }
}

TEST(CoreSendBlockTest, EachBlockHasItsWordsAndOnlyTheWaitingOnesWait) {
    struct Row {
        Case block;
        std::string text;
        bool waiting;
    };
    const std::vector<Row> rows = {
        {Case::ended, "This session ended. Resume it to send again.", false},
        {Case::viewOnly, "View only on this device.", false},
        {Case::agentBusy, "Codex can’t take a message right now.", true},
        {Case::preparing, "Getting this conversation ready…", true},
        {Case::reviewDraft, "This saved draft may already have been sent. Check it first.", false},
        {Case::checkLast, "Check your last message first: it may already have arrived.", false},
    };
    for (const auto& row : rows) {
        const CoreSendBlock block(row.block);
        EXPECT_EQ(block.text("Codex"), row.text);
        EXPECT_EQ(block.isWaiting(), row.waiting) << row.text;
    }
}

TEST(CoreSendOutcomeTest, NothingIsDeliveredOnlyWhenNoByteCanHaveArrived) {
    struct Row {
        const char* why;
        CoreSendOutcome outcome;
        bool nothing;
    };
    const std::vector<Row> rows = {
        {"not sent", CoreSendOutcome::notSent(), true},
        {"unknown", CoreSendOutcome::unknown(Uuid::random()), false},
        {"failed before its first byte", CoreSendOutcome::receipt(commandIn(State::failed, 0)),
         true},
        {"failed after some bytes", CoreSendOutcome::receipt(commandIn(State::failed, 3)), false},
        {"dispatched", CoreSendOutcome::receipt(commandIn(State::dispatched, 10)), false},
        {"uncertain", CoreSendOutcome::receipt(commandIn(State::uncertain, 0)), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.outcome.nothingDelivered(), row.nothing) << row.why;

    const Uuid id = Uuid::random();
    EXPECT_EQ(CoreSendOutcome::unknown(id), CoreSendOutcome::unknown(id));
    EXPECT_NE(CoreSendOutcome::unknown(id), CoreSendOutcome::unknown(Uuid::random()));
    EXPECT_NE(CoreSendOutcome::unknown(id), CoreSendOutcome::notSent());
    const auto command = commandIn(State::dispatched, 10);
    ASSERT_TRUE(CoreSendOutcome::receipt(command).pendingCommand());
    EXPECT_EQ(*CoreSendOutcome::receipt(command).pendingCommand(), command);
    EXPECT_FALSE(CoreSendOutcome::notSent().pendingCommand());
}

TEST(CoreCheckOutcomeTest, OnlyAnUnsettledReceiptStaysUnconfirmed) {
    struct Row {
        State state;
        bool found;
        std::optional<CoreCheckOutcome> expected;
    };
    const std::vector<Row> rows = {
        {State::dispatched, false, CoreCheckOutcome::noRecord},
        {State::pending, true, CoreCheckOutcome::stillUnconfirmed},
        {State::partial, true, CoreCheckOutcome::stillUnconfirmed},
        {State::uncertain, true, CoreCheckOutcome::stillUnconfirmed},
        {State::draft, true, std::nullopt},
        {State::dispatched, true, std::nullopt},
        {State::failed, true, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(coreCheckOutcome(commandIn(row.state, 0), row.found), row.expected)
            << static_cast<int>(row.state) << " found " << row.found;
}

} // namespace
} // namespace pelko
