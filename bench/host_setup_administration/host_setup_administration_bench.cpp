// The setup service's administration state with a full journal: 4,096 reviewed intents, each with
// its saved receipt, read from tmpfs and reconciled with the client database (opened afresh, as
// every call does), beside a plain loop that reads and parses the same files and makes the same
// lookups in one turn of an open database. Goals: within 2x of the loop and under 250 ms.

#include "bench/support/goal_summary.h"
#include "bench/support/plain_json_folder.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core/async/engine.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/service_manager/testing/scripted_host_service_runner.h"
#include "host-installation/setup/host_administration_journal.h"
#include "host-installation/setup/host_setup_receipts.h"
#include "host-installation/setup/host_setup_service.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace pelko;
namespace fs = std::filesystem;
using storage::CoreConversationDatabase;
using Kind = HostAdministrationIntent::Kind;

// Sizes both the journal files and the database rows, so the two stay paired one to one.
constexpr std::size_t kIntents = 4096;

// Blocks the calling thread on a future until the coroutine ends on the pool, and rethrows there
// what the coroutine threw. Call it from outside the pool, since a pool thread waiting here would
// be lost to the work it waits for.
template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

// An install directory on tmpfs, of a host not installed, holding a full journal and the client
// database with one dispatched receipt per intent.
struct FullJournal {
    // The order matters: the install directory must exist before the journal folder and the
    // database go into it, and the receipts must be committed before the first reconciliation
    // reads them. The service comes last, over finished data.
    FullJournal() {
        std::string pattern = "/dev/shm/pelko-bench-administration-XXXXXX";
        // mkdtemp replaces the X's in place, so `root` may be taken from `pattern` only
        // afterwards.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        // One identity for every intent, every command and the plain loop's query scope; the
        // lookups match by it.
        host.bytes.fill(0x11);
        auto config = HostServiceConfiguration::create("sh.pelko.host",
                                                       {.installDirectory = root / "install",
                                                        .configurationDirectory = root / "config",
                                                        .platform = HostServicePlatform::linux});
        fs::create_directory(config.installDirectory());
        fs::permissions(config.installDirectory(), fs::perms::owner_all);
        journal = std::make_unique<HostAdministrationJournal>(
            config.installDirectory() / HostAdministrationJournal::kFolderName);
        fs::create_directory(journal->directory());
        fs::permissions(journal->directory(), fs::perms::owner_all);
        // Opened under the service's own database name, because the service is handed no database
        // object and has to find these rows through its configuration.
        database = await(pool, CoreConversationDatabase::open(pool.get_executor(),
                                                              config.installDirectory() /
                                                                  HostSetupService::kDatabaseName));

        std::vector<CorePendingCommand> commands;
        for (std::size_t i = 0; i < kIntents; ++i) {
            // The kinds rotate: 0 is approve, 1 revoke, 2 invite, 3 approve again. As 4,096 is 3 ×
            // 1,365 + 1, there are 1,366 approvals and 1,365 of each other kind.
            Kind kind = i % 3 == 0 ? Kind::approve : i % 3 == 1 ? Kind::revoke : Kind::invite;
            HostAdministrationIntent intent(Uuid::random(), host, kind,
                                            json::Date{800'000'000.0 + static_cast<double>(i)});
            // Approvals carry both a subject and a permission, revocations only a subject,
            // invitations only a permission. The subject is one byte repeated 32 times, and the
            // cast wraps, so intents 0 and 256 name the same subject.
            if (kind != Kind::invite)
                intent.subject = coreHexString(Bytes(32, static_cast<std::uint8_t>(i)));
            if (kind != Kind::revoke)
                intent.permission = CoreDevicePermission::view;
            intent.dispatchAuthorized = true;
            auto bytes = json::writeBytes(intent.toJSON(), json::WriteOptions::prettySorted());
            auto file = journal->directory() / intent.fileName();
            // The temporary stream closes at the end of this statement, so the file is complete
            // before its permissions are narrowed.
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            // The receipt repeats the intent's id, host and wire operation, which is what ties the
            // row to its file.
            commands.emplace_back(intent.id, host, std::nullopt,
                                  std::string(intent.wireOperation()), Bytes(32, 0xAB),
                                  CoreCommand(CoreCommand::State::dispatched, 10, 10));
        }
        // The lambda borrows `commands` by reference; that holds because `await` does not return
        // before the lambda has run.
        await(pool, database->run([&](CoreConversationDatabase& d) {
            // One transaction for all rows, so the setup pays for one commit instead of 4,096.
            d.writeTransaction([&] {
                for (const auto& c : commands)
                    storage::rows::execute(
                        d.database(), "INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
                        {storage::rows::blob(storage::keys::command(c.id)),
                         storage::rows::blob(c.host.data()),
                         storage::rows::blob(storage::keys::encode(c))});
            });
        }));
        // The first reconciliation indexes the receipts; every measured one finds them indexed.
        await(pool, HostSetupReceipts::administration(database, host, journal->records(),
                                                      std::nullopt, std::nullopt));

        auto runner = std::make_shared<test_support::ScriptedHostServiceRunner>();
        runner->answer({"/usr/bin/systemctl", "--user", "show",
                        "--property=LoadState,FragmentPath,ActiveState", "sh.pelko.host.service"},
                       {4, "LoadState=not-found\n"});
        service = HostSetupService::make({.configuration = config,
                                          .binary = root / "pelko-host",
                                          .stateDirectory = root / "state",
                                          .runner = runner},
                                         engine.executor(), engine.blockingExecutor());
    }
    // The service goes before the engine it runs on stops, and the database is released before its
    // pool is joined. The folder is removed last, once its users are gone; the error code keeps a
    // failed removal from throwing out of the destructor.
    ~FullJournal() {
        service.reset();
        engine.stop();
        database.reset();
        pool.join();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Runs on the engine's executor, not on `pool`, which serves only this fixture's own database
    // handle.
    HostSetupAdministration administration() {
        return boost::asio::co_spawn(engine.executor(),
                                     service->administration(std::nullopt, std::nullopt),
                                     boost::asio::use_future)
            .get();
    }

    fs::path root;
    CoreIdentity host;
    boost::asio::thread_pool pool{2};
    std::unique_ptr<HostAdministrationJournal> journal;
    std::shared_ptr<CoreConversationDatabase> database;
    async::Engine engine;
    std::shared_ptr<HostSetupService> service;
};

// Built on the first call and shared by both benchmarks, which call it before their timed loops,
// so the setup is in neither measurement.
FullJournal& fullJournal() {
    static FullJournal instance;
    return instance;
}

void Administration(benchmark::State& state) {
    auto& setup = fullJournal();
    for (auto _ : state) {
        auto result = setup.administration();
        // The answer must list 128 intents out of the 4,096 saved, with none missing and nothing
        // blocked; otherwise the run is marked as an error rather than reported as a time.
        if (result.missingIntents.size() != 0 || result.blocked || result.intents.size() != 128)
            state.SkipWithError("unexpected reconciliation");
        benchmark::DoNotOptimize(result);
    }
}

// The floor: list the folder, read and parse every file, pick out the id, host and kind, then
// the same lookups (every command, the unresolved query, the newest page) in one database turn.
void PlainLoop(benchmark::State& state) {
    auto& setup = fullJournal();
    const auto folder = setup.journal->directory();
    pelko::bench::PlainJSONFolder plain(folder, 8193);
    for (auto _ : state) {
        std::vector<std::pair<Uuid, CoreIdentity>> ids;
        plain.forEach([&](const boost::json::value& value) {
            json::ObjectReader reader(value);
            // The kind is not needed later, but reading it is part of the floor, so the result is
            // kept from being optimized away.
            benchmark::DoNotOptimize(reader.string("kind"));
            ids.emplace_back(reader.uuid("id"),
                             CoreIdentity::fromJSON(reader.value("host"), "host"));
        });
        auto found = await(setup.pool, setup.database->run([&](CoreConversationDatabase& d) {
            std::size_t saved = 0;
            // Adds one for each command found, so every lookup has a result that is used.
            for (const auto& [id, host] : ids)
                saved += pelko::storage::commands::clientCommand(d, id, host).has_value();
            storage::CoreReceiptQuery query;
            query.scope = storage::CoreReceiptQuery::Scope::host(setup.host);
            query.operations = HostSetupReceipts::administrationOperations();
            auto page = pelko::storage::receipts::receiptPage(d, query, {});
            // Set only after the page is read: the page covers receipts in every state, and the
            // same query is then narrowed for the unresolved check.
            query.states = HostSetupReceipts::unresolvedStates();
            return saved + pelko::storage::receipts::containsReceipt(d, query) +
                   page.entries.size();
        }));
        benchmark::DoNotOptimize(found);
    }
}

// The work runs on other threads while this one waits, so its own CPU time would show almost
// nothing; wall time is used instead.
BENCHMARK(Administration)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    // The goals find their benchmarks by name, so these strings must follow any renaming of the
    // two functions above.
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::under("Administration", 250), Goal::within("Administration", "PlainLoop", 2.0)});
}
