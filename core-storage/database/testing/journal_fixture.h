#pragma once

// A client database for the reviewed journals' tests: commands stored in any state, and
// refusals that must leave every table as it was.

#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/schema/testing/client_database_file.h"

#include <string>

namespace pelko::storage::testing {

class JournalTest : public DatabaseTest {
  protected:
    std::string dump() {
        return turn([](CoreConversationDatabase& d) { return dumpTables(connectionOf(d)); });
    }
    // The body is refused with `expected` and every table is as it was.
    template <class Error, class Case, class Body>
    void expectRefusedUnchanged(Body body, Case expected, const std::string& why) {
        const std::string before = dump();
        EXPECT_EQ(test_support::errorCaseOf<Error>(
                      [&] { turn([&](CoreConversationDatabase& d) { body(d); }); }),
                  expected)
            << why;
        EXPECT_EQ(dump(), before) << why;
    }
    // Stores `c` as it is, whatever state it is in, and indexes it.
    void put(const CorePendingCommand& c) {
        turn([&](CoreConversationDatabase& d) {
            writeTransactionOf(d, [&] {
                rows::execute(connectionOf(d), sql::upsertCommand,
                              {rows::blob(keys::command(c.id)), rows::blob(keys::identity(c.host)),
                               rows::blob(keys::encode(c))});
                receipts::indexReceiptByKey(d, c);
            });
        });
        await(receipts::prepareReceiptIndex(*db_, c.host));
    }
};

} // namespace pelko::storage::testing
