// Provider notices: the native fields, the detail text and the notice's own JSON.
#include "core/errors/projection_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"
#include "core/provider_accounts/provider_notice.h"
#include "core/text/date_format.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace pelko {
namespace {

using Notice = CoreProviderNotice;
using Reason = CoreProviderNotice::Reason;
using Recovery = CoreProviderNotice::Recovery;

// Returns an optional so that the result fits the reset and retry members of a notice directly; an
// absent date in the tables is nullopt or empty braces.
std::optional<json::Date> unix(double seconds) {
    return json::Date::fromUnixSeconds(seconds);
}

// The four native numbers are reason, recovery, reset and retry, the last two in Unix
// milliseconds. Both of the first two at -1 mean no notice, but -1 as the reason with a recovery
// of 2 is malformed. Reasons run from 0 to 9 and recoveries from 0 to 3. A time of zero or below
// counts as absent, as with reset 0 and retry -5, while 1 ms is already a real date.
TEST(ProviderNotice, FromNativeFields) {
    struct Case {
        const char* name;
        Notice::NativeFields fields;
        bool malformed;
        std::optional<Notice> notice;
    } cases[] = {
        {"no notice", {-1, -1, 0, 0}, false, std::nullopt},
        {"no reason with a recovery", {-1, 2, 0, 0}, true, std::nullopt},
        {"reason 10", {10, 0, 0, 0}, true, std::nullopt},
        {"reason -2", {-2, 0, 0, 0}, true, std::nullopt},
        {"recovery -1", {3, -1, 0, 0}, true, std::nullopt},
        {"recovery 4", {3, 4, 0, 0}, true, std::nullopt},
        {"usage-limit warning",
         {0, 3, 0, 0},
         false,
         Notice{Reason::usageLimit, Recovery::warning, std::nullopt, std::nullopt}},
        {"provider error stopped",
         {9, 2, 0, 0},
         false,
         Notice{Reason::providerError, Recovery::stopped, std::nullopt, std::nullopt}},
        {"reset 0, retry -5",
         {1, 1, 0, -5},
         false,
         Notice{Reason::rateLimit, Recovery::automatic, std::nullopt, std::nullopt}},
        {"reset 1 ms",
         {1, 1, 1, 0},
         false,
         Notice{Reason::rateLimit, Recovery::automatic, unix(0.001), std::nullopt}},
        {"retry 1,500 ms",
         {1, 1, 0, 1500},
         false,
         Notice{Reason::rateLimit, Recovery::automatic, std::nullopt, unix(1.5)}},
        {"reset 2023-11-14 22:13:20 UTC",
         {0, 0, 1700000000000, 0},
         false,
         Notice{Reason::usageLimit, Recovery::unknown, unix(1700000000.0), std::nullopt}},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(Notice::fromNative(c.fields), c.notice) << c.name;
            // A row marked malformed must not get this far: if the conversion returned instead of
            // throwing, this check fails.
            EXPECT_FALSE(c.malformed) << c.name;
        } catch (const CoreProjectionError& e) {
            EXPECT_TRUE(c.malformed) << c.name;
            EXPECT_EQ(e.errorCase(), CoreProjectionErrorCase::malformedRecord) << c.name;
        }
    }
    // Milliseconds survive the conversion (dates count from 2001, so to a microsecond).
    EXPECT_NEAR(Notice::fromNative({0, 0, 1, 0})->resetsAt->unixSeconds(), 0.001, 1e-6);
    // A double near 1.7 billion moves in steps of about 0.24 microseconds, so the tolerance of one
    // microsecond absorbs rounding, while a lost part of 123 ms would still fail.
    EXPECT_NEAR(Notice::fromNative({0, 0, 1700000000123, 0})->resetsAt->unixSeconds(),
                1700000000.123, 1e-6);
}

// The detail joins a reset sentence and a recovery sentence. A warning shows just the reset, if
// there is one, and gives an empty text otherwise. The retry time appears for automatic recovery
// alone; unknown and stopped ignore it. Automatic without a retry time falls back to a general
// sentence.
TEST(ProviderNotice, Detail) {
    // A middle dot in UTF-8 with a space on either side, placed between the two sentences when
    // both are there.
    const std::string dot = " \xC2\xB7 ";
    const auto reset = unix(1700000000.0);
    const auto retry = unix(1700000600.0);
    // The expected times come from the same formatter that the detail must agree with, so the test
    // does not depend on the locale or time zone of the machine.
    const std::string resetText = text::formatAbbreviatedDateTime(reset->unixSeconds());
    const std::string retryText = text::formatAbbreviatedDateTime(retry->unixSeconds());
    const std::string resetSentence = PelkoCopy::reportedReset_54f116(resetText);
    // If the sentence dropped its time, the rows below would compare two equally incomplete texts
    // and still pass; this stops the test first.
    ASSERT_NE(resetSentence.find(resetText), std::string::npos);
    struct Case {
        const char* name;
        Notice notice;
        std::string detail;
    } cases[] = {
        {"warning without reset", {Reason::usageLimit, Recovery::warning, {}, {}}, ""},
        {"warning with reset",
         {Reason::usageLimit, Recovery::warning, reset, retry},
         resetSentence},
        {"unknown",
         {Reason::billing, Recovery::unknown, {}, retry},
         "Automatic continuation has not been confirmed"},
        {"automatic with reset, no retry",
         {Reason::rateLimit, Recovery::automatic, reset, {}},
         resetSentence + dot + "Provider reported automatic retry"},
        {"automatic with retry",
         {Reason::rateLimit, Recovery::automatic, {}, retry},
         PelkoCopy::providerScheduledARetry_2b8c72(retryText)},
        {"stopped ignores retry",
         {Reason::turnLimit, Recovery::stopped, reset, retry},
         resetSentence + dot + "This attempt stopped. Your completed work is retained"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.notice.detail(), c.detail) << c.name;
}

// A table installed for this scope supplies both sentences, which shows that they are fetched when
// the detail is built. The %@ is replaced by the formatted date. As the reset text ends with its
// own full stop, the result has that stop, then the separator, then the stopped sentence.
TEST(ProviderNotice, DetailTextsAreLookedUpByKey) {
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.a18d1728ebaa5a00159a", "Stopped.");
    table->set("g.83fef9ee2e45fe1d5860", "Resets %@.");
    platform::ScopedStringsTable scope(table);
    const Notice notice{Reason::turnLimit, Recovery::stopped, unix(1), {}};
    EXPECT_EQ(notice.detail(),
              "Resets " + text::formatAbbreviatedDateTime(1) + ". \xC2\xB7 Stopped.");
}

// Locale and zone are given, so the result is fixed: 1700000000 is 22:13:20 UTC, shown as 10:13
// PM. The pieces are looked for separately, which leaves the characters between them open.
TEST(ProviderNotice, DatesFormatWithTheLocale) {
    const std::string text = text::formatAbbreviatedDateTime(1700000000.0, "en_US", "UTC");
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(text.rfind("Nov 14, 2023", 0), 0u) << text;
    EXPECT_NE(text.find("10:13"), std::string::npos) << text;
    EXPECT_NE(text.find("PM"), std::string::npos) << text;
}

TEST(ProviderNotice, EqualityAndJSON) {
    const Notice a{Reason::rateLimit, Recovery::automatic, unix(5), {}};
    Notice b = a;
    b.retryAt = unix(6);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (Notice{Reason::rateLimit, Recovery::automatic, unix(5), {}}));
    b = a;
    b.resetsAt.reset();
    EXPECT_NE(a, b);

    // The negative, fractional retryAt has to survive as written: the rule that drops times of
    // zero or below belongs to the native fields and not to this JSON.
    const std::string written = R"({"reason":1,"recovery":1,"resetsAt":5,"retryAt":-1.5})";
    EXPECT_EQ(json::write(Notice::fromJSON(json::parse(written)).toJSON()), written);
    EXPECT_EQ(
        json::write(
            Notice::fromJSON(json::parse(R"({"recovery":3,"reason":9,"retryAt":null})")).toJSON()),
        R"({"reason":9,"recovery":3})");
    // In order: a reason and a recovery one past their ranges, a null reason, a missing recovery,
    // and a number given as text. Unlike a null retryAt, which reads as absent, a null reason is
    // refused.
    for (const char* refused :
         {R"({"reason":10,"recovery":0})", R"({"reason":0,"recovery":4})",
          R"({"reason":null,"recovery":0})", R"({"reason":0})", R"({"reason":"0","recovery":0})"}) {
        EXPECT_THROW((void)Notice::fromJSON(json::parse(refused)), json::JsonError) << refused;
    }
}

} // namespace
} // namespace pelko
