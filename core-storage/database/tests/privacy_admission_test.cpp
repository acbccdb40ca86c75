/*
 * Checks when an open database grants a privacy lease. The tests write the store's state file
 * directly, behind the database's back, and then ask for a lease: it is granted while the
 * generation in the file is the one the database was opened under, and refused as closed once that
 * changes or the connection is closed. The last test checks that both results reach the timing
 * collector.
 */
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core/async/task_context.h"
#include "core/diagnostics/core_timing_collector.h"

#include <mutex>

namespace pelko::storage::testing {
namespace {

using Operation = runtime_timing::Operation;
using Outcome = runtime_timing::Outcome;
using Stage = runtime_timing::Stage;

class PrivacyAdmissionTest : public DatabaseTest {
  protected:
    CorePrivacyGate gate() const { return CorePrivacyGate::forStore(file()); }

    void writeState(const Uuid& generation, std::optional<Uuid> deletion) {
        CorePrivacyGate::State state;
        state.generation = generation;
        state.deletion = deletion;
        gate().writeFile("state.json", CorePrivacyGate::encodeState(state));
    }

    std::unique_ptr<CorePrivacyLease> admit() { return await(db_->admitPrivacyLease()); }

    // A released lease has a negative descriptor; it is read under the lease's own mutex.
    static bool held(const CorePrivacyLease& lease) {
        std::lock_guard guard(lease.mutex());
        return lease.descriptor() >= 0;
    }
};

TEST_F(PrivacyAdmissionTest, AdmitsOwnersUnderTheDatabaseGeneration) {
    auto first = admit();
    auto second = admit(); // owners share the gate
    EXPECT_EQ(first->gate().directory(), gate().directory());
    EXPECT_EQ(first->generation(), Uuid());
    EXPECT_EQ(second->generation(), Uuid());
    EXPECT_EQ(first->authority(), nullptr);
    EXPECT_TRUE(held(*first));
    // Releasing one lease must leave the other owner's hold in place.
    first->release();
    EXPECT_FALSE(held(*first));
    EXPECT_TRUE(held(*second));

    // A database opened in a generation admits in that generation.
    const Uuid generation = Uuid::random();
    db_.reset();
    // The file has to change before open(), since a database keeps admitting under the generation
    // it was opened in.
    writeState(generation, std::nullopt);
    second.reset();
    db_ = open();
    EXPECT_EQ(admit()->generation(), generation);
}

TEST_F(PrivacyAdmissionTest, StaleDatabaseOrClosedConnectionIsClosed) {
    const Uuid erasure = Uuid::random();
    struct Case {
        const char* name;
        std::optional<Uuid> deletion;
    };
    // Both rows move the generation away from the opened one, so a finished erasure refuses the
    // old database just as a running one does.
    for (const Case& c : {Case{"erasure begun", erasure}, Case{"erasure finished", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        db_.reset();
        // Undoes the state left by the previous row, so the reopened database can admit once
        // before the change.
        writeState(Uuid(), std::nullopt);
        db_ = open();
        ASSERT_TRUE(admit());
        writeState(erasure, c.deletion);
        expectError<CorePrivacyError>([&] { admit(); }, CorePrivacyErrorCase::closed);
    }

    db_.reset();
    // File and database agree on the generation here, so the closed connection alone causes the
    // refusal.
    writeState(erasure, std::nullopt);
    db_ = open();
    turn([](CoreConversationDatabase& d) { d.database().close(); });
    expectError<CorePrivacyError>([&] { admit(); }, CorePrivacyErrorCase::closed);
}

TEST_F(PrivacyAdmissionTest, AdmissionIsTimedWithItsOutcome) {
    auto collector = CoreTimingCollector::make();
    auto context = std::make_shared<async::TaskContext>();
    context->collector = collector;
    context->operation = Operation::command;
    auto timedAdmit = [&] {
        return await(async::withContext<std::unique_ptr<CorePrivacyLease>>(
            context, db_->admitPrivacyLease()));
    };
    EXPECT_TRUE(timedAdmit());
    // The first admission succeeded; changing the generation now makes the second fail, giving one
    // attempt under each outcome.
    writeState(Uuid::random(), std::nullopt);
    EXPECT_THROW(timedAdmit(), CorePrivacyError);
    EXPECT_EQ(
        collector->sample(Operation::command, Stage::privacyAdmission, Outcome::success).attempts,
        1u);
    EXPECT_EQ(
        collector->sample(Operation::command, Stage::privacyAdmission, Outcome::failure).attempts,
        1u);
}

} // namespace
} // namespace pelko::storage::testing
