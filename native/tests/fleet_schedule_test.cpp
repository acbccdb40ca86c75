/*
 * Drives the pelko_fleet calls through a thin wrapper that owns one block of memory, and checks
 * which work is handed out next and what the counters say. A work enters as an offered range from
 * after to through, is handed out with a ticket by reserve, and returns through finish, which
 * moves it on, drops it or pauses its host. The table test gives each case a fresh block, so only
 * the calls inside a case affect each other. The random test keeps one block for 20,000 steps and
 * compares it with a map of the tickets still out.
 */
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <pelko/fleet.h>
#include <random>
#include <vector>

namespace {

constexpr std::uint64_t kLifetime = 77;

// Copies each number into the first four bytes of its id and leaves the rest zero, so different
// numbers give different ids. The incarnation is the same throughout, which leaves host and
// session to tell targets apart.
pelko_target targetOf(std::uint32_t host, std::uint32_t session) {
    pelko_target t{};
    std::memcpy(t.host, &host, sizeof host);
    std::memcpy(t.session, &session, sizeof session);
    t.incarnation[0] = 1;
    return t;
}

struct Fleet {
    // Words of 64 bits give the block 8-byte alignment. They are left uninitialised, so the block
    // means nothing before the init call in the constructor.
    std::unique_ptr<std::uint64_t[]> memory{new std::uint64_t[PELKO_FLEET_SIZE / 8]};
    // Must stay declared after memory, because members are initialised in declaration order and
    // this one reads the pointer.
    void* block = memory.get();

    Fleet() { EXPECT_EQ(pelko_fleet_init(block, PELKO_FLEET_SIZE, kLifetime), PELKO_OK); }

    pelko_status offer(std::uint32_t host, std::uint32_t session, std::uint64_t after,
                       std::uint64_t through) {
        const auto target = targetOf(host, session);
        return pelko_fleet_offer(block, &target, after, through);
    }

    // The reserved work, or a work with serial 0 when none was found.
    pelko_fleet_work reserve() {
        pelko_fleet_work work{};
        // Starts at a value that is neither 0 nor 1, so a call that leaves found unwritten fails
        // the check below.
        std::uint32_t found = 9;
        EXPECT_EQ(pelko_fleet_reserve(block, &work, &found), PELKO_OK);
        EXPECT_EQ(found, work.ticket.serial != 0 ? 1u : 0u);
        return work;
    }

    // Kind 0 keeps the work queued and pauses its host, kind 1 moves after up to cursor and
    // removes the work once through is reached, and kind 2 removes it, even with cursor 0. Kind 1
    // needs a cursor past after: a work from 10 to 50 refuses 10 and takes 30.
    pelko_status finish(const pelko_fleet_work& work, std::uint64_t cursor, std::uint32_t kind) {
        return pelko_fleet_finish(block, work.ticket.lifetime, work.ticket.serial, cursor, kind);
    }

    pelko_fleet_stats stats() {
        pelko_fleet_stats s{};
        EXPECT_EQ(pelko_fleet_read_stats(block, &s), PELKO_OK);
        return s;
    }
};

std::uint32_t hostOf(const pelko_fleet_work& work) {
    std::uint32_t host = 0;
    std::memcpy(&host, work.target.host, sizeof host);
    return host;
}

std::uint32_t sessionOf(const pelko_fleet_work& work) {
    std::uint32_t session = 0;
    std::memcpy(&session, work.target.session, sizeof session);
    return session;
}

struct FleetScheduleCase {
    const char* name;
    std::function<void(Fleet&)> run;
};

TEST(FleetSchedule, EdgeCases) {
    const FleetScheduleCase cases[] = {
        {"nothing to reserve after init, nothing queued for an empty range",
         [](Fleet& f) {
             EXPECT_EQ(f.reserve().ticket.serial, 0u);
             EXPECT_EQ(f.offer(1, 1, 30, 30), PELKO_OK);
             EXPECT_EQ(f.stats().pending, 0u);
             EXPECT_EQ(f.reserve().ticket.serial, 0u);
         }},
        {"limit 4 with five hosts",
         [](Fleet& f) {
             // No limit is set here, so the four works reserved below show what init allows at
             // once. The fifth reserve finds nothing although host 4 is waiting.
             for (std::uint32_t h = 0; h < 5; ++h)
                 ASSERT_EQ(f.offer(h, 1, 0, 10), PELKO_OK);
             std::vector<pelko_fleet_work> works;
             for (int i = 0; i < 4; ++i)
                 works.push_back(f.reserve());
             for (const auto& w : works)
                 EXPECT_NE(w.ticket.serial, 0u);
             EXPECT_EQ(f.reserve().ticket.serial, 0u);
             // Cursor 5 of 10 leaves host 0 with work and frees one place. The next reserve still
             // goes to host 4, since the turn has moved past host 0.
             ASSERT_EQ(f.finish(works[0], 5, 1), PELKO_OK);
             EXPECT_EQ(hostOf(f.reserve()), 4u);
         }},
        {"never two works of one host at once",
         [](Fleet& f) {
             ASSERT_EQ(f.offer(1, 1, 0, 10), PELKO_OK);
             ASSERT_EQ(f.offer(1, 2, 0, 10), PELKO_OK);
             ASSERT_EQ(f.offer(2, 1, 0, 10), PELKO_OK);
             EXPECT_EQ(hostOf(f.reserve()), 1u);
             EXPECT_EQ(hostOf(f.reserve()), 2u);
             // Two works are out, below the limit of four, and session 2 of host 1 is queued; it
             // has to wait because its host is busy.
             EXPECT_EQ(f.reserve().ticket.serial, 0u);
         }},
        {"a host's works are served in turn from the one after the last served, round the table",
         [](Fleet& f) {
             for (std::uint32_t s = 1; s <= 3; ++s)
                 ASSERT_EQ(f.offer(1, s, 0, 10), PELKO_OK);
             std::vector<std::uint32_t> served;
             // An ASSERT in here returns from the lambda only, so the final comparison still runs.
             // Each kind 1 call moves after by one, so a range of 10 outlasts the three turns a
             // session gets at most.
             const auto serve = [&](std::uint32_t kind) {
                 const auto w = f.reserve();
                 ASSERT_NE(w.ticket.serial, 0u);
                 served.push_back(sessionOf(w));
                 ASSERT_EQ(f.finish(w, w.after + 1, kind), PELKO_OK);
             };
             for (int i = 0; i < 4; ++i)
                 serve(1);
             // Session 2's entry is freed and taken by session 4, behind the resume point.
             serve(2);
             // The scan resumes at session 3, so session 4, now in the slot between 1 and 3, is
             // reached only after 3 and 1 have had their turns.
             ASSERT_EQ(f.offer(1, 4, 0, 10), PELKO_OK);
             for (int i = 0; i < 4; ++i)
                 serve(1);
             EXPECT_EQ(served, (std::vector<std::uint32_t>{1, 2, 3, 1, 2, 3, 1, 4, 3}));
         }},
        {"the turn moves to the slot after the one served",
         [](Fleet& f) {
             for (std::uint32_t h = 0; h < 6; ++h)
                 ASSERT_EQ(f.offer(h, 1, 0, 10), PELKO_OK);
             ASSERT_EQ(pelko_fleet_set_limit(f.block, 1, 1), PELKO_OK);
             for (std::uint32_t h = 0; h < 4; ++h) {
                 const auto w = f.reserve();
                 ASSERT_EQ(hostOf(w), h);
                 ASSERT_EQ(f.finish(w, 0, 2), PELKO_OK);
             }
             EXPECT_EQ(hostOf(f.reserve()), 4u);
         }},
        {"offers merge into the queued work, and one that leaves nothing removes it",
         [](Fleet& f) {
             ASSERT_EQ(f.offer(1, 1, 10, 50), PELKO_OK);
             ASSERT_EQ(f.offer(1, 1, 10, 100), PELKO_OK);
             EXPECT_EQ(f.stats().pending, 1u);
             const auto w = f.reserve();
             EXPECT_EQ(w.through, 100u);
             // The work is given back first because a reserved one keeps its after. It stays
             // queued from 10 to 100, so the offer of 60 to 60 raises only after, and 60 to 100
             // remains.
             ASSERT_EQ(f.finish(w, 0, 0), PELKO_OK);
             ASSERT_EQ(pelko_fleet_offer(f.block, &w.target, 60, 60), PELKO_OK);
             ASSERT_EQ(f.offer(2, 1, 10, 50), PELKO_OK);
             // Here after rises to 60, beyond the old through of 50, so no range is left and the
             // work is removed.
             ASSERT_EQ(f.offer(2, 1, 60, 60), PELKO_OK);
             const auto s = f.stats();
             EXPECT_EQ(s.pending, 1u) << "host 2's work is gone, host 1's raised to 100";
             EXPECT_EQ(s.hosts, 1u);
             EXPECT_EQ(f.offer(3, 1, 20, 19), PELKO_BAD_ARGUMENT);
         }},
        {"a reserved work keeps its after until finished",
         [](Fleet& f) {
             ASSERT_EQ(f.offer(1, 1, 10, 50), PELKO_OK);
             const auto w = f.reserve();
             // While the ticket is out, this offer raises through to 60 but leaves after at 10.
             // The finish at 30 then yields a work from 30 to 60.
             ASSERT_EQ(f.offer(1, 1, 60, 60), PELKO_OK);
             EXPECT_EQ(f.stats().pending, 1u);
             EXPECT_EQ(f.finish(w, 10, 1), PELKO_BAD_ARGUMENT);
             // The refused finish did not use up the ticket, so the same w can be finished again
             // with 30.
             EXPECT_EQ(f.stats().active, 1u);
             ASSERT_EQ(f.finish(w, 30, 1), PELKO_OK);
             const auto again = f.reserve();
             EXPECT_EQ(again.after, 30u);
             EXPECT_EQ(again.through, 60u);
             EXPECT_EQ(f.finish(w, 40, 1), PELKO_STALE) << "a repeated ticket";
             EXPECT_EQ(pelko_fleet_finish(f.block, kLifetime + 1, again.ticket.serial, 40, 1),
                       PELKO_STALE);
             EXPECT_EQ(pelko_fleet_finish(f.block, kLifetime, 0, 40, 1), PELKO_STALE);
             EXPECT_EQ(f.finish(again, 40, 3), PELKO_BAD_ARGUMENT);
             ASSERT_EQ(f.finish(again, 60, 1), PELKO_OK);
             EXPECT_EQ(f.stats().pending, 0u);
             EXPECT_EQ(f.stats().hosts, 0u);
         }},
        {"the 129th host and the 4,097th work are over the limit",
         [](Fleet& f) {
             for (std::uint32_t h = 0; h < 128; ++h)
                 ASSERT_EQ(f.offer(h, 0, 0, 1), PELKO_OK);
             EXPECT_EQ(f.offer(128, 0, 0, 1), PELKO_OVER_LIMIT);
             // The index i % 128 reuses hosts already in the table, and each session from 128 up
             // is new to its host. That adds 3,968 works to the first 128 and fills the table with
             // 32 to a host.
             for (std::uint32_t i = 128; i < 4096; ++i)
                 ASSERT_EQ(f.offer(i % 128, i, 0, 1), PELKO_OK);
             EXPECT_EQ(f.offer(5, 99999, 0, 1), PELKO_OVER_LIMIT);
             EXPECT_EQ(f.stats().high_water, 4096u);
         }},
        {"a failed host is paused until resumed",
         [](Fleet& f) {
             ASSERT_EQ(f.offer(1, 1, 0, 10), PELKO_OK);
             ASSERT_EQ(f.offer(1, 2, 0, 10), PELKO_OK);
             const auto w = f.reserve();
             ASSERT_EQ(f.finish(w, 0, 0), PELKO_OK);
             // Session 2 was not tried, yet it is held back too: the pause covers the whole host.
             EXPECT_EQ(f.reserve().ticket.serial, 0u);
             auto s = f.stats();
             EXPECT_EQ(s.host[0].paused, 1u);
             EXPECT_EQ(s.host[0].eligible, 0u);
             EXPECT_EQ(s.host[0].pending, 2u);
             EXPECT_EQ(s.host[0].never_served, 1u);
             ASSERT_EQ(pelko_fleet_resume_host(f.block, w.target.host), PELKO_OK);
             EXPECT_EQ(f.stats().host[0].eligible, 2u);
             EXPECT_NE(f.reserve().ticket.serial, 0u);
         }},
        {"residence is measured against the clock, and counted missing without it",
         [](Fleet& f) {
             ASSERT_EQ(pelko_fleet_set_clock(f.block, 1000), PELKO_OK);
             ASSERT_EQ(f.offer(1, 1, 0, 10), PELKO_OK);
             ASSERT_EQ(pelko_fleet_set_clock(f.block, 1250), PELKO_OK);
             EXPECT_EQ(f.stats().host[0].oldest_queued, 250u);
             const auto w = f.reserve();
             EXPECT_EQ(f.stats().max_residence, 250u);
             ASSERT_EQ(f.finish(w, 0, 0), PELKO_OK);
             ASSERT_EQ(pelko_fleet_resume_host(f.block, w.target.host), PELKO_OK);
             // Clock 0 stands for no time known. Host 1's work, queued again by kind 0, and host
             // 2's, offered without a clock, both count as missing when reserved.
             ASSERT_EQ(pelko_fleet_set_clock(f.block, 0), PELKO_OK);
             EXPECT_EQ(f.stats().host[0].age_unavailable, 1u);
             ASSERT_EQ(f.offer(2, 1, 0, 10), PELKO_OK);
             f.reserve();
             f.reserve();
             EXPECT_EQ(f.stats().missing_residence, 2u);
         }},
        {"limits and profiles",
         [](Fleet& f) {
             ASSERT_EQ(f.offer(1, 1, 0, 10), PELKO_OK);
             ASSERT_EQ(pelko_fleet_set_limit(f.block, 0, 0), PELKO_OK);
             EXPECT_EQ(f.stats().host[0].eligible, 0u);
             EXPECT_EQ(f.reserve().ticket.serial, 0u);
             EXPECT_EQ(pelko_fleet_set_limit(f.block, 2, 0), PELKO_BAD_ARGUMENT);
             std::uint32_t code = 9;
             EXPECT_EQ(pelko_fleet_profile_code(0, &code), PELKO_OK);
             EXPECT_EQ(code, 1u);
             EXPECT_EQ(pelko_fleet_profile_code(1, &code), PELKO_OK);
             EXPECT_EQ(code, 0u);
             EXPECT_EQ(pelko_fleet_profile_code(2, &code), PELKO_BAD_ARGUMENT);
         }},
        {"a block copied to a new address is refused",
         [](Fleet& f) {
             Fleet copy;
             // The copy equals a valid block byte for byte, so only its address can give it away.
             std::memcpy(copy.block, f.block, PELKO_FLEET_SIZE);
             pelko_fleet_stats s{};
             EXPECT_EQ(pelko_fleet_set_clock(copy.block, 5), PELKO_BAD_ARGUMENT);
             EXPECT_EQ(pelko_fleet_read_stats(copy.block, &s), PELKO_BAD_ARGUMENT);
             EXPECT_EQ(pelko_fleet_read_stats(f.block, nullptr), PELKO_BAD_ARGUMENT);
             EXPECT_EQ(pelko_fleet_read_stats(f.block,
                                              reinterpret_cast<pelko_fleet_stats*>(f.memory.get())),
                       PELKO_BAD_ARGUMENT);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fleet fleet;
        c.run(fleet);
    }
}

// Checks the counters against a model of outstanding tickets after every step.
TEST(FleetSchedule, InvariantsHoldThroughRandomSteps) {
    Fleet f;
    std::mt19937_64 random(12345);
    std::map<std::uint64_t, pelko_fleet_work> outstanding;
    for (int step = 0; step < 20000; ++step) {
        // Rolls 0 to 3 offer, 4 to 6 reserve and 7 to 9 finish, so works go in somewhat faster
        // than they come out.
        const auto roll = random() % 10;
        if (roll < 4) {
            const auto after = random() % 50;
            // 140 hosts exceed the table's 128, so PELKO_OVER_LIMIT is an expected answer. The
            // length runs from 0 to 19, and 0 exercises the empty offer, which can remove a queued
            // work.
            const auto status =
                f.offer(static_cast<std::uint32_t>(random() % 140),
                        static_cast<std::uint32_t>(random() % 40), after, after + random() % 20);
            ASSERT_TRUE(status == PELKO_OK || status == PELKO_OVER_LIMIT) << status;
        } else if (roll < 7) {
            if (roll == 6) {
                ASSERT_EQ(pelko_fleet_set_limit(f.block, random() % 4 != 0, random() % 2),
                          PELKO_OK);
            }
            const auto w = f.reserve();
            if (w.ticket.serial != 0) {
                for (const auto& [serial, held] : outstanding)
                    ASSERT_NE(std::memcmp(held.target.host, w.target.host, 16), 0);
                outstanding[w.ticket.serial] = w;
            }
        } else if (!outstanding.empty()) {
            auto it = outstanding.begin();
            std::advance(it, random() % outstanding.size());
            const auto kind = static_cast<std::uint32_t>(random() % 3);
            // At least one past after, so kind 1 is not refused for lack of progress. The cursor
            // may overshoot: with after 10 and through 12 it can reach 30, and finish still has to
            // accept it.
            const auto cursor = it->second.after + 1 + random() % 20;
            ASSERT_EQ(f.finish(it->second, cursor, kind), PELKO_OK);
            // Only about half of the paused hosts are resumed, so reserve also has to pass over
            // paused ones.
            if (kind == 0 && random() % 2 == 0) {
                ASSERT_EQ(pelko_fleet_resume_host(f.block, it->second.target.host), PELKO_OK);
            }
            // Erased last, because the resume above still reads the target through it.
            outstanding.erase(it);
        }
        const auto s = f.stats();
        ASSERT_EQ(s.active, outstanding.size());
        std::uint32_t pending = 0, active = 0, hosts = 0;
        for (const auto& h : s.host) {
            // The sums over the host slots are compared with the totals, so a counter changed in
            // one place only is noticed. A reserved work counts as pending as well as active.
            pending += h.pending;
            active += h.active;
            ASSERT_LE(h.active, 1u);
            hosts += h.pending != 0 ? 1 : 0;
        }
        ASSERT_EQ(pending, s.pending);
        ASSERT_EQ(active, s.active);
        ASSERT_EQ(hosts, s.hosts) << "every slot in use holds work";
        ASSERT_LE(s.pending, s.high_water);
        ASSERT_LE(s.high_water, 4096u);
    }
}

} // namespace
