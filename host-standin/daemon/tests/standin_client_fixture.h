#pragma once

// The engine's own LocalCoreClient talking to a running pelko-host over its socket, with a
// client database and a control folder for the test hooks.

#include "core-client/local_client/local_core_client.h"
#include "core/async/testing/run_coroutine.h"
#include "core/base/testing/temp_dir.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/testing/standin_process.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace pelko::test_support {

namespace asio = boost::asio;

class StandinClientFixture : public testing::Test {
  protected:
    // Opens the client database and starts the daemon (in standin_client_fixture.cpp, the one
    // source of these tests that needs the database's own header).
    void SetUp() override;
    // Opens (creating or migrating) another client database, on the fixture's pool.
    std::shared_ptr<storage::CoreConversationDatabase>
    openDatabaseAt(const std::filesystem::path& file);
    void TearDown() override {
        disconnect();
        if (daemon_ && !daemon_->exited()) {
            EXPECT_EQ(daemon_->terminate(), 0);
        }
    }

    virtual std::vector<std::string> daemonArguments() const {
        return {"--store-key", "file", "--relay", "https://relay.invalid"};
    }

    template <class Make> auto run(Make make) { return runCoroutine(io_, make); }

    void startDaemon() {
        std::vector<std::string> environment;
        if (withControl_)
            environment.push_back("PELKO_STANDIN_CONTROL=" + control().string());
        environment.insert(environment.end(), environment_.begin(), environment_.end());
        daemon_.emplace(state(), daemonArguments(), environment);
        ASSERT_TRUE(daemon_->waitReady()) << daemon_->standardError();
        LocalCoreSocketOptions options;
        options.exchangeTimeout = exchangeTimeout_;
        client_ = LocalCoreClient::forSocketPath(
            io_.get_executor(), (state() / "host.sock").string(), database_, options);
    }
    void restartDaemon() {
        disconnect();
        ASSERT_EQ(daemon_->terminate(), 0);
        daemon_.reset();
        startDaemon();
    }
    void disconnect() {
        if (client_)
            run([&] { return client_->disconnect(); });
    }

    std::filesystem::path state() const { return folder_.path() / "state"; }
    std::filesystem::path control() const { return folder_.path() / "control"; }
    void hook(const std::string& name, const boost::json::object& body) const {
        std::ofstream(control() / name) << json::write(body);
    }

    CoreIdentity connect() {
        return run([&] { return client_->connect(); });
    }
    LocalCoreClient::Reply send(LocalCoreRequest request) {
        return run([&] { return client_->sendRequest(std::move(request)); });
    }
    LocalCoreClient::Reply send(const std::string& op) {
        return send(LocalCoreRequest(op, Uuid::random()));
    }
    LocalCoreClient::Receipt command(LocalCoreRequest request) {
        connect();
        return run([&] { return client_->sendReservedCommand(std::move(request), 0); });
    }
    // The code of a refusal that left nothing done, "host:" and the code of any other host
    // error, the error's kind, or "ok".
    std::string refusalOf(const std::function<void()>& step) {
        try {
            step();
        } catch (const LocalCoreError& e) {
            if (e.refusalCode().empty())
                return std::string(rawValue(e.kind()));
            if (e.errorCase() == LocalCoreError::Case::refused)
                return e.refusalCode();
            return "host:" + e.refusalCode();
        }
        return "ok";
    }

    // The stored state file, as the daemon last wrote it.
    boost::json::value storedState() const {
        std::ifstream file(state() / "state.json");
        std::stringstream text;
        text << file.rdbuf();
        return json::parse(text.str());
    }

    // Set before SetUp runs (in a subclass's constructor).
    bool withControl_ = true;
    // More NAME=VALUE entries for the daemon's environment.
    std::vector<std::string> environment_;
    std::chrono::milliseconds exchangeTimeout_{3000};

    TempDir folder_{"pelko-standin"};
    asio::io_context io_;
    asio::thread_pool pool_{2};
    std::shared_ptr<storage::CoreConversationDatabase> database_;
    std::shared_ptr<LocalCoreClient> client_;
    std::optional<StandinProcess> daemon_;
};

} // namespace pelko::test_support
