/*
 * Sends input and messages through a client to a fake host and checks what is refused, what is
 * stored and what goes over the wire. The provider the host reports picks the path: a terminal
 * gets session.input with whole lines, other providers get session.message, and an acp session
 * with attachments is checked by the host first. SetUp answers all these operations for a codex
 * session, and tests replace a handler before they send. Outcomes come back as strings from
 * failureOf, while stored() and storedCount() show whether a command was reserved in the client's
 * database.
 */
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/assets/asset_records.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/attachments/asset_message.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_values.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

// Gives the tests a working host by default, plus helpers that change the provider, the media
// offer and the uploaded attachments. Handlers are replaced by installing another for the same
// operation, so a change holds until the next one.
class SessionInputTest : public ReservedCommandFixture {
  protected:
    void SetUp() override {
        // The base set-up goes first, so the handlers installed after it are the ones that remain.
        ReservedCommandFixture::SetUp();
        serveProvider("codex");
        for (const char* op : {"session.input", "session.message"})
            host_.on(op, [](const FakeHost::Request& r) {
                const auto* data = r.body.if_contains("data");
                // An input receipt acknowledges the bytes of its data, for example 3 for "ls" with
                // its newline. A message is acknowledged with 0, matching the total of 0 its
                // command carries.
                const std::uint64_t bytes =
                    r.op == "session.input" && data ? data->as_string().size() : 0;
                return receipt(r, "dispatched", bytes);
            });
        host_.on("session.message.check", [](const FakeHost::Request& r) {
            return FakeHost::ok(r, {{"target", FakeHost::targetOf(r)}, {"media_checked", true}});
        });
    }
    void serveProvider(const std::string& provider) {
        host_.on("session.status", [provider](const FakeHost::Request& r) {
            return FakeHost::status(r, {{"provider", provider}});
        });
    }
    // Without the offer the hello is still a valid one, built from the plain fields, so a refusal
    // comes from the lacking capability and not from a broken greeting.
    void offerMedia(bool offers) {
        host_.on("hello", [offers](const FakeHost::Request& r) {
            return offers ? FakeHost::hello(r, {"acp_media_v1"})
                          : FakeHost::ok(r, FakeHost::helloFields());
        });
    }
    static CoreAssetDescriptor attachment(char id) {
        return CoreAssetDescriptor(target(), identity(id), Bytes(32, 0xab), 100, "plan.txt",
                                   "text/plain");
    }
    // Ids are one hex digit repeated: two attachments get 1 and 2 as their digits. The digit
    // string has 15 characters, so count must not exceed 15.
    static std::vector<CoreAssetDescriptor> attachments(int count) {
        std::vector<CoreAssetDescriptor> list;
        for (int i = 0; i < count; ++i)
            list.push_back(attachment(static_cast<char>("123456789abcdef"[i])));
        return list;
    }
    // Uploaded attachments the client database knows.
    void storeUploaded(const std::vector<CoreAssetDescriptor>& list) {
        // Writes the rows directly instead of running an upload. A record counts as uploaded here
        // when its phase is ready and both offsets equal the asset's size.
        run([&] {
            return database_->run([&](storage::CoreConversationDatabase& d) {
                for (const auto& a : list) {
                    auto record = CoreAssetRecord::describing(a);
                    record.transfer->phase = CoreAssetTransfer::Phase::ready;
                    record.transfer->offset = record.transfer->expectedOffset = a.size();
                    auto statement = d.database().prepare(
                        "INSERT INTO client_assets(target,id,record) VALUES(?,?,?)",
                        {storage::CoreSQLiteValue::bytes(target().data()),
                         storage::CoreSQLiteValue::bytes(record.assetID.data()),
                         storage::CoreSQLiteValue::bytes(record.encode())});
                    d.database().stepToDone(statement);
                }
            });
        });
    }
    // The default id is evaluated at each call, so two plain sends are two commands. Pass the same
    // id to repeat a command on purpose.
    CorePendingCommand send(std::string text, std::vector<CoreAssetDescriptor> list = {},
                            Uuid id = Uuid::random()) {
        return run(
            [&] { return local_client::sessions::sendInput(*client_, text, target(), list, id); });
    }
    // Gives "ok" or the failure as a string and drops the command, so a test that needs the stored
    // record afterwards has to choose the id itself.
    std::string sendOutcome(std::string text, std::vector<CoreAssetDescriptor> list = {},
                            Uuid id = Uuid::random()) {
        return failureOf([&] { send(text, list, id); });
    }
};

TEST_F(SessionInputTest, ATerminalTakesWholeLines) {
    serveProvider("terminal");
    struct Row {
        const char* typed;
        const char* sent;
        // Bytes of the line as sent, newline included. "ls" gives 2 + 1 = 3, a line that already
        // ends in a newline gets no second one, empty text becomes a lone newline of 1, and "é" is
        // two bytes in UTF-8, so 3 as well.
        std::uint64_t total;
    } rows[] = {
        {"ls", "ls\n", 3},
        {"ls\n", "ls\n", 3},
        {"", "\n", 1},
        {"é", "é\n", 3},
    };
    for (const auto& row : rows) {
        auto command = send(row.typed);
        EXPECT_EQ(command.operation, "session.input") << row.typed;
        EXPECT_EQ(command.lifecycle.total, row.total) << row.typed;
        EXPECT_EQ(command.lifecycle.state, CoreCommand::State::dispatched) << row.typed;
        auto request = host_.last("session.input");
        EXPECT_EQ(request.body.at("data"), boost::json::value(row.sent)) << row.typed;
        // The command's id doubles as the request id, which ties a host request to the command
        // stored by the client.
        EXPECT_EQ(request.id, command.id.string());
        EXPECT_FALSE(request.body.contains("assets"));
    }
}

TEST_F(SessionInputTest, RefusalsBeforeTheReservationStoreNothing) {
    struct Row {
        const char* why;
        std::string provider;
        // The first two rows offer media, so their refusals cannot be put down to a missing
        // capability.
        bool offersMedia;
        int attachments;
        const char* expected;
    } rows[] = {
        {"a terminal with an attachment", "terminal", true, 1, "CoreSessionError"},
        {"eleven attachments", "codex", true, 11, "CoreAssetError"},
        {"an agent session on a host without media", "acp", false, 1,
         "refused:ACPMediaUpgradeRequired"},
    };
    for (const auto& row : rows) {
        serveProvider(row.provider);
        offerMedia(row.offersMedia);
        // Counts are cumulative over the rows, so the number before the send is kept. At least one
        // more status read must follow, since the provider changes from row to row and an older
        // answer would choose the wrong path.
        const std::size_t reads = host_.requestCount("session.status");
        EXPECT_EQ(sendOutcome("see the plan", attachments(row.attachments)), row.expected)
            << row.why;
        EXPECT_GE(host_.requestCount("session.status"), reads + 1) << row.why;
        // These refusals come before the reservation, so no command is left behind, not even a
        // failed one.
        EXPECT_EQ(storedCount(), 0u) << row.why;
        EXPECT_EQ(host_.requestCount("session.input") + host_.requestCount("session.message") +
                      host_.requestCount("session.message.check"),
                  0u)
            << row.why;
    }
}

TEST_F(SessionInputTest, AMessageWithoutAttachmentsDigestsItsBody) {
    auto command = send("hello there");
    EXPECT_EQ(command.operation, "session.message");
    EXPECT_EQ(command.lifecycle.total, 0u);
    auto request = host_.last("session.message");
    EXPECT_FALSE(request.body.contains("assets"));
    EXPECT_EQ(request.body.at("data"), "hello there");
    // Without attachments the stored digest is the SHA-256 of the exact frame body the host
    // received, so a change to how the body is encoded changes the digest too.
    EXPECT_EQ(stored(command.id)->digest, CoreDigest::sha256(request.frame.body));
}

TEST_F(SessionInputTest, AMessageWithAttachmentsIsCheckedDigestedAndBound) {
    serveProvider("acp");
    offerMedia(true);
    const auto list = attachments(2);
    // The rows must exist before the send, because binding looks the attachments up in the
    // database; without them the command fails, as the next test shows.
    storeUploaded(list);
    auto command = send("see the plan", list);
    EXPECT_EQ(command.lifecycle.state, CoreCommand::State::dispatched);
    // With attachments the digest is taken over the text, the target and the list, not over the
    // frame body as for a plain message.
    const auto digest = asset_message::digest("see the plan", target(), list);
    EXPECT_EQ(stored(command.id)->digest, Bytes(digest.begin(), digest.end()));

    auto check = host_.last("session.message.check");
    // The check is a request of its own, so the id of the command it is about travels in the body.
    EXPECT_EQ(check.body.at("command_id"), boost::json::value(command.id.string()));
    EXPECT_EQ(check.body.at("data"), "see the plan");
    // Both the check and the message carry the ids as 32 hex digits and in the order of the list.
    const boost::json::array ids{std::string(32, '1'), std::string(32, '2')};
    EXPECT_EQ(check.body.at("assets"), boost::json::value(ids));
    EXPECT_EQ(host_.last("session.message").body.at("assets"), boost::json::value(ids));

    auto bound = run([&] {
        return database_->run([&](storage::CoreConversationDatabase& d) {
            // Bound records are no longer open, so each is read by its id.
            std::vector<CoreAssetRecord> records;
            for (const auto& a : list)
                records.push_back(*storage::assets::assetRecord(d, a.assetID(), target()));
            return records;
        });
    });
    ASSERT_EQ(bound.size(), 2u);
    // Binding writes the command's id into each asset record, which links the attachment to the
    // message that used it.
    EXPECT_EQ(bound[0].messageCommandID, command.id);
    EXPECT_EQ(bound[1].messageCommandID, command.id);
}

TEST_F(SessionInputTest, AnAttachmentTheDatabaseCannotBindFailsTheReservedCommand) {
    // Another agent skips the media check; nothing was uploaded for these ids.
    auto id = Uuid::random();
    EXPECT_EQ(sendOutcome("see the plan", attachments(1), id), "CoreAssetError");
    EXPECT_EQ(host_.requestCount("session.message.check"), 0u);
    EXPECT_EQ(host_.requestCount("session.message"), 0u);
    // Binding happens after the reservation, so the command exists and has to be marked failed.
    // Compare the earlier refusals, which store nothing. The request counts above show that the
    // message was not sent either.
    ASSERT_TRUE(stored(id).has_value());
    EXPECT_EQ(stored(id)->lifecycle.state, CoreCommand::State::failed);
}

TEST_F(SessionInputTest, TheSameCommandIdTwice) {
    const Uuid id = Uuid::random();
    send("one", {}, id);
    // The texts differ on purpose: the id alone decides, and the second text does not reach the
    // host.
    EXPECT_EQ(sendOutcome("two", {}, id), "alreadyReserved");
    EXPECT_EQ(host_.requestCount("session.message"), 1u);
}

TEST_F(SessionInputTest, TheMediaCheck) {
    struct Row {
        const char* why;
        FakeHost::Script hello;
        FakeHost::Script check;
        const char* expected;
    } rows[] = {
        {"a checked message", [](const auto& r) { return FakeHost::hello(r, {"acp_media_v1"}); },
         [](const auto& r) {
             return FakeHost::ok(r, {{"target", FakeHost::targetOf(r)}, {"media_checked", true}});
         },
         "ok"},
        {"a hello naming its host in upper case",
         [](const auto& r) {
             auto fields = FakeHost::helloFields();
             // The capability is offered, yet the upper-case host id makes the hello unacceptable.
             // This row's check reply also lacks a target, which would give wrongResponse, so the
             // expected refusal shows that the hello was judged first.
             fields["host"] = std::string(32, 'A');
             fields["capabilities"] = boost::json::array{"acp_media_v1"};
             return FakeHost::ok(r, fields);
         },
         [](const auto& r) {
             return FakeHost::ok(r, {{"media_checked", true}});
         },
         "refused:ACPMediaUpgradeRequired"},
        {"media_checked false", [](const auto& r) { return FakeHost::hello(r, {"acp_media_v1"}); },
         [](const auto& r) {
             // The target is right here, so the false flag alone turns the reply into a wrong
             // response.
             return FakeHost::ok(r, {{"target", FakeHost::targetOf(r)}, {"media_checked", false}});
         },
         "wrongResponse"},
        {"no target in the reply",
         [](const auto& r) { return FakeHost::hello(r, {"acp_media_v1"}); },
         [](const auto& r) {
             // The reverse case: the flag is true but nothing says which session was checked.
             return FakeHost::ok(r, {{"media_checked", true}});
         },
         "wrongResponse"},
    };
    // One connect serves all rows. Each row then swaps the hello with no reconnect here, so the
    // check has to look at a fresh hello for the second row to be refused.
    run([&] { return client_->connect(); });
    for (const auto& row : rows) {
        host_.on("hello", row.hello);
        host_.on("session.message.check", row.check);
        EXPECT_EQ(failureOf([&] {
                      run([&] {
                          return local_client::sessions::checkSessionMessage(
                              *client_, "hi", {}, target(), Uuid::random());
                      });
                  }),
                  row.expected)
            << row.why;
    }
    // Without attachments the list is sent empty.
    EXPECT_EQ(host_.last("session.message.check").body.at("assets"),
              boost::json::value(boost::json::array{}));
}

} // namespace
} // namespace pelko
