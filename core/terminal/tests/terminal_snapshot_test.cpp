/*
 * Checks how terminal snapshots and their blocks travel through JSON, which values validation
 * refuses, what equality takes into account, and where error texts come from. The JSON tests build
 * documents from one shared target and a common prefix, so each case spells out just the keys it
 * is about. Decoding enforces key presence and integer widths, while the limits on text length,
 * sequence and time are checked by a separate validate call on an object already built. The last
 * test installs a process-wide strings table, so its steps depend on order.
 */
#include "core/json/testing/json_round_trip.h"
#include "core/platform/strings_table.h"
#include "core/terminal/terminal_snapshot.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>

namespace pelko {
namespace {

using test_support::expectJsonRefusal;
using test_support::expectJsonRoundTrips;
using test_support::jsonDecode;
using test_support::jsonRoundTrip;

// The three identities get different fill bytes so that a mix-up between host, session and
// incarnation would show in a comparison.
CoreSessionTarget target() {
    std::array<std::uint8_t, 16> host{}, session{}, incarnation{};
    host.fill(1);
    session.fill(2);
    incarnation.fill(3);
    return {CoreIdentity(host), CoreIdentity(session), CoreIdentity(incarnation)};
}

std::string targetJSON() {
    return json::write(target().toJSON());
}

// The argument is pasted in just before the closing brace, so it must be empty or begin with a
// comma.
std::string snapshotWith(const std::string& rest) {
    return R"({"target":)" + targetJSON() + R"(,"text":"$ ls","sequence":9,"observedAt":12.5)" +
           rest + "}";
}

TEST(CoreTerminalBlockJSON, OptionalKeysStayAbsentAndFinishedIsRequired) {
    // The index is the largest unsigned 64-bit value, which a detour through double would round;
    // the exit code shows that negative numbers survive.
    expectJsonRoundTrips({
        {"without command or exit code", jsonRoundTrip<CoreTerminalBlock>,
         R"({"index":0,"finished":false})"},
        {"every key", jsonRoundTrip<CoreTerminalBlock>,
         R"({"index":18446744073709551615,"command":"make","finished":true,"exit_code":-2})"},
    });
    expectJsonRefusal<CoreTerminalBlock>(R"({"index":1})", json::JsonErrorCase::missingKey,
                                         "finished");
    expectJsonRefusal<CoreTerminalBlock>(R"({"index":-1,"finished":true})",
                                         json::JsonErrorCase::outOfRange, "index");
    // 2147483648 is one more than a signed 32-bit integer can hold.
    expectJsonRefusal<CoreTerminalBlock>(R"({"index":1,"finished":true,"exit_code":2147483648})",
                                         json::JsonErrorCase::outOfRange, "exit_code");
}

TEST(CoreTerminalSnapshotJSON, KeysPresentAndAbsent) {
    const std::string bare = snapshotWith("");
    const CoreTerminalSnapshot decoded = jsonDecode<CoreTerminalSnapshot>(bare);
    EXPECT_EQ(decoded.target, target());
    EXPECT_EQ(decoded.text, "$ ls");
    EXPECT_EQ(decoded.sequence, 9u);
    EXPECT_EQ(decoded.observedAt.secondsSinceReference, 12.5);
    EXPECT_FALSE(decoded.blocks) << "no blocks, not an empty list";
    EXPECT_TRUE(decoded.programStatus.empty());
    EXPECT_FALSE(decoded.alternateScreen || decoded.cursorRow || decoded.cursorColumn ||
                 decoded.columns || decoded.rows);
    // This document does not come back byte for byte, since writing adds the empty programStatus,
    // so it is compared here and left out of the round-trip table below.
    EXPECT_EQ(json::write(decoded.toJSON()), snapshotWith(R"(,"programStatus":[])"))
        << "programStatus is always written, blocks only when present";

    // Every optional key is given, in the order the writer uses, because the round trip compares
    // text. The cursor column sits at 65535, the 16-bit maximum; 65536 is refused for rows further
    // down.
    const std::string full =
        snapshotWith(R"(,"alternateScreen":true,"cursorRow":1,"cursorColumn":65535,)"
                     R"("columns":80,"rows":24,"blocks":[{"index":3,"finished":false}],)"
                     R"("programStatus":[{"id":"p","state":"working","progress":50,"app":"make",)"
                     R"("title":"","message":"","trusted":false}])");
    const std::string emptyBlocks = snapshotWith(R"(,"blocks":[],"programStatus":[])");
    expectJsonRoundTrips({
        {"every key", jsonRoundTrip<CoreTerminalSnapshot>, full},
        {"an empty block list stays", jsonRoundTrip<CoreTerminalSnapshot>, emptyBlocks},
    });
    expectJsonRefusal<CoreTerminalSnapshot>(snapshotWith(R"(,"rows":65536)"),
                                            json::JsonErrorCase::outOfRange, "rows");
    // The error path carries the array index as well as the key, so a bad entry can be found
    // within a list.
    expectJsonRefusal<CoreTerminalSnapshot>(
        snapshotWith(R"(,"programStatus":[{"state":"paused"}])"), json::JsonErrorCase::invalidValue,
        "programStatus[0].state");
    expectJsonRefusal<CoreTerminalSnapshot>(R"({"target":)" + targetJSON() +
                                                R"(,"text":"","sequence":1})",
                                            json::JsonErrorCase::missingKey, "observedAt");
}

TEST(CoreTerminalSnapshot, ValidateBoundsTextSequenceAndTime) {
    const json::Date at{100};
    // Text length and sequence both sit exactly on their limits, the sequence at 2^63 - 1. Each
    // case below copies this valid snapshot and changes one field, so a refusal can be put down to
    // that field alone.
    CoreTerminalSnapshot snapshot(target(), std::string(CoreTerminalSnapshot::kMaxTextBytes, 'x'),
                                  9223372036854775807u, at);
    EXPECT_NO_THROW(snapshot.validate());
    // True just for the invalidSnapshot case: acceptance or another case of the same error gives
    // false, and an exception of another type escapes and fails the test.
    const auto refused = [](const CoreTerminalSnapshot& s) {
        try {
            s.validate();
            return false;
        } catch (const CoreTerminalError& error) {
            return error.errorCase() == CoreTerminalErrorCase::invalidSnapshot;
        }
    };
    CoreTerminalSnapshot longer = snapshot;
    longer.text.push_back('x');
    EXPECT_TRUE(refused(longer));
    CoreTerminalSnapshot later = snapshot;
    // 2^63 still fits the unsigned field, so the type does not stop it and validate has to.
    later.sequence = 9223372036854775808u;
    EXPECT_TRUE(refused(later));
    // Neither value is a point in time, and NaN would also make a snapshot unequal to itself.
    for (const double seconds :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        CoreTerminalSnapshot timeless = snapshot;
        timeless.observedAt = json::Date{seconds};
        EXPECT_TRUE(refused(timeless));
    }
}

TEST(CoreTerminalSnapshot, EqualityComparesTheTime) {
    const CoreTerminalSnapshot a(target(), "t", 1, json::Date{1});
    CoreTerminalSnapshot b = a;
    EXPECT_EQ(a, b);
    b.observedAt = json::Date{1.5};
    EXPECT_NE(a, b);
    CoreTerminalSnapshot c = a;
    c.blocks = std::vector<CoreTerminalBlock>{};
    EXPECT_NE(a, c) << "an empty block list is not an absent one";
}

TEST(CoreTerminalError, TextsComeFromTheStringsTableByKey) {
    using Case = CoreTerminalErrorCase;
    const struct {
        Case errorCase;
        const char* key;
        const char* english;
    } rows[] = {
        {Case::invalidSnapshot, "g.7de167513addbbab514c",
         "The host returned an invalid terminal screen. The saved screen remains available."},
        {Case::olderSnapshot, "g.a440d2cd6e578632bf0c",
         "The host returned an older terminal screen. The newer saved screen was kept."},
        {Case::savedScreenChanged, "g.e88421c31b7350020bf8",
         "Another view saved a newer screen. Refresh to review its current state."},
        {Case::unavailable, "g.f849350631b8b1518536",
         "This terminal is unavailable. Its saved screen remains available."},
    };
    // This loop has to run before a table is installed below, since it expects the built-in
    // English texts.
    for (const auto& row : rows) {
        const CoreTerminalError error(row.errorCase);
        EXPECT_EQ(error.description(), row.english) << row.key;
        EXPECT_EQ(error.reason(), std::nullopt);
        EXPECT_EQ(error.suggestion(), std::nullopt);
    }
    auto table = std::make_shared<platform::MemoryStringsTable>();
    for (const auto& row : rows)
        table->set(row.key, std::string("localized ") + row.key);
    // From here to the end of the test the lookups go to this table, so the same error cases must
    // now give the text stored under their keys.
    const platform::ScopedStringsTable installed(table);
    for (const auto& row : rows)
        EXPECT_EQ(CoreTerminalError(row.errorCase).description(),
                  std::string("localized ") + row.key);
}

} // namespace
} // namespace pelko
