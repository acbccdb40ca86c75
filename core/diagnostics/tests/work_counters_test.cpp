#include "core/diagnostics/core_work_counters.h"
#include "core/json/json_writer.h"

#include <gtest/gtest.h>
#include <limits>

namespace pelko {
namespace {

using Kind = CoreWorkCounters::Kind;

TEST(WorkCounters, AddsAndSaturates) {
    CoreWorkCounters counters;
    counters.add(Kind::replicaInputBytes, 5);
    counters.add(Kind::replicaInputBytes, 5);
    auto s = counters.snapshot();
    EXPECT_EQ(s.value(Kind::replicaInputBytes), 10u);
    EXPECT_EQ(s.observationCount(Kind::replicaInputBytes), 2u);
    EXPECT_FALSE(s.saturated);

    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    counters.add(Kind::callsReturned, kMax);
    counters.add(Kind::callsReturned, 1);
    s = counters.snapshot();
    EXPECT_EQ(s.value(Kind::callsReturned), kMax);
    EXPECT_EQ(s.observationCount(Kind::callsReturned), 2u);
    EXPECT_TRUE(s.saturated);

    EXPECT_EQ(CoreWorkCounters::kindFromRaw(13), Kind::callsReturned);
    EXPECT_EQ(CoreWorkCounters::kindFromRaw(14), std::nullopt);
    EXPECT_EQ(CoreWorkCounters::kindFromRaw(-1), std::nullopt);
}

TEST(WorkCounters, JsonForm) {
    CoreWorkCounters counters;
    std::string fresh = json::write(counters.json());
    std::string expected = R"({"saturated":false,"counts":[)";
    const char* names[] = {"replicaInputBytes",      "replicaEvents", "replicaAcceptedEvents",
                           "replicaComparisons",     "publications",  "coalescedPublications",
                           "terminatedPublications", "fleetPages",    "fleetFailures",
                           "fleetAdmissionStalls",   "spansStarted",  "spansFinished",
                           "callsStarted",           "callsReturned"};
    for (int i = 0; i < 14; ++i) {
        if (i)
            expected += ",";
        expected += std::string(R"({"kind":")") + names[i] + R"(","observations":0,"value":null})";
    }
    expected += "]}";
    EXPECT_EQ(fresh, expected);

    counters.add(Kind::fleetPages, 0);
    auto value = counters.json();
    const auto& entry = value.at("counts").at(7).as_object();
    EXPECT_EQ(json::write(entry), R"({"kind":"fleetPages","observations":1,"value":0})");
}

} // namespace
} // namespace pelko
