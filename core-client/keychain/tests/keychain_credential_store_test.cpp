// The keychain store against a real Secret Service (gnome-keyring on a private session bus, from
// `scripts/keyring-sandbox`): key pairs and tokens are kept in the keyring and read back by
// another store, nothing is written to files, and where no Secret Service answers the files
// are the store, with one warning. Without PELKO_SECRET_BUS the keyring test is skipped, unless
// PELKO_SECRET_REQUIRED asks for it.

#include "core-client/addressing/connection_error.h"
#include "core-client/keychain/core_keychain_credential_store.h"
#include "core/async/engine.h"
#include "core/base/testing/temp_dir.h"
#include "core/platform/logger.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace fs = std::filesystem;

template <class T> T await(async::Engine& engine, async::Awaitable<T> operation) {
    return boost::asio::co_spawn(engine.executor(), std::move(operation), boost::asio::use_future)
        .get();
}

std::size_t entries(const fs::path& folder) {
    if (!fs::exists(folder))
        return 0;
    return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(folder),
                                                  fs::recursive_directory_iterator()));
}

TEST(KeychainCredentialStore, KeepsKeyPairsAndTokensInTheKeyringAndNoFile) {
    const char* address = std::getenv("PELKO_SECRET_BUS");
    if (address == nullptr || *address == 0) {
        if (std::getenv("PELKO_SECRET_REQUIRED") != nullptr)
            FAIL() << "PELKO_SECRET_REQUIRED is set but PELKO_SECRET_BUS is not";
        GTEST_SKIP() << "no Secret Service: run `scripts/keyring-sandbox start DIR` and set "
                        "PELKO_SECRET_BUS to the address it prints";
    }
    // The session bus is connected once per process; nothing here has connected it yet.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    auto sink = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink logged(sink);
    test_support::TempDir folder("pelko-keychain");
    async::Engine engine;

    auto store = coreDefaultCredentialStore(engine.blockingExecutor(), folder.path() / "Files");
    ASSERT_NE(dynamic_cast<CoreKeychainCredentialStore*>(store.get()), nullptr);
    EXPECT_TRUE(sink->records().empty());

    const Uuid reference = Uuid::random();
    try {
        await(engine, store->credential(reference));
        ADD_FAILURE() << "a credential before one was made";
    } catch (const CoreConnectionError& error) {
        EXPECT_EQ(error.errorCase(), CoreConnectionError::Case::credentialUnavailable);
    }
    const CoreDeviceCredential made = await(engine, store->makeCredential(reference));
    EXPECT_EQ(made.keyPair.privateKey.size(), 32u);
    EXPECT_EQ(await(engine, store->makeCredential(reference)), made);
    EXPECT_EQ(await(engine, store->credential(reference)), made);

    EXPECT_EQ(await(engine, store->mailboxToken(reference)), std::nullopt);
    await(engine, store->storeMailboxToken(Bytes(32, 9), reference));
    await(engine, store->storeMailboxToken(Bytes(32, 7), reference)); // replaced, not added
    EXPECT_THROW(await(engine, store->storeMailboxToken(Bytes(31, 7), reference)),
                 CoreConnectionError);

    // Another store, as after a restart, reads the same from the keyring; other references
    // are apart.
    CoreKeychainCredentialStore again(engine.blockingExecutor());
    EXPECT_EQ(await(engine, again.credential(reference)), made);
    EXPECT_EQ(await(engine, again.mailboxToken(reference)), Bytes(32, 7));
    const Uuid other = Uuid::random();
    EXPECT_NE(await(engine, again.makeCredential(other)), made);
    EXPECT_EQ(await(engine, again.mailboxToken(other)), std::nullopt);

    EXPECT_EQ(entries(folder.path()), 0u);
    EXPECT_TRUE(sink->records().empty());
}

// D-Bus reads the bus address once per process, so this runs in a fresh one.
TEST(KeychainCredentialStore, WithoutASecretServiceTheFilesAreTheStoreWithOneWarning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelko-bus", 1);
            ::unsetenv("DISPLAY"); // no autolaunched bus either
            auto sink = std::make_shared<platform::MemoryLogSink>();
            platform::ScopedLogSink logged(sink);
            test_support::TempDir folder("pelko-keychain");
            async::Engine engine;
            auto store =
                coreDefaultCredentialStore(engine.blockingExecutor(), folder.path() / "Files");
            auto* files = dynamic_cast<CoreFileCredentialStore*>(store.get());
            const Uuid reference = Uuid::random();
            bool kept = false;
            if (files != nullptr) {
                const CoreDeviceCredential made = await(engine, store->makeCredential(reference));
                kept = await(engine, store->credential(reference)) == made &&
                       fs::exists(files->keyPath(reference));
            }
            const auto records = sink->records();
            const bool warned =
                records.size() == 1 && records[0].level == platform::LogLevel::error &&
                records[0].message.find("Secret Service") != std::string::npos &&
                records[0].message.find(folder.path().string()) == std::string::npos;
            std::_Exit(kept && warned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelko
