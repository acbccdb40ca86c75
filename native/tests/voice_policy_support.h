// A voice policy block in aligned memory, with the records its tests build again and again.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <pelko/voice_policy.h>
#include <string>
#include <vector>

namespace pelko::test_support {

using Id = std::array<uint8_t, 16>;
using Bytes32 = std::array<uint8_t, 32>;

// An n of 0 gives the all-zero id that propose refuses.
inline Id voiceId(uint8_t n) {
    Id id{};
    id.fill(n);
    return id;
}

// The three fields get different bytes, for example 0x40, 0x41 and 0x42, so a mix-up between them
// changes the result. The sums are cut to one byte, so 0xff gives a zero session.
inline pelko_target voiceTarget(uint8_t n) {
    pelko_target t{};
    std::memset(t.host, n, 16);
    std::memset(t.session, n + 1, 16);
    std::memset(t.incarnation, n + 2, 16);
    return t;
}

inline Bytes32 filled32(uint8_t n) {
    Bytes32 b{};
    b.fill(n);
    return b;
}

// Owns one block and the config it was created with. The methods fill in arguments that match each
// other, so a test spells out only the part it wants to be wrong.
struct VoicePolicyBlock {
    // Times in the tests are offsets from this: a proposal lasts at most 300000 ms and the session
    // 900000 ms.
    static constexpr uint64_t kStart = 1000000;
    static inline const std::string kSend = R"({"agent":"S1","text":"run the tests"})";
    static inline const std::string kAnswer = R"({"agent":"","decision":"approve"})";

    // The outcome of the initialisation is stored in status and not checked here, so a test that
    // depends on it has to assert it. A null bound leaves the session open to any target.
    explicit VoicePolicyBlock(const pelko_target* bound = nullptr, uint64_t now = kStart)
        : memory(static_cast<uint8_t*>(std::aligned_alloc(8, PELKO_VOICE_POLICY_SIZE)),
                 &std::free) {
        // aligned_alloc does not clear the memory, so this gives init the same starting bytes in
        // each test.
        std::memset(memory.get(), 0, PELKO_VOICE_POLICY_SIZE);
        config = makeConfig(bound, now);
        status = pelko_voice_policy_init(block(), PELKO_VOICE_POLICY_SIZE, &config);
    }

    // Static, so that a test can alter a config before it initialises a block with it. The ids and
    // the consent use different fill bytes, which keeps one from passing for another.
    static pelko_voice_policy_config makeConfig(const pelko_target* bound, uint64_t now) {
        pelko_voice_policy_config c{};
        std::memset(c.session_id, 0x11, 16);
        std::memset(c.principal, 0x22, 16);
        c.generation = 7;
        std::memset(c.consent, 0x33, 32);
        c.now_ms = now;
        if (bound != nullptr) {
            c.has_target = 1;
            c.target = *bound;
        }
        return c;
    }

    void* block() { return memory.get(); }

    // The total is the upper limit for what reconcile may later report as written, 10 unless a
    // test sets it.
    pelko_voice_proposal_request request(uint32_t tool, uint8_t id = 1,
                                         pelko_target target = voiceTarget(0x40),
                                         Bytes32 context = filled32(0x55), uint64_t total = 10) {
        pelko_voice_proposal_request r{};
        std::memcpy(r.id, voiceId(id).data(), 16);
        r.tool = tool;
        r.target = target;
        std::memcpy(r.context, context.data(), 32);
        r.total = total;
        return r;
    }

    // Gives the raw status back unchecked, since many callers expect a refusal. Without an out the
    // proposal goes into a local and is dropped.
    pelko_status propose(const pelko_voice_proposal_request& r, const std::string& arguments,
                         uint64_t now = kStart, pelko_voice_proposal* out = nullptr) {
        pelko_voice_proposal local{};
        return pelko_voice_policy_propose(block(), &r,
                                          reinterpret_cast<const uint8_t*>(arguments.data()),
                                          arguments.size(), now, out ? out : &local);
    }

    // A send proposal that went through.
    pelko_voice_proposal proposeSend(uint8_t id = 1, uint64_t now = kStart) {
        pelko_voice_proposal out{};
        EXPECT_EQ(propose(request(PELKO_VOICE_TOOL_SEND, id), kSend, now, &out), PELKO_OK);
        return out;
    }

    // Built from the stored config and not from the block. After a block is initialised again with
    // another config, this still describes the first one.
    pelko_voice_confirmation confirmation(const pelko_voice_proposal& p) const {
        pelko_voice_confirmation c{};
        c.version = 1;
        std::memcpy(c.principal, config.principal, 16);
        c.generation = config.generation;
        std::memcpy(c.consent, config.consent, 32);
        std::memcpy(c.proposal_digest, p.digest, 32);
        return c;
    }

    // By default the confirmation and the scope are derived from p and therefore match it. Passing
    // given or scope replaces that part whole, so a test has to fill in its other fields too.
    pelko_status confirm(const pelko_voice_proposal& p, const std::string& arguments,
                         uint64_t now = kStart, uint32_t* action = nullptr,
                         const pelko_voice_confirmation* given = nullptr,
                         const pelko_voice_confirmation_scope* scope = nullptr) {
        const pelko_voice_confirmation c = given ? *given : confirmation(p);
        pelko_voice_confirmation_scope s{};
        s.target = p.target;
        std::memcpy(s.context, p.context, 32);
        uint32_t local = 99;
        return pelko_voice_policy_confirm(block(), &c, scope ? scope : &s,
                                          reinterpret_cast<const uint8_t*>(arguments.data()),
                                          arguments.size(), now, action ? action : &local);
    }

    // Expects a proposal to be held. Tests of an empty block call the library directly, where the
    // status is 3.
    pelko_voice_proposal current() {
        pelko_voice_proposal out{};
        EXPECT_EQ(pelko_voice_policy_current(block(), &out), PELKO_OK);
        return out;
    }

    // Every diagnostic the ring holds, oldest first.
    std::vector<pelko_voice_diagnostic> drain() {
        std::vector<pelko_voice_diagnostic> out;
        // Reading consumes an entry, so a second drain returns only what was recorded since the
        // first. The loop ends when the call reports that nothing was read.
        for (;;) {
            pelko_voice_diagnostic d{};
            uint32_t read = 9;
            EXPECT_EQ(pelko_voice_policy_read_diagnostic(block(), &d, &read), PELKO_OK);
            if (read == 0)
                return out;
            out.push_back(d);
        }
    }

    // The memory comes from aligned_alloc, so the deleter has to be std::free and not delete.
    std::unique_ptr<uint8_t, decltype(&std::free)> memory;
    pelko_voice_policy_config config{};
    // 99 stands until the constructor stores the result of init.
    pelko_status status = 99;
};

} // namespace pelko::test_support
