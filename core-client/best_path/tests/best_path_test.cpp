// Remembering failed direct attempts: which outcomes are kept, the wrong-key flag, the entry's
// JSON, and the memory file's rules.
#include "core-client/best_path/core_best_path.h"
#include "core/base/testing/temp_dir.h"
#include "core/files/atomic_file.h"
#include "core/json/json_writer.h"

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <fstream>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Outcome = CorePathChoice::Outcome;
using namespace std::chrono_literals;

// Every expected hold is written as an offset from this fixed wall time, so no result depends on
// when the tests run.
const CorePathMemory::Moment kNow = CorePathMemory::Moment(std::chrono::seconds(1'800'000'000));

// Gives a moment in the unit of an entry's `until`, seconds since the epoch as a double, so the
// two compare directly.
double seconds(CorePathMemory::Moment m) {
    return std::chrono::duration<double>(m.time_since_epoch()).count();
}

// A path that gathers nothing, on a clock whose wall time is kNow.
std::shared_ptr<CoreBestPath> madePath(std::shared_ptr<CorePathMemory> memory) {
    // The returned path outlives this call and works on this context's executor and this clock, so
    // both are static. No test here runs the context or moves the clock; time stands still at
    // kNow.
    static boost::asio::io_context context;
    static async::VirtualClock clock(async::VirtualClock::TimePoint(std::chrono::hours(1)), kNow);
    return CoreBestPath::make(context.get_executor(),
                              CoreBestPath::Parts{CoreIdentity(Bytes(16, 0x21)),
                                                  Bytes(32, 0x42),
                                                  std::nullopt,
                                                  nullptr,
                                                  {},
                                                  CoreBestPath::Clock::over(clock),
                                                  std::move(memory)});
}

// The order of the members matters: `file` is built from `folder`, and `memory` from `file`.
// Destruction runs the other way, so the directory is removed last.
struct Memory {
    test_support::TempDir folder{"pelko-paths"};
    std::filesystem::path file = CorePathMemory::fileURL(folder.path() / "host");
    std::shared_ptr<CorePathMemory> memory = std::make_shared<CorePathMemory>(file, kNow);
};

// Each row gets a fresh memory and one failure; afterwards two failures in a row on one address
// show how the wrong-key flag carries over.
TEST(BestPath, OnlyFailuresOfKnownKeysAreRememberedAndAWrongKeyStays) {
    struct Case {
        const char* name;
        bool withMemory;
        std::uint64_t key;
        Outcome outcome;
        std::size_t entries;
        bool wrongKey;
    } cases[] = {
        {"no memory", false, 7, Outcome::noAnswer, 0, false},
        {"unknown key", true, 8, Outcome::noAnswer, 0, false},
        {"connected", true, 7, Outcome::connected, 0, false},
        {"lost", true, 7, Outcome::lost, 0, false},
        {"no answer", true, 7, Outcome::noAnswer, 1, false},
        {"wrong identity", true, 7, Outcome::wrongIdentity, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A memory shared between rows would carry over the entries and the file of the row
        // before.
        Memory m;
        auto path = madePath(c.withMemory ? m.memory : nullptr);
        // `rememberFailure` takes only a key, so the address and port in the entry come from this
        // call. Key 7 is the only one learnt, which makes 8 the unknown key.
        path->learn(7, CoreNetworkEndpoint("192.0.2.7", 7000));
        path->rememberFailure(c.key, c.outcome);
        auto entries = m.memory->entries();
        ASSERT_EQ(entries.size(), c.entries);
        if (c.entries) {
            EXPECT_EQ(entries[0].address, "192.0.2.7");
            EXPECT_EQ(entries[0].port, 7000);
            EXPECT_EQ(entries[0].wrongKey, c.wrongKey);
            EXPECT_EQ(entries[0].failures, 1);
            // A first failure is held for 2 seconds, and one with the wrong identity for 60.
            EXPECT_DOUBLE_EQ(entries[0].until, seconds(kNow) + (c.wrongKey ? 60 : 2));
        }
        // Nothing is written for an outcome that is not kept: the file appears with the first
        // entry.
        EXPECT_EQ(std::filesystem::exists(m.file), c.entries > 0);
    }

    Memory m;
    auto path = madePath(m.memory);
    path->learn(7, CoreNetworkEndpoint("192.0.2.7", 7000));
    path->rememberFailure(7, Outcome::wrongIdentity);
    // The plain failure comes second on purpose: it raises the count to 2 but neither clears the
    // flag nor shortens the hold, which doubles from 60 to 120 seconds.
    path->rememberFailure(7, Outcome::noAnswer);
    auto entries = m.memory->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].wrongKey);
    EXPECT_EQ(entries[0].failures, 2);
    EXPECT_DOUBLE_EQ(entries[0].until, seconds(kNow) + 120); // still the one-hour scale
}

TEST(PathMemory, AnEntryWritesExactlyItsFiveKeysInOrder) {
    CorePathMemory::Entry entry{"host.local", 7000, 1'800'000'002.5, 3, true};
    // Comparing text pins the order of the keys and the form of the numbers, which comparing
    // parsed objects would not. The half second in `until` is exact in binary, so it prints as .5.
    EXPECT_EQ(
        json::write(entry.toJSON()),
        R"({"address":"host.local","port":7000,"until":1800000002.5,"failures":3,"wrongKey":true})");
    EXPECT_EQ(CorePathMemory::Entry::fromJSON(entry.toJSON()), entry);
}

// The limits are checked while recording, then again on a file whose entries go beyond them.
TEST(PathMemory, FailuresCountUpToSixteenAndTheNewestSixteenAddressesStay) {
    Memory m;
    for (int i = 0; i < 20; ++i)
        m.memory->recordFailure("a", 1, false, kNow);
    EXPECT_EQ(m.memory->entries().at(0).failures, 16);
    EXPECT_DOUBLE_EQ(m.memory->entries().at(0).until, seconds(kNow) + 300);

    Memory many;
    for (int i = 0; i < 17; ++i)
        many.memory->recordFailure("10.0.0." + std::to_string(i), 1, false, kNow);
    auto entries = many.memory->entries();
    ASSERT_EQ(entries.size(), 16u);
    EXPECT_EQ(entries.front().address, "10.0.0.1");

    // Read back from the file, the holds cut to at most 5 minutes (1 hour for a wrong key).
    CorePathMemory::Entry far{"b", 2, seconds(kNow) + 365 * 86'400.0, 4, false};
    CorePathMemory::Entry wrong{"c", 3, seconds(kNow) + 365 * 86'400.0, 4, true};
    // With zero failures and a hold ending at kNow, this entry is dropped on loading; the other
    // two keep their order.
    CorePathMemory::Entry broken{"d", 4, seconds(kNow), 0, false};
    boost::json::array list{far.toJSON(), wrong.toJSON(), broken.toJSON()};
    files::writeAtomically(m.file, json::writeBytes(list), 0600);
    // A second memory is needed to see the file just written, since loading happens on
    // construction.
    CorePathMemory loaded(m.file, kNow);
    auto kept = loaded.entries();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_DOUBLE_EQ(kept[0].until, seconds(kNow) + 300);
    EXPECT_DOUBLE_EQ(kept[1].until, seconds(kNow) + 3'600);
    {
        // `remaining` is called while the guard from `lock` is alive; the block releases it at its
        // end.
        auto held = loaded.lock();
        EXPECT_TRUE(loaded.remaining("b", 2, kNow).has_value());
        // At 301 seconds the hold cut to 300 is over, though the file asked for a year.
        EXPECT_FALSE(loaded.remaining("b", 2, kNow + 301s).has_value());
    }
}

TEST(PathMemory, FilesThatAreTooLargeLinkedOrMalformedAreIgnored) {
    Memory m;
    CorePathMemory::Entry entry{"b", 2, seconds(kNow) + 10, 1, false};
    std::string one = json::write(boost::json::array{entry.toJSON()});
    // Puts spaces before the closing bracket, so the text stays valid JSON and only its size
    // changes. `size` must not be below the length of `one`, or the unsigned subtraction wraps.
    auto padded = [&](std::size_t size) {
        std::string text = one;
        text.insert(text.size() - 1, std::string(size - text.size(), ' '));
        return text;
    };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
        std::size_t entries;
    } cases[] = {
        {"16,384 bytes",
         [&](const std::filesystem::path& p) {
             // The limit is inclusive: 16,384 bytes still load, and one more gives an empty
             // memory.
             auto text = padded(16'384);
             files::writeAtomically(p, Bytes(text.begin(), text.end()), 0600);
         },
         1},
        {"16,385 bytes",
         [&](const std::filesystem::path& p) {
             auto text = padded(16'385);
             files::writeAtomically(p, Bytes(text.begin(), text.end()), 0600);
         },
         0},
        {"a link to a valid file",
         [&](const std::filesystem::path& p) {
             // The target would load by itself, so the empty result comes from the link.
             files::writeAtomically(m.folder.path() / "real", Bytes(one.begin(), one.end()), 0600);
             std::filesystem::create_symlink(m.folder.path() / "real", p);
         },
         0},
        {"not JSON",
         [&](const std::filesystem::path& p) {
             files::writeAtomically(p, Bytes{'[', '{'}, 0600);
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the row before left, here the link itself and not its target. On the first
        // row there is no file, which `remove` accepts without throwing.
        std::filesystem::remove(m.file);
        c.write(m.file);
        // A file that is refused gives an empty memory, not an exception.
        EXPECT_EQ(CorePathMemory(m.file, kNow).entries().size(), c.entries);
    }
}

} // namespace
} // namespace pelko
