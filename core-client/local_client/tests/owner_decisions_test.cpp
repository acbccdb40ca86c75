#include "core-client/local_client/local_core_owner_decisions.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

#include <cstdio>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

using OwnerDecisionsTest = ReservedCommandFixture;

boost::json::object entry(int n, boost::json::object more = {}) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", n);
    boost::json::object e{{"id", id},
                          {"operation", "device.approve"},
                          {"phrase", "blue otter"},
                          {"requester", {{"pid", 42}, {"name", "setup"}}},
                          {"expires_in", 60}};
    for (auto& [key, value] : more)
        e[key] = value;
    return e;
}

TEST_F(OwnerDecisionsTest, TheListIsCheckedAsAWhole) {
    auto many = [](int count) {
        boost::json::array list;
        for (int i = 0; i < count; ++i)
            list.push_back(entry(i));
        return list;
    };
    auto elsewhere = target();
    elsewhere.host = identity('e');
    struct Row {
        const char* why;
        std::optional<boost::json::array> list;
        std::string outcome;
    } rows[] = {
        {"16 entries", many(16), "ok"},
        {"17 entries", many(17), "wrongResponse"},
        {"none", boost::json::array{}, "ok"},
        {"no member", std::nullopt, "wrongResponse"},
        {"a repeated id", boost::json::array{entry(1), entry(1)}, "wrongResponse"},
        {"an upper-case id", boost::json::array{entry(0, {{"id", std::string(31, 'a') + "A"}})},
         "wrongResponse"},
        {"an id of 31 digits", boost::json::array{entry(0, {{"id", std::string(31, 'a')}})},
         "wrongResponse"},
        {"an empty phrase", boost::json::array{entry(0, {{"phrase", ""}})}, "wrongResponse"},
        {"a device of 63 bytes", boost::json::array{entry(0, {{"device", std::string(63, 'd')}})},
         "wrongResponse"},
        {"a device of 65 bytes", boost::json::array{entry(0, {{"device", std::string(65, 'd')}})},
         "wrongResponse"},
        {"a device of 64 bytes", boost::json::array{entry(0, {{"device", std::string(64, 'd')}})},
         "ok"},
        {"a target on this host",
         boost::json::array{entry(0, {{"target", encodeSessionTarget(target())}})}, "ok"},
        {"a target on another host",
         boost::json::array{entry(0, {{"target", encodeSessionTarget(elsewhere)}})},
         "wrongResponse"},
    };
    for (const auto& row : rows) {
        host_.on("owner.confirmation.list", [&](const FakeHost::Request& r) {
            boost::json::object fields;
            if (row.list)
                fields["owner_confirmations"] = *row.list;
            return FakeHost::ok(r, fields);
        });
        EXPECT_EQ(
            failureOf([&] {
                run([&] { return local_client::owner_decisions::ownerConfirmations(*client_); });
            }),
            row.outcome)
            << row.why;
    }
}

TEST_F(OwnerDecisionsTest, OperationsDecodeByTheirMethod) {
    host_.on("owner.confirmation.list", [](const FakeHost::Request& r) {
        return FakeHost::ok(r,
                            {{"owner_confirmations",
                              boost::json::array{entry(1, {{"operation", "host.accounts.login"}}),
                                                 entry(2, {{"operation", "session.start"}})}}});
    });
    auto list = run([&] { return local_client::owner_decisions::ownerConfirmations(*client_); });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].operation,
              CoreOwnerConfirmation::Operation::fromMethod("host.accounts.login"));
    EXPECT_EQ(list[1].operation, CoreOwnerConfirmation::Operation::fromMethod("session.start"));
    EXPECT_NE(list[0].operation, list[1].operation);
}

TEST_F(OwnerDecisionsTest, ConfirmAndDeclineRepliesAreChecked) {
    auto confirmation = CoreOwnerConfirmation::fromJSON(entry(7), "");
    const std::string other(32, 'f');
    struct Row {
        const char* why;
        bool confirm;
        boost::json::object reply;
        std::string outcome;
    } rows[] = {
        {"confirmed", true, {{"confirmation_id", confirmation.id}, {"state", "confirmed"}}, "ok"},
        {"confirmed for another id",
         true,
         {{"confirmation_id", other}, {"state", "confirmed"}},
         "wrongResponse"},
        {"confirm without an id", true, {{"state", "confirmed"}}, "wrongResponse"},
        {"confirm answered declined",
         true,
         {{"confirmation_id", confirmation.id}, {"state", "declined"}},
         "wrongResponse"},
        {"declined", false, {{"state", "declined"}}, "ok"},
        {"declined naming another id",
         false,
         {{"confirmation_id", other}, {"state", "declined"}},
         "ok"},
        {"decline answered confirmed", false, {{"state", "confirmed"}}, "wrongResponse"},
    };
    for (const auto& row : rows) {
        std::optional<FakeHost::Request> seen;
        auto script = [&](const FakeHost::Request& r) {
            seen = r;
            return FakeHost::ok(r, row.reply);
        };
        host_.on("owner.confirmation.confirm", script);
        host_.on("owner.confirmation.decline", script);
        EXPECT_EQ(failureOf([&] {
                      run([&] {
                          return row.confirm ? local_client::owner_decisions::confirmOwnerRequest(
                                                   *client_, confirmation)
                                             : local_client::owner_decisions::declineOwnerRequest(
                                                   *client_, confirmation);
                      });
                  }),
                  row.outcome)
            << row.why;
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->body.at("confirmation_id"), confirmation.id.c_str()) << row.why;
        EXPECT_EQ(seen->body.contains("confirm"), row.confirm) << row.why;
    }
}

TEST_F(OwnerDecisionsTest, HostRefusalsAndOwnerProofWithoutAPrompt) {
    auto confirmation = CoreOwnerConfirmation::fromJSON(entry(7), "");
    for (std::string code : {"OwnerConfirmationMismatch", "OwnerProofRequired"}) {
        host_.on("owner.confirmation.confirm",
                 [&](const FakeHost::Request& r) { return refusal(r, code); });
        EXPECT_EQ(failureOf([&] {
                      run([&] {
                          return local_client::owner_decisions::confirmOwnerRequest(*client_,
                                                                                    confirmation);
                      });
                  }),
                  "refused:" + code);
    }
}

TEST_F(OwnerDecisionsTest, TheServiceOfAClientListsConfirmsAndDeclinesOnIt) {
    host_.on("owner.confirmation.list", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"owner_confirmations", boost::json::array{entry(3)}}});
    });
    std::vector<FakeHost::Request> seen;
    host_.on("owner.confirmation.confirm", [&](const FakeHost::Request& r) {
        seen.push_back(r);
        return FakeHost::ok(
            r, {{"confirmation_id", r.body.at("confirmation_id")}, {"state", "confirmed"}});
    });
    host_.on("owner.confirmation.decline", [&](const FakeHost::Request& r) {
        seen.push_back(r);
        return FakeHost::ok(r, {{"state", "declined"}});
    });
    std::unique_ptr<CoreOwnerConfirmationService> service =
        std::make_unique<LocalOwnerConfirmationService>(client_);

    const auto listed = run([&] { return service->ownerConfirmations(); });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].phrase, "blue otter");
    run([&] { return service->confirmOwnerRequest(listed[0]); });
    run([&] { return service->declineOwnerRequest(listed[0]); });

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].op, "owner.confirmation.confirm");
    EXPECT_EQ(seen[0].body.at("confirmation_id"), listed[0].id.c_str());
    EXPECT_EQ(seen[0].body.at("confirm"), "blue otter");
    EXPECT_EQ(seen[1].op, "owner.confirmation.decline");
    EXPECT_EQ(seen[1].body.at("confirmation_id"), listed[0].id.c_str());
    EXPECT_FALSE(seen[1].body.contains("confirm"));
}

} // namespace
} // namespace pelko
