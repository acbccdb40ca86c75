#include "core/base/testing/temp_dir.h"
#include "core/platform/logger.h"
#include "core/platform/signposter.h"
#include "core/platform/strings_table.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelko::platform {
namespace {

TEST(Logger, RendersPublicAndRedactsPrivate) {
    struct Case {
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    };
    // An argument marked private becomes "<private>", while an unmarked one is shown like a public
    // one. Arguments are taken in order, and one that is lacking reads "(null)". In "100%% of
    // %{public}s" the argument "50%" is inserted without being scanned again, and a "%" that
    // starts no complete placeholder stays as written.
    const Case cases[] = {
        {"%{public}s cancelled", {"open"}, "open cancelled"},
        {"%{public}s failed: %{public}s",
         {"open", "operation failed"},
         "open failed: operation failed"},
        {"token %{private}s for %s", {"secret", "host"}, "token <private> for host"},
        {"100%% of %{public}s", {"50%"}, "100% of 50%"},
        {"missing %{public}s", {}, "missing (null)"},
        {"Connected in %{public}ld ms", {"12"}, "Connected in 12 ms"},
        {"state %{public}u of %lld, %{private}ld", {"3", "4", "5"}, "state 3 of 4, <private>"},
        {"a lone % and %{public} stay", {}, "a lone % and %{public} stay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderLogMessage(c.format, c.args), c.expected);
}

TEST(Logger, MemorySinkCapturesRecordsAtItsLevel) {
    // With the level at info, the debug call below leaves no record and the error call leaves one,
    // hence the single record expected. That record keeps the format beside the rendered message.
    auto sink = std::make_shared<MemoryLogSink>(LogLevel::info);
    ScopedLogSink scoped(sink);
    Logger log("ai.vornhale.pelko", "storage");
    EXPECT_FALSE(log.isEnabled(LogLevel::debug));
    log.debug("%{public}s cancelled", {"read"});
    log.error("%{public}s failed: %{public}s", {"read", "system I/O error (28)"});
    auto records = sink->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].subsystem, "ai.vornhale.pelko");
    EXPECT_EQ(records[0].category, "storage");
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].format, "%{public}s failed: %{public}s");
    EXPECT_EQ(records[0].message, "read failed: system I/O error (28)");
}

TEST(Logger, AnAbsentLogDaemonIsTriedAgainOnlyAfterThePause) {
    test_support::TempDir folder("pelko-log");
    const std::string path = (folder.path() / "log").string();
    using namespace std::chrono_literals;
    // The pause is counted from the failed attempt at start, so start + 9s still answers from that
    // failure and start + 10s tries again.
    LogDaemonReach reach(path, 10s);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(reach.reachable(start));

    // A daemon that starts listening is seen only once the pause after the failed connect ends.
    const int daemon = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    // Zeroing the address supplies the terminator: std::string::copy adds none, and the copy below
    // leaves the last byte of sun_path untouched.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(daemon, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The daemon is already bound here, so a false answer can only come from the pause and not
    // from a new attempt.
    EXPECT_FALSE(reach.reachable(start + 9s));
    EXPECT_TRUE(reach.reachable(start + 10s));
    // Reached once, the socket is left to syslog(3), which reconnects by itself.
    ::close(daemon);
    ::unlink(path.c_str());
    EXPECT_TRUE(reach.reachable(start + 11s));
}

TEST(Signposter, RecordsOnlyWhileARecorderIsInstalled) {
    Signposter signposter("ai.vornhale.pelko", "performance");
    auto quiet = signposter.beginInterval("host_connect");
    // Id 0 marks an interval begun while no recorder was installed. Ending it is allowed and
    // records nothing, even if a recorder has been installed since.
    EXPECT_EQ(quiet.id, 0u);
    signposter.endInterval(quiet);

    auto recorder = std::make_shared<MemorySignpostRecorder>();
    {
        ScopedSignpostRecorder scoped(recorder);
        auto interval = signposter.beginInterval("core_projection_apply");
        EXPECT_NE(interval.id, 0u);
        signposter.endInterval(interval);
        signposter.endInterval(quiet); // begun while off: not recorded
    }
    // The recorder's scope has ended, so this interval is not recorded although the recorder
    // object is still alive.
    auto late = signposter.beginInterval("conversation_open");
    signposter.endInterval(late);
    auto records = recorder->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "core_projection_apply");
    EXPECT_EQ(records[0].category, "performance");
    EXPECT_LE(records[0].beginNanoseconds, records[0].endNanoseconds);
}

TEST(Signposter, ASecondEndOfAnIntervalCarriesTheErrorMessage) {
    Signposter signposter("ai.vornhale.pelko", "performance");
    auto recorder = std::make_shared<MemorySignpostRecorder>();
    ScopedSignpostRecorder scoped(recorder);
    auto interval = signposter.beginInterval("receive_to_save");
    auto copy = interval; // copies share the interval's state
    signposter.endInterval(interval);
    // The second end is recorded too and not dropped: two records for one interval, the later one
    // carrying the error message under the same name.
    signposter.endInterval(copy);
    auto records = recorder->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "");
    EXPECT_EQ(records[1].message, "[Error] Interval already ended");
    EXPECT_EQ(records[1].name, "receive_to_save");
}

TEST(Signposter, AScopeEndsItsIntervalOnceWhicheverWayOutComesFirst) {
    Signposter signposter("ai.vornhale.pelko", "performance");
    auto recorder = std::make_shared<MemorySignpostRecorder>();
    ScopedSignpostRecorder scoped(recorder);
    {
        // Two explicit ends and then the destructor make three chances to record, yet only one
        // record may result, and without the message for an interval already ended.
        SignpostScope ended(signposter, "client_reserve");
        ended.end();
        ended.end();
    }
    try {
        // The exception destroys the scope while the stack unwinds, so the interval has ended
        // before the handler is entered.
        SignpostScope thrown(signposter, "request_to_receipt");
        throw std::runtime_error("send failed");
    } catch (const std::runtime_error&) {
    }
    auto records = recorder->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "client_reserve");
    EXPECT_EQ(records[1].name, "request_to_receipt");
    EXPECT_EQ(records[0].message, "");
    EXPECT_EQ(records[1].message, "");
}

TEST(StringsTable, KeysAndLookup) {
    // Upper and lower case digits may be mixed. The rejected keys have 19 digits, 21 digits, a
    // wrong first letter, an "x" among the digits, and the right length of 22 without the dot.
    EXPECT_TRUE(isStringKey("g.0123456789abcdefABCD"));
    for (const char* bad :
         {"g.0123456789abcdef012", "g.0123456789abcdef01234", "h.0123456789abcdef0123",
          "g.0123456789abcdef012x", "g0123456789abcdef01234"})
        EXPECT_FALSE(isStringKey(bad)) << bad;

    static constexpr LocalizedText kText{"g.00000000000000000001", "Could not open %@ (%lld).",
                                         "Test.member: a sample text"};
    // Evaluated at compile time, so a malformed key in a constant can stop the build.
    static_assert(isStringKey(kText.key));
    EXPECT_EQ(localized(kText), "Could not open %@ (%lld).");
    EXPECT_EQ(localizedFormat(kText, {"the database", "3"}), "Could not open the database (3).");
    auto table = std::make_shared<MemoryStringsTable>();
    table->set("g.00000000000000000001", "Öffnen von %@ nicht möglich (%lld).");
    ScopedStringsTable scoped(table);
    // Arguments are texts whatever the placeholder's type, so "%lld" takes "4" as it stands. The
    // translation is filled in the same order as the English format.
    EXPECT_EQ(localizedFormat(kText, {"X", "4"}), "Öffnen von X nicht möglich (4).");
    EXPECT_EQ(fillPlaceholders("100%% %d", {"5"}), "100% 5");
}

TEST(StringsTable, TheDeviceWordNamesThisComputerInEveryEnglishText) {
    struct Case {
        std::string_view english, expected;
    };
    // A capital "This" is ambiguous, and its place decides. At the start of a text or after a full
    // stop it only opens a sentence, giving "This computer". Elsewhere, as in "Replace This Mac’s
    // Host" or after ">", it shows Title Case, giving "This Computer".
    const Case cases[] = {
        {"Checking this Mac", "Checking this computer"},
        {"This Mac runs your agents", "This computer runs your agents"},
        {"This Mac", "This computer"},
        {"Replace This Mac’s Host", "Replace This Computer’s Host"},
        {"Open Pelko Settings > This Mac.", "Open Pelko Settings > This Computer."},
        {"It was reset. This Mac keeps the version.",
         "It was reset. This computer keeps the version."},
        {"Pelko couldn’t read this Mac’s host.", "Pelko couldn’t read this computer’s host."},
        {"Scan it with Pelko on your iPhone, iPad or another Mac.",
         "Scan it with Pelko on your iPhone, iPad or a Mac."},
        // Other Macs, and words that only begin or end with the letters, are not this computer.
        {"Only from the Pelko Mac app, or on a Mac host.",
         "Only from the Pelko Mac app, or on a Mac host."},
        {"Ana’s Mac", "Ana’s Mac"},
        {"this Machine and iMac", "this Machine and iMac"},
        {"", ""},
    };
    static constexpr LocalizedText kText{"g.00000000000000000002", "Checking this Mac",
                                         "Test.member: names this computer"};
    EXPECT_EQ(localized(kText), "Checking this Mac") << "none installed keeps the texts";
    {
        ScopedThisDeviceWord word("computer");
        for (const auto& c : cases)
            EXPECT_EQ(withThisDeviceWord(c.english), c.expected) << c.english;
        EXPECT_EQ(localized(kText), "Checking this computer");
        // The device word is put in before the placeholders are filled, so the argument "Mac"
        // survives while the "Mac" of the text is replaced.
        EXPECT_EQ(
            localizedFormat({"g.00000000000000000003", "%@ on this Mac", "Test.member"}, {"Mac"}),
            "Mac on this computer")
            << "an argument is not a text of ours";
        // Word and table are both installed now. The table's text wins and its own "Mac" is left
        // alone.
        auto table = std::make_shared<MemoryStringsTable>();
        table->set("g.00000000000000000002", "Dieser Mac wird geprüft");
        ScopedStringsTable scoped(table);
        EXPECT_EQ(localized(kText), "Dieser Mac wird geprüft") << "a translation names it itself";
    }
    EXPECT_EQ(localized(kText), "Checking this Mac") << "the scope restores none";
}

} // namespace
} // namespace pelko::platform
