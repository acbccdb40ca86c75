// The database's synchronous methods belong inside one of its turns.

#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"

#include <gtest/gtest.h>

namespace pelko::storage::testing {
namespace {

using DatabaseDeathTest = DatabaseTest;

// The same call runs once inside a turn and once on the bare database, so the death can be put
// down to the missing turn and not to the query itself.
TEST_F(DatabaseDeathTest, InTurnMethodsStopTheProcessOutsideATurn) {
    // In this style gtest runs the test binary again for the death statement instead of continuing
    // in a plain fork, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_TRUE(turn([](CoreConversationDatabase& d) {
                    return commands::pendingCommands(d, std::nullopt);
                }).empty());
    EXPECT_DEATH(commands::pendingCommands(*db_, std::nullopt),
                 "pendingCommands.* outside its actor's turn");
    EXPECT_DEATH(db_->writeTransaction([] {}), "writeTransaction.* outside its actor's turn");
    EXPECT_DEATH(db_->database(), "database.* outside its actor's turn");
}

} // namespace
} // namespace pelko::storage::testing
