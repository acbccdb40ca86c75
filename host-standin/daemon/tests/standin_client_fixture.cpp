/*
 * Prepares what startDaemon needs, in order: the control folder named in the daemon's environment,
 * then the database the client is built on, opened by a coroutine that run drives.
 */
#include "host-standin/daemon/tests/standin_client_fixture.h"

#include "core-storage/database/core_conversation_database.h"

namespace pelko::test_support {

void StandinClientFixture::SetUp() {
    std::filesystem::create_directories(control());
    database_ = openDatabaseAt(folder_.path() / "client.sqlite");
    startDaemon();
}

std::shared_ptr<storage::CoreConversationDatabase>
StandinClientFixture::openDatabaseAt(const std::filesystem::path& file) {
    return runCoroutine(
        io_, [&] { return storage::CoreConversationDatabase::open(pool_.get_executor(), file); });
}

} // namespace pelko::test_support
