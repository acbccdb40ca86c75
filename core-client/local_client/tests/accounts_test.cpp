// The provider account requests of the local client against the fake host: bodies, the two
// snapshot reads, the reserved commands with their digests, the failover gate and the trace.
#include "core-client/local_client/local_core_accounts.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/sessions/core_request_trace.h"
#include "core/bytes/byte_helpers.h"

#include <functional>
#include <set>
#include <vector>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

// Fixed rather than random, because the digest test compares against hex text that holds for this
// id alone. The text must parse: the optional is dereferenced while the program starts.
const Uuid kCommand = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// Reduces a body to its member names, so a comparison fails on a key too many as well as on one
// too few. The order of the members and their values play no part.
std::set<std::string> keysOf(const boost::json::object& body) {
    std::set<std::string> keys;
    for (const auto& member : body)
        keys.insert(std::string(member.key()));
    return keys;
}

// An accounts reply of the fake host with one Codex account, answering `r`.
FakeHost::Action accountsReply(const FakeHost::Request& r, const std::string& host) {
    // The host is spliced in as given, so a test can send a foreign one in a reply that is
    // otherwise complete. Revision 3 and the single account acct-1 are what the snapshot checks
    // below look for.
    return FakeHost::verbatim(
        r, R"({"id":"$ID","ok":true,"host":")" + host +
               R"(","account_configuration":{"revision":3,"accounts":[)"
               R"({"id":"acct-1","adapter":"codex-native","label":"Codex"}],"pools":[]},)"
               R"("account_statuses":[{"id":"acct-1","snapshot":{"authentication":"signed_in",)"
               R"("observed_at":100,"fresh_until":200,"windows":[]}}]})");
}

// Gives the account operations a default answer that lets them succeed. A test that needs a
// refusal or a foreign host replaces the script for that operation by calling on() again.
class AccountsTest : public ReservedCommandFixture {
  protected:
    // The base SetUp comes first: it prepares the configuration folder and the client, and
    // attaches the event sink. The five reserved operations then answer with a receipt of state
    // "dispatched" and 0 bytes written, the two reads with a snapshot.
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        for (const char* op :
             {"host.accounts.configure", "host.accounts.login", "host.accounts.disconnect",
              "host.accounts.cancel", "host.accounts.code"})
            host_.on(op, [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
        for (const char* op : {"host.accounts.read", "host.accounts.refresh"})
            host_.on(op, [](const FakeHost::Request& r) {
                return accountsReply(r, FakeHost::hostIdentity());
            });
    }
    // Has the same revision, account id, adapter and label as the scripted snapshot, as if a
    // caller had read the accounts and were sending them back. The pools stay empty.
    CoreProviderAccountConfiguration configuration() {
        CoreProviderAccountConfiguration c;
        c.revision = 3;
        CoreProviderAccountReference account;
        account.id = "acct-1";
        account.adapter = "codex-native";
        account.label = "Codex";
        c.accounts.push_back(account);
        return c;
    }
};

TEST_F(AccountsTest, EveryRequestCarriesExactlyItsKeys) {
    using Send = std::function<void(LocalCoreClient&)>;
    // `keys` is the exact set of body members, and `op` selects the host's record of requests to
    // look in. `send` returns nothing, so calls with different result types fit in one table.
    struct Row {
        const char* name;
        std::string op;
        Send send;
        std::set<std::string> keys;
    };
    // Shared by the plain login, disconnect and cancel rows, which differ in their operation and
    // not in their keys.
    const std::set<std::string> action = {"id", "command_id", "op", "account_id"};
    // Takes a callable that makes the awaitable, not the awaitable itself, and has run() drive it.
    // The result is dropped, because these rows look at what was sent.
    auto pending = [this](auto make) { run([&] { return make(); }); };
    const std::vector<Row> rows = {
        {"read",
         "host.accounts.read",
         [&](LocalCoreClient& c) {
             pending([&] { return local_client::accounts::readAccounts(c); });
         },
         {"id", "op"}},
        {"refresh",
         "host.accounts.refresh",
         [&](LocalCoreClient& c) {
             // A refresh names its account but has no command_id, as it is a read and leaves no
             // stored command.
             pending([&] { return local_client::accounts::refreshAccount(c, "acct-1"); });
         },
         {"id", "op", "account_id"}},
        {"login", "host.accounts.login",
         [&](LocalCoreClient& c) {
             pending([&] { return local_client::accounts::login(c, "acct-1", Uuid::random()); });
         },
         action},
        {"device login",
         "host.accounts.login",
         [&](LocalCoreClient& c) {
             // Uses the login operation too; the extra device_code key is what sets it apart from
             // a plain login.
             pending(
                 [&] { return local_client::accounts::deviceLogin(c, "acct-1", Uuid::random()); });
         },
         {"id", "command_id", "op", "account_id", "device_code"}},
        {"adopt",
         "host.accounts.login",
         [&](LocalCoreClient& c) {
             // An adoption also goes out as a login, but without a command_id key. The fixture's
             // receipt then echoes the request id, so the client still gets back the id it
             // reserved.
             pending([&] {
                 return local_client::accounts::adoptLogin(c, "acct-1", "acct-2", Uuid::random());
             });
         },
         {"id", "op", "account_id", "adopt_from"}},
        {"disconnect", "host.accounts.disconnect",
         [&](LocalCoreClient& c) {
             pending([&] {
                 return local_client::accounts::disconnectAccount(c, "acct-1", Uuid::random());
             });
         },
         action},
        {"cancel", "host.accounts.cancel",
         [&](LocalCoreClient& c) {
             pending(
                 [&] { return local_client::accounts::cancelLogin(c, "acct-1", Uuid::random()); });
         },
         action},
        {"cancel naming an attempt",
         "host.accounts.cancel",
         [&](LocalCoreClient& c) {
             // Naming an attempt adds login_attempt to the keys of a plain cancel and changes
             // nothing else.
             pending([&] {
                 return local_client::accounts::cancelLoginAttempt(c, "acct-1", "att-7",
                                                                   Uuid::random());
             });
         },
         {"id", "command_id", "op", "account_id", "login_attempt"}},
        {"configure",
         "host.accounts.configure",
         [&](LocalCoreClient& c) {
             pending([&] {
                 return local_client::accounts::configureAccounts(c, configuration(),
                                                                  Uuid::random());
             });
         },
         {"id", "command_id", "op", "account_configuration"}},
        {"code",
         "host.accounts.code",
         [&](LocalCoreClient& c) {
             // The code travels under `data`, next to the account id.
             pending([&] {
                 return local_client::accounts::submitCode(c, "acct-1", "123456", Uuid::random());
             });
         },
         {"id", "command_id", "op", "account_id", "data"}},
        {"code naming an attempt",
         "host.accounts.code",
         [&](LocalCoreClient& c) {
             pending([&] {
                 return local_client::accounts::submitAttemptCode(c, "acct-1", "123456", "att-7",
                                                                  Uuid::random());
             });
         },
         {"id", "command_id", "op", "account_id", "data", "login_attempt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Several rows share an operation, so the check is relative. Login is used by three rows:
        // when the adopt row starts the count is already 2, and it must end at 3.
        const std::size_t before = host_.requestCount(row.op);
        row.send(*client_);
        auto sent = host_.requestsOf(row.op);
        // Stops before back() is used on a list that might be empty, and rules out a resend.
        ASSERT_EQ(sent.size(), before + 1);
        const auto& body = sent.back().body;
        EXPECT_EQ(keysOf(body), row.keys);
        // The reads and the adoption have no command_id, and at() would throw for them. Where the
        // key exists it must equal the request id, so that a receipt can be matched to the stored
        // command by either.
        if (body.contains("command_id")) {
            EXPECT_EQ(body.at("command_id"), body.at("id"));
        }
    }
    // The nested configuration is checked on its own, since the row above covers top-level keys.
    // The revision the caller holds goes out as expected_revision; there is no plain revision key.
    auto configured = host_.requestsOf("host.accounts.configure").back().body;
    EXPECT_EQ(keysOf(configured.at("account_configuration").as_object()),
              (std::set<std::string>{"accounts", "pools", "expected_revision"}));
}

TEST_F(AccountsTest, SnapshotReadsReserveNothingAndCheckTheReply) {
    // Refreshes the same account twice on purpose: the second read must be a request of its own
    // with a fresh id, not a repeat of the first.
    auto snapshot = run([&] { return local_client::accounts::refreshAccount(*client_, "acct-1"); });
    EXPECT_EQ(snapshot.configuration.revision, 3u);
    run([&] { return local_client::accounts::refreshAccount(*client_, "acct-1"); });
    auto sent = host_.requestsOf("host.accounts.refresh");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].id, sent[1].id);
    EXPECT_EQ(sent[0].id, Uuid::parse(sent[0].id)->string()); // upper-case canonical text
    // The reads went to the host without adding a row to the command table.
    EXPECT_EQ(storedCount(), 0u);

    struct Row {
        const char* name;
        FakeHost::Script script;
        std::string expected;
    };
    // The first two replies are complete snapshots apart from their host, so the host text is what
    // makes them fail. A refusal keeps the code the host sent: Busy arrives as "refused:Busy".
    const std::vector<Row> rows = {
        {"upper-case host",
         [](const FakeHost::Request& r) {
             return accountsReply(r, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
         },
         "NoiseError"},
        {"another host",
         [](const FakeHost::Request& r) { return accountsReply(r, std::string(32, 'b')); },
         "NoiseError"},
        {"refused", [](const FakeHost::Request& r) { return refusal(r, "Busy"); }, "refused:Busy"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        host_.on("host.accounts.read", row.script);
        EXPECT_EQ(
            failureOf([&] { run([&] { return local_client::accounts::readAccounts(*client_); }); }),
            row.expected);
    }
}

TEST_F(AccountsTest, OwnerProofIsHandedOverOnce) {
    // The prompt must be in place before the read that is asked for a proof; this one returns at
    // once.
    run([&] {
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    host_.on("host.accounts.read", FakeHost::provingOwner([](const FakeHost::Request& r) {
                 return accountsReply(r, FakeHost::hostIdentity());
             }));
    auto snapshot = run([&] { return local_client::accounts::readAccounts(*client_); });
    EXPECT_EQ(snapshot.configuration.accounts.size(), 1u);
    // The read and its resend with the proof.
    EXPECT_EQ(host_.requestCount("host.accounts.read"), 2u);

    // Now the resend is refused like the first request. The caller gets that refusal, and the
    // total grows by two, from 2 to 4.
    host_.on("host.accounts.read", [](const FakeHost::Request& r) {
        return FakeHost::refuse(r, "OwnerProofRequired", {{"not_dispatched", true}});
    });
    EXPECT_EQ(
        failureOf([&] { run([&] { return local_client::accounts::readAccounts(*client_); }); }),
        "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("host.accounts.read"), 4u);
}

// codeDigest takes the command id, the account and the attempt, but has no parameter for the code.
// The stored digest therefore gives nothing away about what the user typed.
TEST_F(AccountsTest, CodeDigestLeavesTheCodeOut) {
    struct Row {
        std::optional<std::string> attempt;
        const char* digest;
    };
    // The rows differ in the attempt alone and have different digests, so the attempt is part of
    // the input. The hex text pins the layout: reordering or adding a field in codeDigest shows up
    // here.
    const std::vector<Row> rows = {
        {std::nullopt, "f075bbc590f76fb637222bce7c842cdd7347ade64613cff216241a380e7764b3"},
        {"att-7", "3e72b0eef0c4670aa766f07730a0332adfaea0ad107cad12786e3863eaa12aad"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.attempt.value_or("none"));
        EXPECT_EQ(
            coreHexString(local_client::accounts::codeDigest(kCommand, "acct-1", row.attempt)),
            row.digest);
    }
    // The stored command keeps that digest, whatever the code was.
    run([&] {
        // Same command, account and attempt as the second row, so the stored digest must be
        // rows[1].digest, although a code is now involved.
        return local_client::accounts::submitAttemptCode(*client_, "acct-1", "654321", "att-7",
                                                         kCommand);
    });
    auto kept = stored(kCommand);
    ASSERT_TRUE(kept);
    EXPECT_EQ(coreHexString(kept->digest), rows[1].digest);
    // With account and attempt equal, a different command id must be enough to change the digest.
    EXPECT_NE(local_client::accounts::codeDigest(kCommand, "acct-1", std::nullopt),
              local_client::accounts::codeDigest(Uuid::random(), "acct-1", std::nullopt));
}

TEST_F(AccountsTest, RefusedBuildersReserveNothing) {
    // An empty attempt is not the same as no attempt: std::nullopt is accepted above, while "" is
    // turned down. The empty account id below fails in the same way.
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::accounts::submitAttemptCode(*client_, "acct-1", "1", "",
                                                                       kCommand);
                  });
              }),
              "NoiseError");
    EXPECT_EQ(failureOf([&] {
                  run([&] { return local_client::accounts::login(*client_, "", Uuid::random()); });
              }),
              "NoiseError");
    // Both calls have to fail before the reservation. A check made later would leave a row behind
    // or let a request reach the host.
    EXPECT_EQ(storedCount(), 0u);
    EXPECT_EQ(host_.requestCount("host.accounts.code"), 0u);
    EXPECT_EQ(host_.requestCount("host.accounts.login"), 0u);
}

TEST_F(AccountsTest, FailoverSwitchNeedsTheStoredHelloToOfferIt) {
    struct Row {
        const char* name;
        std::optional<std::vector<std::string>> capabilities;
        std::string expected;
    };
    // std::nullopt answers with the plain hello fields, a list with those capabilities. The second
    // row shows that having some capability is not enough; account_failover_v1 itself must be
    // among them.
    const std::vector<Row> rows = {
        {"no capabilities", std::nullopt, "refused:AccountFailoverUnavailable"},
        {"other capabilities", std::vector<std::string>{"acp_media_v1"},
         "refused:AccountFailoverUnavailable"},
        {"offered", std::vector<std::string>{"account_failover_v1"}, "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        host_.on("hello", [caps = row.capabilities](const FakeHost::Request& r) {
            return caps ? FakeHost::hello(r, *caps) : FakeHost::ok(r, FakeHost::helloFields());
        });
        // The capabilities come from the hello of a connection. Dropping it makes the next call
        // connect again and read the hello scripted for this row instead of using that of the row
        // before.
        run([&] { return client_->disconnect(); });
        const std::size_t before = host_.requestCount("host.accounts.configure");
        EXPECT_EQ(failureOf([&] {
                      run([&] {
                          return local_client::accounts::setAutoFailoverQueued(*client_, true,
                                                                               Uuid::random());
                      });
                  }),
                  row.expected);
        // A refused switch must not reach the host at all, so the count stays where it was; the
        // offered one adds a single request.
        const std::size_t sent = row.expected == "ok" ? 1 : 0;
        ASSERT_EQ(host_.requestCount("host.accounts.configure"), before + sent);
        if (sent) {
            // The switch shares the configure operation but sends just its flag, without an
            // account_configuration that could overwrite the accounts.
            EXPECT_EQ(keysOf(host_.requestsOf("host.accounts.configure").back().body),
                      (std::set<std::string>{"id", "op", "command_id", "auto_failover_queued"}));
        }
    }
}

TEST_F(AccountsTest, TraceOfACodeSubmissionHoldsNoCode) {
    const std::string key = "sk-proj-Zq81mXcV0a7TzQ2rLw9PbY4nKd6Hs3Ue";
    auto& trace = CoreRequestTrace::shared();
    // The trace is shared by the whole process, so entries left by earlier requests are cleared
    // before it is enabled and this test's own are counted.
    trace.clear();
    trace.enable();
    // This first submission succeeds and covers the outgoing request; the refusal below covers the
    // reply.
    run([&] {
        return local_client::accounts::submitCode(*client_, "acct-1", key, Uuid::random());
    });
    // A host that echoes what it refused must not carry the key into the trace either.
    host_.on("host.accounts.code", [key](const FakeHost::Request& r) {
        return FakeHost::refuse(r, "Busy", {{"data", key}});
    });
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::accounts::submitCode(*client_, "acct-1", key,
                                                                Uuid::random());
                  });
              }),
              "host:Busy");
    auto entries = trace.entries();
    // Without entries the loop would pass while checking nothing. Two submissions must leave at
    // least two.
    ASSERT_GE(entries.size(), 2u);
    for (const auto& entry : entries) {
        // The text could end up in either field, so both are searched; the detail is optional and
        // is looked at when present.
        EXPECT_EQ(entry.operation.find(key), std::string::npos);
        if (entry.detail) {
            EXPECT_EQ(entry.detail->find(key), std::string::npos) << *entry.detail;
        }
    }
    // Leaves no entries of this test in the shared trace for the tests that follow.
    trace.clear();
}

} // namespace
} // namespace pelko
