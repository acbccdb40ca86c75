#pragma once

// Start-session controllers on a test's io_context as their main executor, over client
// databases in a temporary folder whose actors run on a small pool. Every wait is bounded, so a
// controller that never settles fails its test instead of hanging it.

#include "core-client/new_session/core_start_session_controller.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/testing/database_turn.h"
#include "core-storage/drafts/launch_form_operations.h"
#include "core-storage/drafts/launch_forms.h"
#include "core/base/testing/error_case.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelko::test_support {

inline CoreIdentity hostIdentity(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    return CoreIdentity(raw);
}

class StartSessionTest : public ::testing::Test {
  protected:
    using Controller = CoreStartSessionController;
    using Database = storage::CoreConversationDatabase;
    using Record = storage::CoreLaunchFormRecord;

    CoreIdentity hostA = hostIdentity(0xA1);
    CoreIdentity hostB = hostIdentity(0xB2);
    CoreIdentity hostC = hostIdentity(0xC3);

    void SetUp() override {
        std::string pattern = "/tmp/pelko-forms-XXXXXX";
        folder_ = mkdtemp(pattern.data());
        database = open("client.sqlite");
    }
    void TearDown() override {
        controllers_.clear();
        database.reset();
        others_.clear();
        pool_.join();
        std::filesystem::remove_all(folder_);
    }

    std::shared_ptr<Database> open(const std::string& name) {
        auto opened = storage::testing::openDatabase(pool_.get_executor(), folder_ / name);
        others_.push_back(opened);
        return opened;
    }

    std::shared_ptr<Controller> controller(const CoreIdentity& host,
                                           std::shared_ptr<Database> on = nullptr) {
        auto made = Controller::make(io.get_executor(), host, on ? on : database);
        controllers_.push_back(made);
        return made;
    }
    std::shared_ptr<Controller> loaded(const CoreIdentity& host) {
        auto made = controller(host);
        run(made->load());
        EXPECT_TRUE(made->state().loaded);
        return made;
    }

    // Runs the main executor until `done` holds.
    template <class Done> void runUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            io.restart();
            if (io.poll() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "the controllers never settled";
        }
    }
    // Runs what is ready on the main executor now.
    void poll() {
        io.restart();
        io.poll();
    }
    // Until no controller has a save task.
    void settle() {
        runUntil([&] {
            for (const auto& c : controllers_)
                if (c->isSaving())
                    return false;
            return true;
        });
    }

    // Runs one operation of a controller to its end and hands back its result or error.
    template <class T> T run(async::Awaitable<T> operation) {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
        std::exception_ptr failure;
        bool finished = false;
        if constexpr (std::is_void_v<T>) {
            boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e) {
                failure = e;
                finished = true;
            });
        } else {
            boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e, T value) {
                failure = e;
                if (!e)
                    result.emplace(std::move(value));
                finished = true;
            });
        }
        runUntil([&] { return finished; });
        if (failure)
            std::rethrow_exception(failure);
        if constexpr (!std::is_void_v<T>)
            return std::move(*result);
    }
    // Starts an operation and leaves it running.
    void spawn(async::Awaitable<void> operation) {
        boost::asio::co_spawn(io, std::move(operation), boost::asio::detached);
    }

    // Runs a body on the database's own turn from the test thread.
    template <class Body> auto onDatabase(Body body, std::shared_ptr<Database> on = nullptr) {
        return storage::testing::turnOf(on ? on : database, std::move(body));
    }
    // What the file holds, read on the database's own turn.
    Record active(const CoreIdentity& host) {
        return onDatabase([&](Database& d) {
            return storage::launch_forms::activeLaunchForm(d, host, toBytes("{}"));
        });
    }
    CoreLaunchForm activeForm(const CoreIdentity& host) {
        return CoreLaunchForm::decoded(active(host).data);
    }
    // Keeps the database's strand busy until the promise is kept, so operations queue behind.
    std::promise<void> holdDatabase() {
        std::promise<void> release;
        auto held = std::make_shared<std::shared_future<void>>(release.get_future().share());
        auto entered = std::make_shared<std::promise<void>>();
        auto body = [held, entered](Database&) {
            entered->set_value();
            held->wait();
        };
        storage::testing::spawnTurnOf(database, body);
        entered->get_future().wait();
        return release;
    }
    void exec(const std::string& sql) {
        onDatabase(
            [&](Database& d) { storage::rows::execute(storage::testing::connectionOf(d), sql); });
    }
    // Every stored change of a form from here on, in order, as its revision's text.
    void countSaves() {
        exec("CREATE TABLE form_saves(host BLOB, revision BLOB)");
        exec("CREATE TRIGGER count_form_saves AFTER UPDATE ON launch_forms BEGIN INSERT INTO "
             "form_saves VALUES(new.host,new.revision); END");
    }
    std::vector<std::string> saves() {
        return onDatabase([&](Database& d) {
            std::vector<std::string> revisions;
            auto& connection = storage::testing::connectionOf(d);
            auto statement = connection.prepare("SELECT revision FROM form_saves ORDER BY rowid");
            while (connection.step(statement))
                revisions.push_back(connection.columnText(statement, 0));
            return revisions;
        });
    }

    boost::asio::io_context io;
    std::shared_ptr<Database> database;

  private:
    boost::asio::thread_pool pool_{2};
    std::filesystem::path folder_;
    std::vector<std::shared_ptr<Database>> others_;
    std::vector<std::shared_ptr<Controller>> controllers_;
};

} // namespace pelko::test_support
