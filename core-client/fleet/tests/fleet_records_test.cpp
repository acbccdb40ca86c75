// Head records and history pages as values: exact record lengths, the expected host, distinct
// sessions, and the three kinds of page.

#include "core-client/fleet/core_fleet_head.h"
#include "core-client/fleet/core_fleet_page.h"
#include "core-client/fleet/testing/history_host.h"
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"
#include "core/json/json_values.h"
#include "native/testing/mdns_packet_builder.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

const CoreIdentity kHost = CoreIdentity::fromHex(std::string(32, '1'));

template <class Body> std::string failureOf(Body body) {
    try {
        body();
    } catch (const NoiseError& e) {
        return std::string(NoiseError::name(e.errorCase()));
    }
    return "ok";
}

TEST(CoreFleetHead, ReadsOnlyExactRecordsOfTheHostWithDistinctSessions) {
    const Bytes one = test_support::headRecord(kHost.data(), {7});
    ASSERT_EQ(one.size(), 62u);
    auto heads = CoreFleetHead::read(one, kHost);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].target.host, kHost);
    EXPECT_EQ(heads[0].target.session, CoreIdentity(Bytes(16, 7)));
    EXPECT_EQ(heads[0].target.incarnation, CoreIdentity(Bytes(16, 0xA0)));
    EXPECT_EQ(heads[0].cursor, 1000u);

    Bytes topBit = test_support::headRecord(kHost.data(), {1, 2});
    topBit[5] = 128;
    Bytes longer = one;
    longer.push_back(0);
    // The same session twice, under two incarnations.
    const Bytes twice = test_support::headRecord(kHost.data(), {4, 4});
    struct Row {
        const char* name;
        Bytes record;
    } rows[] = {
        {"61 bytes", Bytes(one.begin(), one.end() - 1)},
        {"63 bytes", longer},
        {"count byte 128", topBit},
        {"another host", test_support::headRecord(Bytes(16, 0x22), {7})},
        {"one session twice", twice},
        {"empty", Bytes()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(failureOf([&] { CoreFleetHead::read(row.record, kHost); }), "malformed")
            << row.name;
}

TEST(CoreDecodeHeadRecord, GivesTheHeadsOrTheTranslatedRefusal) {
    CoreIdentity host(std::array<std::uint8_t, 16>{1, 2, 3});
    Bytes record = test_support::headRecord(host.data(), {7, 8});
    auto heads = coreDecodeHeadRecord(record, host);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[1].target.host, host);
    EXPECT_EQ(heads[1].target.session.bytes[15], 8);
    EXPECT_EQ(heads[1].target.incarnation.bytes[0], 0xA1);
    EXPECT_EQ(heads[1].cursor, 1001u);

    auto caseOf = [&](ByteView bytes, const CoreIdentity& who, std::size_t capacity) {
        try {
            coreDecodeHeadRecord(bytes, who, capacity);
        } catch (const CoreSyncError& error) {
            return error.errorCase();
        }
        ADD_FAILURE() << "decoded";
        return CoreSyncError::Case::invalidTarget;
    };
    EXPECT_EQ(caseOf(record, CoreIdentity(), 128), CoreSyncError::Case::wrongTarget);
    EXPECT_EQ(caseOf(ByteView(record).first(61), host, 128), CoreSyncError::Case::malformedMessage);
    EXPECT_EQ(caseOf(record, host, 1), CoreSyncError::Case::bufferTooSmall);
    EXPECT_EQ(caseOf(record, host, 129), CoreSyncError::Case::invalidBatch);
}

TEST(CoreFleetPage, ReadsOrdinaryPrunedAndRetiredPages) {
    test_support::HistoryHost host('1');
    const CoreSessionTarget target = host.target('2');
    const Uuid id = Uuid::random();
    const Bytes batch = host.batch(target, 10, 13);
    auto json = [&](const std::string& body) {
        std::string text = body;
        text.replace(text.find("$ID"), 3, id.string());
        return toBytes(text);
    };
    const std::string wire = "{\"host\":\"" + std::string(32, '1') + "\",\"session\":\"" +
                             std::string(32, '2') + "\",\"incarnation\":\"" + std::string(32, 'c') +
                             "\"}";
    const std::string other = "{\"host\":\"" + std::string(32, '1') + "\",\"session\":\"" +
                              std::string(32, '9') + "\",\"incarnation\":\"" +
                              std::string(32, 'c') + "\"}";

    EXPECT_EQ(CoreFleetPage::read(host.binaryPage(target, 10, 13, batch), id, target, 10),
              (CoreFleetPage{batch, 13, false, false}));
    EXPECT_EQ(CoreFleetPage::read(json("{\"id\":\"$ID\",\"ok\":true,\"target\":" + wire +
                                       ",\"cursor\":13,\"has_more\":false,\"batch_base64\":\"" +
                                       json::base64Encode(batch) + "\"}"),
                                  id, target, 10),
              (CoreFleetPage{batch, 13, false, false}));
    EXPECT_EQ(CoreFleetPage::read(json("{\"id\":\"$ID\",\"ok\":false,\"error\":\"HistoryPruned\","
                                       "\"target\":" +
                                       wire + ",\"reset_after\":40}"),
                                  id, target, 10),
              (CoreFleetPage{{}, 40, true, false}));
    // "SessionNotFound" retires the page at `after`, whatever target the reply names.
    EXPECT_EQ(CoreFleetPage::read(json("{\"id\":\"$ID\",\"ok\":false,\"error\":\"SessionNotFound\","
                                       "\"target\":" +
                                       other + "}"),
                                  id, target, 10),
              (CoreFleetPage{{}, 10, false, true}));

    struct Row {
        const char* name;
        Bytes reply;
    } refused[] = {
        {"another session",
         host.binaryPage(host.target('9'), 10, 13, host.batch(host.target('9'), 10, 13))},
        {"after another cursor", host.binaryPage(target, 9, 13, host.batch(target, 9, 13))},
        {"gap after the cursor", host.binaryPage(target, 10, 14, host.batch(target, 11, 14))},
        {"another request id", toBytes("{\"id\":\"" + Uuid::random().string() +
                                       "\",\"ok\":false,\"error\":\"SessionNotFound\"}")},
    };
    for (const auto& row : refused)
        EXPECT_EQ(failureOf([&] { CoreFleetPage::read(row.reply, id, target, 10); }), "malformed")
            << row.name;
}

} // namespace
} // namespace pelko
