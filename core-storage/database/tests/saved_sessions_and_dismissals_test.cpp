/*
 * Drives the saved-session and attention-dismissal operations, plus the saved-command lookup,
 * against a real SQLite database. Work runs inside turn(), which hands the body the conversation
 * database, and results are checked either from what the operation returns or by counting rows
 * afterwards. A statement trace on the connection shows whether a save opened a write transaction
 * at all. Within a test the steps build on each other: later saves, reservations and confirmations
 * are judged against rows the earlier ones stored.
 */
#include "core-storage/commands/command_operations.h"
#include "core-storage/commands/saved_session_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/history/overview_records.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace pelko::storage::testing {
namespace {

// The key is the serialized target and the record is the raw bytes of the text, so a test can
// compare what comes back byte for byte.
CoreOverviewEntry sessionEntry(const CoreSessionTarget& at, std::string_view record) {
    return {at.data(), Bytes(record.begin(), record.end())};
}

// Writes the low 16 bits of n into the first two session bytes, low byte first: 199 gives 199, 0
// and 256 would give 0, 1. Targets stay distinct up to 65535 while the host part is the same for
// each n, so they compete for one host's window.
CoreSessionTarget numbered(std::size_t n) {
    CoreSessionTarget at = target(1, 0, 3);
    at.session.bytes[0] = static_cast<std::uint8_t>(n);
    at.session.bytes[1] = static_cast<std::uint8_t>(n >> 8);
    return at;
}

// Counts the write transactions a turn begins, through SQLite's trace of its statements.
class WriteCounter {
  public:
    // SQLite keeps one trace callback per connection and is handed this object's address, so the
    // counter has to stay where it is for as long as the trace is set.
    explicit WriteCounter(CoreSQLite& database) : handle_(database.handle()) {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &WriteCounter::record, this);
    }
    // An empty event mask with a null callback switches the trace off. Without it, the next
    // statement on the connection would call into a destroyed counter.
    ~WriteCounter() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    std::size_t writes = 0;

  private:
    // For a statement event SQLite passes the prepared statement as the third argument, and
    // sqlite3_sql gives its text. The second argument is the pointer registered in the
    // constructor.
    static int record(unsigned, void* self, void* statement, void*) {
        const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // The comparison adds 1 or 0. A plain BEGIN, as a read would use, does not match the
        // prefix and is not counted.
        static_cast<WriteCounter*>(self)->writes += sql.starts_with("BEGIN IMMEDIATE");
        return 0;
    }
    sqlite3* handle_;
};

class SavedSessionsTest : public DatabaseTest {
  protected:
    // Saves one page in its own turn and returns how many write transactions that took. The
    // counter lives inside the turn, so the trace covers the save and nothing that runs between
    // turns.
    std::size_t save(const std::vector<CoreOverviewEntry>& page) {
        return turn([&](CoreConversationDatabase& d) {
            WriteCounter counter(d.database());
            saved_sessions::saveSessionPage(d, page);
            return counter.writes;
        });
    }
};

TEST_F(SavedSessionsTest, ABatchSavedTwiceWritesNothingTheSecondTime) {
    const std::vector<CoreOverviewEntry> batch = {sessionEntry(numbered(1), "a"),
                                                  sessionEntry(numbered(2), "b"),
                                                  sessionEntry(numbered(3), "c")};
    EXPECT_EQ(save(batch), 1u);
    // Zero means the unchanged batch was recognised before a write transaction was begun, not
    // merely that it wrote no rows.
    EXPECT_EQ(save(batch), 0u);
    auto changed = batch;
    changed[1].record = {'B'};
    // total_changes() is a running total of changed rows, so the difference isolates this save.
    // One of three records differs, and a difference of 1 shows that the two equal ones were not
    // rewritten.
    const auto before = count("SELECT total_changes()");
    EXPECT_EQ(save(changed), 1u);
    EXPECT_EQ(count("SELECT total_changes()") - before, 1u);
    EXPECT_EQ(turn([&](CoreConversationDatabase& d) {
                  return saved_sessions::savedSessionRecord(d, numbered(2));
              }),
              std::optional<Bytes>(Bytes{'B'}));
}

TEST_F(SavedSessionsTest, AHostsWindowIsItsNewest128ByFirstSave) {
    // Sessions 0 to 199 go in as four batches of 50, since a batch has an upper size and one of
    // 129 is refused.
    for (std::size_t from = 0; from < 200; from += 100) {
        std::vector<CoreOverviewEntry> page;
        for (std::size_t n = from; n < from + 100; ++n)
            page.push_back(sessionEntry(numbered(n), std::to_string(n)));
        for (std::size_t start = 0; start < page.size(); start += 50)
            save({page.begin() + start, page.begin() + start + 50});
    }
    // This is the most recent new session, so it would be at the front of the window if hosts were
    // not kept apart.
    save({sessionEntry(target(2, 1, 1), "another host")});
    // Saving an old session again does not move it to the front.
    save({sessionEntry(numbered(0), "0 again")});
    auto window = turn([](CoreConversationDatabase& d) {
        return saved_sessions::savedSessionWindow(d, identity(1));
    });
    // Of 0 to 199, the newest 128 run from 199 down to 72, because 199 - 128 + 1 = 72. Session 0
    // stays outside although it was just saved again with a new record.
    ASSERT_EQ(window.size(), 128u);
    EXPECT_EQ(window.front(), Bytes({'1', '9', '9'}));
    EXPECT_EQ(window.back(), Bytes({'7', '2'}));
}

TEST_F(SavedSessionsTest, AnOversizedBatchOrAShortKeyIsRefusedAndNothingIsWritten) {
    std::vector<CoreOverviewEntry> many;
    for (std::size_t n = 0; n < 129; ++n)
        many.push_back(sessionEntry(numbered(n), "r"));
    auto shortKey = sessionEntry(numbered(1), "r");
    // One byte less than a serialized target, so the key can no longer name a session.
    shortKey.key.pop_back();
    for (const auto& page : {many, std::vector<CoreOverviewEntry>{shortKey}}) {
        expectError<CoreDatabaseError>([&] { save(page); }, CoreDatabaseErrorCase::invalidValue);
    }
    // Checked after both refusals. The 129 entries are well formed one by one, so an empty table
    // shows that the size is checked before any of them is kept.
    EXPECT_EQ(count("SELECT COUNT(*) FROM saved_sessions"), 0u);
}

TEST_F(SavedSessionsTest, ADismissalKeepsItsFirstRecordAndIsConfirmedOnce) {
    const CoreSessionTarget at = target(1, 2, 3);
    const Uuid first = Uuid::random();
    // The attention ID is fixed at 7, so the calls through this helper compete for the same record
    // of host 1.
    auto reserve = [&](const CoreSessionTarget& t, const Uuid& id, std::optional<Bytes> notice) {
        return turn([&](CoreConversationDatabase& d) {
            return saved_sessions::reserveAttentionDismissal(d, t, 7, id, notice);
        });
    };
    const auto made = reserve(at, first, Bytes{'n'});
    EXPECT_EQ(made.commandID, first);
    EXPECT_FALSE(made.confirmed);
    // The second call brings another command ID and no notice, yet gets the first record back
    // whole. A repeated request therefore keeps using the command that was reserved first.
    EXPECT_EQ(reserve(at, Uuid::random(), std::nullopt), made);
    // Same host and attention ID but another target: the stored record is not handed out for it,
    // and the call fails instead.
    expectError<CoreDatabaseError>([&] { reserve(target(1, 9, 3), Uuid::random(), {}); },
                                   CoreDatabaseErrorCase::identityMismatch);

    auto confirm = [&](const CoreAttentionDismissal& d) {
        turn([&](CoreConversationDatabase& db) {
            saved_sessions::confirmAttentionDismissal(db, d);
        });
    };
    // A confirmation must carry the command ID that was reserved; the other fields alone are not
    // enough.
    auto other = made;
    other.commandID = Uuid::random();
    expectError<CoreDatabaseError>([&] { confirm(other); },
                                   CoreDatabaseErrorCase::identityMismatch);
    // The notice is not part of that match. Confirming without it succeeds, and the stored notice
    // is still there afterwards.
    auto withoutNotice = made;
    withoutNotice.notice.reset();
    confirm(withoutNotice);
    auto stored = turn([](CoreConversationDatabase& d) {
        return saved_sessions::attentionDismissal(d, identity(1), 7);
    });
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->confirmed);
    EXPECT_EQ(stored->notice, std::optional<Bytes>(Bytes{'n'}));

    // Attention ID 0 is invalid, and so is a notice one byte over the limit. The second row uses
    // the unused ID 8, because 7 already has a record.
    struct Refused {
        std::uint64_t id;
        std::size_t notice;
    } refused[] = {{0, 1}, {8, CoreAttentionDismissal::kLongestNotice + 1}};
    for (const auto& r : refused) {
        expectError<CoreDatabaseError>(
            [&] {
                turn([&](CoreConversationDatabase& d) {
                    return saved_sessions::reserveAttentionDismissal(d, at, r.id, first,
                                                                     Bytes(r.notice, 'x'));
                });
            },
            CoreDatabaseErrorCase::invalidValue);
    }
}

// The last argument is the number of entries to skip, not an ID. With IDs 300 to 1, skipping 0
// gives 300 down to 45, skipping 256 leaves 44 down to 1, and skipping 300 leaves nothing.
TEST_F(SavedSessionsTest, DismissalPagesHold256HighestIdFirst) {
    turn([](CoreConversationDatabase& d) {
        for (std::uint64_t id = 1; id <= 300; ++id)
            saved_sessions::reserveAttentionDismissal(d, target(1, 2, 3), id, Uuid::random(),
                                                      std::nullopt);
        // ID 1000 belongs to the second host. It would lead the first page and raise the count to
        // 301 if the host were ignored.
        saved_sessions::reserveAttentionDismissal(d, target(2, 2, 3), 1000, Uuid::random(),
                                                  std::nullopt);
    });
    auto pages = turn([](CoreConversationDatabase& d) {
        return std::vector{saved_sessions::attentionDismissals(d, identity(1), 0),
                           saved_sessions::attentionDismissals(d, identity(1), 256),
                           saved_sessions::attentionDismissals(d, identity(1), 300)};
    });
    ASSERT_EQ(pages[0].size(), 256u);
    EXPECT_EQ(pages[0].front().attentionID, 300u);
    EXPECT_EQ(pages[0].back().attentionID, 45u);
    ASSERT_EQ(pages[1].size(), 44u);
    EXPECT_EQ(pages[1].back().attentionID, 1u);
    EXPECT_TRUE(pages[2].empty());
    EXPECT_EQ(turn([](CoreConversationDatabase& d) {
                  return saved_sessions::attentionDismissalCount(d, identity(1));
              }),
              300u);
}

TEST_F(SavedSessionsTest, ACommandLookupWithAHostRefusesAnotherHostsCommand) {
    const auto c = command(identity(1), target(1, 2, 3), "attention.dismiss");
    turn([&](CoreConversationDatabase& d) { commands::reserveCommand(d, c); });
    // Without a host the lookup goes by command ID alone. With a host, the stored command must
    // belong to it, and a mismatch is an error rather than an empty result; in that row the found
    // value is not read.
    struct Case {
        std::optional<CoreIdentity> host;
        bool found;
        bool refused;
    } cases[] = {
        {std::nullopt, true, false}, {identity(1), true, false}, {identity(2), false, true}};
    for (const auto& k : cases) {
        auto lookup = [&] {
            return turn([&](CoreConversationDatabase& d) {
                return saved_sessions::savedCommand(d, c.id, k.host);
            });
        };
        if (k.refused) {
            expectError<CoreDatabaseError>(lookup, CoreDatabaseErrorCase::identityMismatch);
        } else {
            auto found = lookup();
            ASSERT_EQ(found.has_value(), k.found);
            EXPECT_EQ(found->id, c.id);
        }
    }
    // An unknown ID is an ordinary empty result even when a host is given, so callers can tell it
    // from a command of another host.
    EXPECT_FALSE(turn([](CoreConversationDatabase& d) {
        return saved_sessions::savedCommand(d, Uuid::random(), identity(1)).has_value();
    }));
}

} // namespace
} // namespace pelko::storage::testing
