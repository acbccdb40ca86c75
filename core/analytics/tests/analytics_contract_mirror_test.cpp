// The native core's contract document is the one source of the analytics vocabulary: the engine's
// mirror and the native queue's ranges are held to it here, name by name and number by number.
#include "core/analytics/analytics_contract.h"
#include "core/analytics/analytics_error.h"
#include "core/analytics/product_analytics.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace pelko {
namespace {

namespace contract = analytics_contract;
using Names = std::map<std::string, std::uint32_t>;
using Queue = CoreProductAnalytics;

// Parses the text anew on each call and returns an object the caller owns. The tests keep it in a
// local because they hold references into it. Text that does not parse, or whose top level is not
// an object, throws and fails the test.
boost::json::object document() {
    return boost::json::parse(CoreProductAnalytics::contract()).as_object();
}

// to_number throws for a value that is not a number or not a whole one, so 1.5 in the document
// fails the test instead of being cut to 1.
std::uint32_t number(const boost::json::value& value) {
    return static_cast<std::uint32_t>(value.to_number<std::int64_t>());
}

// One numbered set of the mirror: its names with their numbers, and its declared range.
struct Mirrored {
    Names names;
    // The declared bounds are copied from Range, not worked out from the names, so a bound that
    // disagrees with its own names is still noticed.
    std::uint32_t min = 0;
    std::uint32_t max = 0;
};

template <class E> Mirrored mirrored() {
    Mirrored out{{}, contract::detail::Range<E>::min, contract::detail::Range<E>::max};
    for (const auto& [member, text] : contract::detail::Range<E>::names)
        out.names.emplace(std::string(text), contract::raw(member));
    return out;
}

// The highest number a section of named numbers holds.
std::uint32_t highest(const boost::json::object& doc, const char* section) {
    // Starting at 0 means an empty section answers 0; a section the document does not have throws
    // from at().
    std::uint32_t high = 0;
    for (const auto& member : doc.at(section).as_object())
        high = std::max(high, number(member.value()));
    return high;
}

// The result is sorted by name, so comparing two of these ignores the order in which the document
// lists its members.
Names sectionNames(const boost::json::object& section) {
    Names out;
    for (const auto& member : section)
        out.emplace(std::string(member.key()), number(member.value()));
    return out;
}

TEST(AnalyticsContractMirror, EveryNumberedSetHasTheDocumentsNamesAndRange) {
    const auto doc = document();
    // The document lists events as an array of objects, unlike the other sections. Turning them
    // into name and id pairs lets them go through the same checks as the rest.
    boost::json::object events;
    for (const auto& event : doc.at("events").as_array())
        events[event.at("name").as_string()] = event.at("id");
    const struct {
        const char* section;
        // A reference into doc or events, both of which must outlive the table; the mirror beside
        // it is held by value.
        const boost::json::object& names;
        Mirrored mirror;
    } cases[] = {
        {"platforms", doc.at("platforms").as_object(), mirrored<contract::Platform>()},
        {"environments", doc.at("environments").as_object(), mirrored<contract::Environment>()},
        {"connections", doc.at("connections").as_object(), mirrored<contract::Connection>()},
        {"providers", doc.at("providers").as_object(), mirrored<contract::Provider>()},
        {"outcomes", doc.at("outcomes").as_object(), mirrored<contract::Outcome>()},
        {"screens", doc.at("screens").as_object(), mirrored<contract::Screen>()},
        {"features", doc.at("features").as_object(), mirrored<contract::Feature>()},
        {"commerce_products", doc.at("commerce_products").as_object(),
         mirrored<contract::CommerceProduct>()},
        {"discovery_sources", doc.at("discovery_sources").as_object(),
         mirrored<contract::DiscoverySource>()},
        {"events", events, mirrored<contract::Event>()},
    };
    for (const auto& c : cases) {
        const Names expected = sectionNames(c.names);
        // This has to be an ASSERT, which leaves the test: the lines below dereference begin(),
        // which an empty map does not allow.
        ASSERT_FALSE(expected.empty()) << c.section;
        EXPECT_EQ(c.mirror.names, expected) << c.section;
        // The map is ordered by name, so its first entry need not hold the lowest number; both
        // bounds start there and widen. Numbers 1, 2 and 4 would span 4 - 1 + 1 = 4 against 3
        // names and fail the size check at the end of the loop.
        std::uint32_t low = expected.begin()->second;
        std::uint32_t high = low;
        for (const auto& [name, raw] : expected) {
            low = std::min(low, raw);
            high = std::max(high, raw);
        }
        EXPECT_EQ(c.mirror.min, low) << c.section;
        EXPECT_EQ(c.mirror.max, high) << c.section;
        // Contiguous, so `make` answers for exactly the document's numbers.
        EXPECT_EQ(expected.size(), high - low + 1) << c.section;
    }
    // The events' ids are unique and listed in order.
    const auto& list = doc.at("events").as_array();
    // Two events with the same name would have become one entry in the object, so equal sizes show
    // that the names are unique too. The loop then wants id 1 for the first entry, 2 for the
    // second and so on, without gaps.
    EXPECT_EQ(events.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(number(list[i].at("id")), i + 1);
}

TEST(AnalyticsContractMirror, LimitsAndFeedbackCategoriesAreTheDocuments) {
    const auto doc = document();
    const Names limits = {
        {"capacity", contract::capacity},
        {"headerBytes", contract::headerBytes},
        {"recordBytes", contract::recordBytes},
        {"snapshotBytes", contract::snapshotBytes},
        {"maxDurationMs", contract::maxDurationMs},
        {"maxValue", contract::maxValue},
        {"maxBuild", contract::maxBuild},
        {"activityRetentionDays", contract::activityRetentionDays},
        {"inactiveInstallationRetentionDays", contract::inactiveInstallationRetentionDays},
        {"aggregateRetentionDays", contract::aggregateRetentionDays},
        {"maxReportDays", contract::maxReportDays},
    };
    // Whole maps are compared, so a limit that exists on one side alone fails just as a differing
    // number does.
    EXPECT_EQ(sectionNames(doc.at("limits").as_object()), limits);

    const auto& feedback = doc.at("operations").at("feedback").as_object();
    EXPECT_EQ(number(feedback.at("maxMessageCharacters")), contract::maxMessageCharacters);
    EXPECT_EQ(feedback.at("recipient").as_string(), contract::kDefaultSupportEmail);
    std::vector<std::string> categories;
    for (const auto& category : feedback.at("categories").as_array())
        categories.emplace_back(category.as_string());
    std::vector<std::string> mirror;
    for (const auto& [category, text] : contract::kFeedbackCategoryNames)
        mirror.emplace_back(text);
    // These are vectors, so the order of the categories has to match as well as their texts.
    EXPECT_EQ(mirror, categories);
}

TEST(AnalyticsContractQueue, TheQueueTakesExactlyTheDocumentsNumbers) {
    const auto doc = document();
    // Whether a fresh queue takes the event; a refusal is the queue's error and queues nothing.
    const auto takes = [&](const Queue::Event& event) {
        // A new queue for each event keeps the counts below at exactly 0 or 1, whatever was tried
        // before. It has to be switched on, and makeSnapshot then demands the 16 installation
        // bytes.
        Queue queue(Queue::makeSnapshot(true, Bytes(16, 0x5a), 20000));
        try {
            // Only the queue's own error counts as a refusal; another exception passes through and
            // fails the test.
            queue.record(event);
        } catch (const CoreAnalyticsError&) {
            EXPECT_EQ(queue.status().queued, 0u);
            return false;
        }
        EXPECT_EQ(queue.status().queued, 1u);
        return true;
    };

    // Every event the document lists is taken unless the website alone reports it; the numbers
    // just outside the list are refused.
    for (const auto& event : doc.at("events").as_array()) {
        const std::uint32_t id = number(event.at("id"));
        Queue::Event e;
        // A plain cast carries any number to the native check, also those the enum does not name.
        // The other fields keep their defaults, so the kind alone decides.
        e.kind = static_cast<contract::Event>(id);
        EXPECT_EQ(takes(e), !event.at("web").as_bool()) << id;
    }
    // The number of events serves as the last id, which holds because the ids run from 1 without
    // gaps, as the first test checks. With 30 events the refused neighbours would be 0 and 31.
    const std::uint32_t lastEvent = static_cast<std::uint32_t>(doc.at("events").as_array().size());
    Queue::Event below;
    below.kind = static_cast<contract::Event>(0);
    EXPECT_FALSE(takes(below));
    Queue::Event above;
    above.kind = static_cast<contract::Event>(lastEvent + 1);
    EXPECT_FALSE(takes(above));

    // Each numbered field: its document maximum is taken, one more is refused.
    const struct {
        const char* section;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*set)(Queue::Event&, std::uint32_t);
    } fields[] = {
        {"outcomes", [](Queue::Event& e,
                        std::uint32_t raw) { e.outcome = static_cast<contract::Outcome>(raw); }},
        {"connections",
         [](Queue::Event& e, std::uint32_t raw) {
             e.connection = static_cast<contract::Connection>(raw);
         }},
        {"providers", [](Queue::Event& e,
                         std::uint32_t raw) { e.provider = static_cast<contract::Provider>(raw); }},
    };
    for (const auto& field : fields) {
        const std::uint32_t high = highest(doc, field.section);
        Queue::Event e;
        // The same event is used twice: the second set overwrites the field, so with a highest
        // number of 4 the queue sees 4 and then 5, all else being equal.
        field.set(e, high);
        EXPECT_TRUE(takes(e)) << field.section;
        field.set(e, high + 1);
        EXPECT_FALSE(takes(e)) << field.section;
    }

    // The plain numbers: their limit is taken, one more is refused.
    const auto& limits = doc.at("limits").as_object();
    const struct {
        const char* limit;
        void (*set)(Queue::Event&, std::uint32_t);
    } plain[] = {
        {"maxDurationMs", [](Queue::Event& e, std::uint32_t n) { e.durationMilliseconds = n; }},
        {"maxValue", [](Queue::Event& e, std::uint32_t n) { e.value = n; }},
        {"maxBuild", [](Queue::Event& e, std::uint32_t n) { e.hostBuild = n; }},
    };
    for (const auto& field : plain) {
        // A limit must lie below the largest 32-bit number, or high + 1 would wrap to 0 and no
        // longer test the upper edge.
        const std::uint32_t high = number(limits.at(field.limit));
        Queue::Event e;
        field.set(e, high);
        EXPECT_TRUE(takes(e)) << field.limit;
        field.set(e, high + 1);
        EXPECT_FALSE(takes(e)) << field.limit;
    }
}

TEST(AnalyticsContractQueue, TheQueuesCapacityAndBatchLayoutAreTheDocuments) {
    const auto doc = document();
    const auto& limits = doc.at("limits").as_object();
    const std::uint32_t capacity = number(limits.at("capacity"));
    const Bytes snapshot = Queue::makeSnapshot(true, Bytes(16, 0x5a), 20000);
    EXPECT_EQ(snapshot.size(), number(limits.at("snapshotBytes")));

    Queue queue(snapshot);
    // Recording into a full queue does not throw; the surplus is counted as dropped. With a
    // capacity of 32, 34 calls leave 32 queued and 2 dropped.
    for (std::uint32_t i = 0; i < capacity + 2; ++i)
        queue.record({});
    EXPECT_EQ(queue.status().queued, capacity);
    EXPECT_EQ(queue.status().dropped, 2u);
    const Bytes batch =
        queue.takeBatch(contract::Platform::linux, contract::Environment::production, 1);
    // One take returns the whole full queue: a header and then one fixed-size record per event.
    EXPECT_EQ(batch.size(),
              number(limits.at("headerBytes")) + number(limits.at("recordBytes")) * capacity);
    EXPECT_EQ(batch.size(), number(doc.at("operations").at("budgets").at("bytesPerBatch")));

    // A batch is taken for every environment the document names and for no number past them.
    for (const auto& member : doc.at("environments").as_object()) {
        // A successful take removes what it returns, so each round needs a new event; without it
        // the batch would be empty even for an accepted environment.
        queue.record({});
        const auto environment = static_cast<contract::Environment>(number(member.value()));
        EXPECT_FALSE(queue.takeBatch(contract::Platform::linux, environment, 1).empty())
            << member.key();
    }
    const std::uint32_t lastEnvironment = highest(doc, "environments");
    // This event stays queued through the three refused takes below, so none of them is tried on
    // an empty queue.
    queue.record({});
    EXPECT_THROW(queue.takeBatch(contract::Platform::linux,
                                 static_cast<contract::Environment>(lastEnvironment + 1), 1),
                 CoreAnalyticsError);
    const std::uint32_t lastPlatform = highest(doc, "platforms");
    EXPECT_THROW(queue.takeBatch(static_cast<contract::Platform>(lastPlatform + 1),
                                 contract::Environment::production, 1),
                 CoreAnalyticsError);
    EXPECT_THROW(queue.takeBatch(contract::Platform::linux, contract::Environment::production,
                                 number(limits.at("maxBuild")) + 1),
                 CoreAnalyticsError);
    // The highest build is still accepted. The size of one header and one record also shows that
    // the refused takes neither removed the waiting event nor added to it.
    EXPECT_EQ(queue
                  .takeBatch(contract::Platform::linux, contract::Environment::production,
                             number(limits.at("maxBuild")))
                  .size(),
              number(limits.at("headerBytes")) + number(limits.at("recordBytes")));
}

} // namespace
} // namespace pelko
