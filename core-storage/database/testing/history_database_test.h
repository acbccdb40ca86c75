#pragma once

// A client database test whose turns carry history rows of one published generation.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/database/testing/history_fixture.h"

#include <optional>

namespace pelko::storage::testing {

class HistoryDatabaseTest : public DatabaseTest {
  protected:
    // Runs `body` in one turn of the actor, with a fixture over its connection whose generation
    // is published and read up to cursor 100,000.
    template <class Body> auto withHistory(Body body) {
        return turn([&](CoreConversationDatabase& d) {
            HistoryFixture h(d.database(), target_);
            h.generation(100'000);
            return body(d, h);
        });
    }
    template <class Body> std::optional<CoreHistoryStorageErrorCase> failure(Body body) {
        return test_support::errorCaseOf<CoreHistoryStorageError>([&] { body(); });
    }

    CoreSessionTarget target_ = testing::target(1, 2, 3);
};

} // namespace pelko::storage::testing
