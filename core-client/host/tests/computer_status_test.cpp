/*
 * Checks how a computer's status is decoded, which entries count as duplicates of one computer,
 * and how a connection failure is read as a refusal. The decoding tests start from the complete
 * object that status() builds; the table test changes one part of a fresh copy per row. The other
 * two tests are tables of inputs with their expected results, run row by row.
 */
#include "core-client/host/computer_status.h"

#include <boost/json.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// A complete reply that decodes as it stands. Rows below edit its nested objects in place, so
// storage, hardware and update have to stay objects here, or as_object() throws inside the row's
// change.
boost::json::object status() {
    return {{"ok", true},
            {"id", "X"},
            {"host", std::string(32, 'a')},
            {"name", "Studio"},
            {"version", "1.4.0"},
            {"build", 140},
            {"protocol", 3},
            {"os", {{"name", "Linux"}, {"version", "6.1"}}},
            {"hardware", {{"kind", "mac_studio"}, {"model", "Mac14,13"}}},
            {"paused", false},
            {"storage",
             {{"database_bytes", 10},
              {"history_bytes", 20},
              {"file_bytes", 30},
              {"disk_free_bytes", 40},
              {"disk_total_bytes", 50}}},
            {"update", {{"can_self_update", true}, {"method", "copy_command"}, {"command", "x"}}},
            {"running_sessions", 2},
            {"reset_at", 1700000000}};
}

TEST(ComputerStatusTest, DecodesTheStatusKeysBesideTheProtocolKeys) {
    auto s = CoreComputerStatus::fromJSON(status());
    EXPECT_EQ(s.name, "Studio");
    EXPECT_EQ(s.build, 140u);
    EXPECT_EQ(s.protocolVersion, 3u);
    EXPECT_EQ(s.os, (CoreComputerSystem{"Linux", "6.1"}));
    EXPECT_EQ(s.hardware.kind, CoreComputerHardware::macStudio);
    EXPECT_EQ(s.storage.diskTotalBytes, 50u);
    EXPECT_EQ(s.update.method, CoreHostUpdate::Method::copyCommand);
    EXPECT_EQ(s.update.command, "x");
    // The update object has no app key, and the field stays empty instead of failing the decode.
    EXPECT_FALSE(s.update.app);
    EXPECT_EQ(s.runningSessions, 2);
    ASSERT_TRUE(s.resetAt());
    EXPECT_EQ(s.resetAt()->unixSeconds(), 1700000000.0);
    // Built from the reply's version and protocol keys; build has no part in it.
    EXPECT_EQ(s.hostVersion(), CoreHostVersion("1.4.0", 3));
}

TEST(ComputerStatusTest, DecodingCases) {
    struct Row {
        const char* why;
        std::function<void(boost::json::object&)> change;
        bool decodes;
        // Left empty in rows that must not decode; the loop never calls it for them, as an empty
        // std::function throws when called.
        std::function<void(const CoreComputerStatus&)> check;
    } rows[] = {
        {"no reset_at", [](auto& o) { o.erase("reset_at"); }, true,
         [](const auto& s) { EXPECT_FALSE(s.resetAt()); }},
        {"reset_at 0", [](auto& o) { o["reset_at"] = 0; }, true,
         [](const auto& s) {
             // Zero is a real moment, the start of 1970, and must not be taken for a missing one.
             ASSERT_TRUE(s.resetAt());
             EXPECT_EQ(s.resetAt()->unixSeconds(), 0.0);
         }},
        {"no disk figures",
         [](auto& o) {
             // A reference, so the erasures reach the row's own object and not a copy of its
             // storage.
             auto& storage = o["storage"].as_object();
             storage.erase("disk_free_bytes");
             storage.erase("disk_total_bytes");
         },
         true,
         [](const auto& s) { EXPECT_FALSE(s.storage.diskFreeBytes || s.storage.diskTotalBytes); }},
        {"no file_bytes", [](auto& o) { o["storage"].as_object().erase("file_bytes"); }, false, {}},
        {"linux_desktop", [](auto& o) { o["hardware"].as_object()["kind"] = "linux_desktop"; },
         true,
         [](const auto& s) { EXPECT_EQ(s.hardware.kind, CoreComputerHardware::linuxDesktop); }},
        {"mini_pc", [](auto& o) { o["hardware"].as_object()["kind"] = "mini_pc"; }, true,
         [](const auto& s) { EXPECT_EQ(s.hardware.kind, CoreComputerHardware::miniPC); }},
        {"an unknown kind",
         [](auto& o) { o["hardware"].as_object()["kind"] = "laptop"; },
         false,
         {}},
        {"a kind in capitals",
         [](auto& o) { o["hardware"].as_object()["kind"] = "Server"; },
         false,
         {}},
        {"host_app method", [](auto& o) { o["update"].as_object()["method"] = "host_app"; }, true,
         [](const auto& s) { EXPECT_EQ(s.update.method, CoreHostUpdate::Method::hostApp); }},
        {"an unknown method",
         [](auto& o) { o["update"].as_object()["method"] = "brew"; },
         false,
         {}},
        {"no paused", [](auto& o) { o.erase("paused"); }, false, {}},
        {"a negative build", [](auto& o) { o["build"] = -1; }, false, {}},
        {"a text protocol", [](auto& o) { o["protocol"] = "3"; }, false, {}},
        {"negative running sessions", [](auto& o) { o["running_sessions"] = -1; }, true,
         [](const auto& s) { EXPECT_EQ(s.runningSessions, -1); }},
    };
    for (const auto& row : rows) {
        // Built anew for each row, so one row's change cannot reach the next.
        auto o = status();
        row.change(o);
        if (!row.decodes) {
            // Accepts any exception type: the rows state that decoding fails, not which layer
            // refuses it.
            EXPECT_ANY_THROW(CoreComputerStatus::fromJSON(o)) << row.why;
            continue;
        }
        // Names the row in failures raised inside check, which has no access to why.
        SCOPED_TRACE(row.why);
        row.check(CoreComputerStatus::fromJSON(o));
    }
}

TEST(ComputerStatusTest, DuplicatesOfOneComputer) {
    using Entry = CoreComputerReconciliation::Entry;
    const Uuid me = Uuid::random(), a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const CoreIdentity reported = CoreIdentity::fromHex(std::string(32, '1'));
    const CoreIdentity older = CoreIdentity::fromHex(std::string(32, '2'));
    // Something is returned only when the entry for me exists and carries no identity or another
    // one than the reported. Then the other entries with the reported identity are the duplicates.
    // In the row where me has none yet, a and c carry it; b appears twice, with the older identity
    // and with none, and stays out.
    struct Row {
        const char* why;
        std::optional<CoreIdentity> identity;
        std::vector<Entry> entries;
        std::set<Uuid> result;
    } rows[] = {
        {"no reported identity", std::nullopt, {{me, std::nullopt}, {a, reported}}, {}},
        {"no entries", reported, {}, {}},
        {"no entry of the id", reported, {{a, reported}, {b, reported}}, {}},
        {"the entry already carries it", reported, {{me, reported}, {a, reported}}, {}},
        {"the entry has none yet",
         reported,
         {{a, reported}, {me, std::nullopt}, {b, older}, {c, reported}, {b, std::nullopt}},
         {a, c}},
        {"the entry carries another", reported, {{me, older}, {a, reported}}, {a}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CoreComputerReconciliation::duplicates(me, row.identity, row.entries), row.result)
            << row.why;
}

TEST(ComputerStatusTest, RefusalOfAConnectionFailure) {
    using Case = CoreConnectionFailure::Case;
    using Refusal = CoreComputerReconciliation::Refusal;
    // Only two cases in the table give anything but none. deviceUnknown is refused whatever the
    // flag, while pairingNotRecognized is suspected and becomes refused once the flag is true.
    struct Row {
        std::optional<Case> failure;
        Refusal withoutFlag;
        Refusal withFlag;
    } rows[] = {
        {std::nullopt, Refusal::none, Refusal::none},
        {Case::pairingNotRecognized, Refusal::suspected, Refusal::refused},
        {Case::deviceUnknown, Refusal::refused, Refusal::refused},
        {Case::deviceRevoked, Refusal::none, Refusal::none},
        {Case::devicePending, Refusal::none, Refusal::none},
        {Case::hostIdentityChanged, Refusal::none, Refusal::none},
        {Case::storageResetRequired, Refusal::none, Refusal::none},
        {Case::hostUpdateRequired, Refusal::none, Refusal::none},
        {Case::appUpdateRequired, Refusal::none, Refusal::none},
        {Case::other, Refusal::none, Refusal::none},
        {Case::unreachable, Refusal::none, Refusal::none},
    };
    for (const auto& row : rows) {
        std::optional<CoreConnectionFailure> failure;
        // An absent case leaves the failure empty, so the first row covers the call with no
        // failure at all.
        if (row.failure)
            failure = CoreConnectionFailure::simple(*row.failure);
        EXPECT_EQ(CoreComputerReconciliation::refusal(failure, false), row.withoutFlag);
        EXPECT_EQ(CoreComputerReconciliation::refusal(failure, true), row.withFlag);
    }
}

} // namespace
} // namespace pelko
