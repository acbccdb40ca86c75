/*
 * Gives the erasure tests small text file helpers, a temporary folder and a driver that runs
 * coroutines on its own thread pool while the test thread waits. A test opens a database through
 * the driver and passes bodies to turn, on which the revision and exec helpers are built.
 */
#pragma once

// A temporary folder with a client database driven from the test thread.

#include "core-storage/database/testing/database_turn.h"
#include "core-storage/privacy/core_privacy_gate.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/testing/error_case.h"
#include "core/base/testing/temp_dir.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace pelko::storage::erasure_test {

using test_support::errorCaseOf;

// Truncates an existing file, so a repeated call restores the same content.
inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

using Folder = test_support::TempDir;

// Opens and drives databases on a private thread pool.
class Databases {
  public:
    explicit Databases(std::size_t threads = 2) : pool_(threads) {}
    ~Databases() { pool_.join(); }

    // Blocks the caller until the coroutine ends and rethrows its exception from get(). Called
    // from a pool thread it would hold that thread, and with a pool of one it would wait forever.
    template <class T> T await(boost::asio::awaitable<T> operation) {
        return boost::asio::co_spawn(pool_, std::move(operation), boost::asio::use_future).get();
    }

    std::shared_ptr<CoreConversationDatabase>
    open(const std::filesystem::path& file,
         std::optional<CorePrivacyGate> authority = std::nullopt) {
        return testing::openDatabase(pool_.get_executor(), file, std::move(authority));
    }

    template <class Body>
    auto turn(const std::shared_ptr<CoreConversationDatabase>& db, Body body) {
        return testing::turnOf(db, std::move(body));
    }

    CorePrivacyRevision revision(const std::shared_ptr<CoreConversationDatabase>& db) {
        return turn(
            db, [](CoreConversationDatabase& d) { return testing::connectionOf(d).dataVersion(); });
    }

    void exec(const std::shared_ptr<CoreConversationDatabase>& db, const std::string& sql) {
        turn(db, [&](CoreConversationDatabase& d) {
            auto& connection = testing::connectionOf(d);
            auto statement = connection.prepare(sql);
            connection.stepToDone(statement);
        });
    }

  private:
    boost::asio::thread_pool pool_;
};

} // namespace pelko::storage::erasure_test
