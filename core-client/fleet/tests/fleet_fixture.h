/*
 * Keeps the hosts and clients that a fleet test creates, and wraps the database reads its checks
 * need. A test adds a HistoryHost, takes a client for its socket and lets the fleet code commit
 * pages into the shared database_; the cursor, sequence and count helpers then read that database
 * back. Thrown errors become short words, so that a test can compare outcomes as strings. Teardown
 * goes from the clients to the hosts and then to the base fixture.
 */
#pragma once

// Fleet tests over several history hosts on Unix sockets, one real client database, and a
// virtual clock for the gather timer.

#include "core-client/fleet/testing/history_host.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-storage/database/testing/database_turn.h"
#include "core-storage/replica/replica_operations.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"

#include <memory>
#include <string>
#include <vector>

namespace pelko::test_support {

class FleetFixture : public ClientFixture {
  protected:
    void TearDown() override {
        for (auto& client : clients_)
            run([&] { return client->disconnect(); });
        // A "fleet.next" handler may wait up to ten seconds for new heads; closing wakes it, so
        // the host's threads can end promptly.
        for (auto& host : hosts_)
            host->close();
        ClientFixture::TearDown();
    }

    HistoryHost& addHost(char digit, std::vector<std::string> capabilities = {}) {
        hosts_.push_back(std::make_unique<HistoryHost>(digit, std::move(capabilities)));
        return *hosts_.back();
    }
    // Every call makes another client, even for the same host; clients_ keeps it for the
    // disconnect in TearDown.
    std::shared_ptr<LocalCoreClient> clientOf(HistoryHost& host) {
        LocalCoreSocketOptions options;
        options.exchangeTimeout = std::chrono::seconds(3);
        auto client =
            LocalCoreClient::forSocketPath(io_.get_executor(), host.path(), database_, options);
        clients_.push_back(client);
        return client;
    }

    // A target without a stored cursor reads as 0.
    std::uint64_t storedCursor(const CoreSessionTarget& target) {
        return run([&] { return storage::replica::cursor(*database_, target); }).value_or(0);
    }
    std::vector<std::uint64_t> savedSequences(const CoreSessionTarget& target) {
        auto page = run(
            [&] { return storage::replica::savedPage(*database_, target, 0, std::nullopt, 128); });
        std::vector<std::uint64_t> sequences;
        for (const auto& event : page.events)
            sequences.push_back(event.sequence);
        return sequences;
    }
    std::uint64_t count(const std::string& sql) {
        return turn([&](storage::CoreConversationDatabase& d) {
            auto& connection = storage::testing::connectionOf(d);
            auto statement = connection.prepare(sql);
            // One step only: `sql` must yield a row, whose first column is the result.
            connection.step(statement);
            return connection.columnUInt64(statement, 0);
        });
    }

    // "ok", a LocalCoreError's case (with its code), a CoreSyncError's or NoiseError's case,
    // "cancelled".
    static std::string caseOf(const std::exception_ptr& error) {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const CoreSyncError& e) {
            return std::string(CoreSyncError::name(e.errorCase()));
        } catch (const NoiseError& e) {
            return std::string(NoiseError::name(e.errorCase()));
        } catch (...) {
            // Any other error is named by outcomeOf below.
        }
        // A null `error` also arrives here, because nothing was rethrown above.
        return outcomeOf(error);
    }
    template <class Step> std::string caseOfStep(Step step) {
        try {
            step();
        } catch (...) {
            return caseOf(std::current_exception());
        }
        return "ok";
    }

    std::vector<std::unique_ptr<HistoryHost>> hosts_;
    std::vector<std::shared_ptr<LocalCoreClient>> clients_;
};

} // namespace pelko::test_support
