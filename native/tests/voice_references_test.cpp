/*
 * Tests how an agent gets its short spoken reference and how a user's words are matched to one
 * agent in a list. The reference is recomputed here by hand from a SHA-256 digest and compared
 * with the library's. The matching tests build agents that own their strings, hand the library a
 * parallel list of views into them, and resolve words against a policy block that may be bound to
 * one target. Both the status and the index written on success are checked, along with the limits
 * on list length and session age.
 */
#include "native/tests/voice_policy_support.h"

#include <gtest/gtest.h>
#include <pelko/digest.h>
#include <string>
#include <vector>

namespace {

using namespace pelko::test_support;
using Block = VoicePolicyBlock;

// The library fills exactly nine characters and the buffer has no room for a terminator, so the
// length is passed explicitly.
std::string referenceOf(const pelko_target& target) {
    uint8_t out[9];
    EXPECT_EQ(pelko_voice_session_reference(&target, out), PELKO_OK);
    return std::string(reinterpret_cast<const char*>(out), 9);
}

// Borrows the string's bytes, so the string must outlive the view.
pelko_voice_bytes view(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Agent {
    pelko_target target;
    std::string reference, name, project, host;
};

// The views in list point into the strings in agents, so agents must stay unchanged for as long as
// list is used.
struct Candidates {
    std::vector<Agent> agents;
    std::vector<pelko_voice_candidate> list;

    // The views are taken from the member after the move; views into the parameter would refer to
    // strings that have been moved away.
    explicit Candidates(std::vector<Agent> given) : agents(std::move(given)) {
        for (const auto& a : agents) {
            list.push_back(
                {a.target, view(a.reference), view(a.name), view(a.project), view(a.host)});
        }
    }
};

Agent agent(uint8_t n, std::string name, std::string project, std::string host) {
    const pelko_target t = voiceTarget(n);
    return {t, referenceOf(t), std::move(name), std::move(project), std::move(host)};
}

// The digest runs over 73 bytes: the 24-byte label without its terminator, the letter S and 48
// bytes of the target. The reference is S and the first four digest bytes in lower-case hex.
TEST(VoiceReferencesTest, TheReferenceIsTheLabelledDigestOfTheTarget) {
    const pelko_target t = voiceTarget(0x40);
    std::vector<uint8_t> in;
    const std::string label = "pelko-voice-reference-v1";
    ASSERT_EQ(label.size(), 24u);
    in.insert(in.end(), label.begin(), label.end());
    in.push_back('S');
    const auto* bytes = reinterpret_cast<const uint8_t*>(&t);
    in.insert(in.end(), bytes, bytes + 48);
    uint8_t digest[32];
    ASSERT_EQ(pelko_digest_sha256(in.data(), static_cast<ptrdiff_t>(in.size()), digest), 0u);
    // S, eight hex digits and the terminator that snprintf writes make ten.
    char expected[10];
    std::snprintf(expected, sizeof expected, "S%02x%02x%02x%02x", digest[0], digest[1], digest[2],
                  digest[3]);
    EXPECT_EQ(referenceOf(t), expected);
    EXPECT_EQ(referenceOf(t), referenceOf(voiceTarget(0x40)));
    // Flips one bit at bytes 0, 7, 14 and so on up to 42, each time in a fresh copy, to show that
    // bytes across the whole target reach the digest.
    for (int byte = 0; byte < 48; byte += 7) {
        pelko_target other = t;
        reinterpret_cast<uint8_t*>(&other)[byte] ^= 1;
        EXPECT_NE(referenceOf(other), referenceOf(t)) << byte;
    }
    uint8_t out[9];
    EXPECT_EQ(pelko_voice_session_reference(nullptr, out), 1u);
    EXPECT_EQ(pelko_voice_session_reference(&t, nullptr), 1u);
}

// Agent, project and host match without regard to case, a project by the last part of its path
// even with a trailing slash, and a host by part of its name. Both Codex agents sit in a folder
// named api, so either word alone is ambiguous. A bound session refuses words that name another
// agent, and blank words mean the bound one.
TEST(VoiceReferencesTest, WordsResolveToOneAgentOrARefusal) {
    Candidates c({agent(0x10, "Claude", "/work/web/", "laptop"),
                  agent(0x20, "Codex", "/srv/api", "desktop"),
                  agent(0x30, "Codex", "/home/me/api", "server")});
    const std::string ref = c.agents[1].reference;
    std::string upper = ref;
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Puts a space or a hyphen between the characters in turn: S1a2b3c4d becomes "S 1-a 2-b 3-c
    // 4-d", which must still resolve.
    std::string spaced;
    for (size_t i = 0; i < ref.size(); ++i) {
        spaced += ref[i];
        if (i + 1 < ref.size())
            spaced += i % 2 == 0 ? " " : "-";
    }
    const pelko_target bound = c.agents[0].target;
    struct Row {
        std::string words;
        bool bound;
        pelko_status status;
        uint64_t index;
    } rows[] = {
        {" \t\n", true, 0, 0},
        {"", false, PELKO_VOICE_CLARIFY, 0},
        {"  " + upper + " ", false, 0, 1},
        {spaced, false, 0, 1},
        {ref.substr(0, 8), false, 0, 1},
        {ref.substr(0, 7), false, PELKO_WRONG_TARGET, 0},
        {"claude IN web ON laptop", false, 0, 0},
        {"Claude in web", false, 0, 0},
        {"web on laptop", false, 0, 0},
        {"api", false, PELKO_VOICE_AMBIGUOUS, 0},
        {"codex", false, PELKO_VOICE_AMBIGUOUS, 0},
        {"DESK", false, 0, 1},
        {"nobody", false, PELKO_WRONG_TARGET, 0},
        {"desktop", true, PELKO_WRONG_TARGET, 0},
        {"laptop", true, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("\"" + row.words + "\"");
        Block b(row.bound ? &bound : nullptr);
        ASSERT_EQ(b.status, PELKO_OK);
        // 99 is no position in the list of three, so finding it afterwards proves that a refusal
        // left the index alone.
        uint64_t index = 99;
        EXPECT_EQ(pelko_voice_candidate_resolve(b.block(), c.list.data(), c.list.size(),
                                                view(row.words), Block::kStart, &index),
                  row.status);
        EXPECT_EQ(index, row.status == PELKO_OK ? row.index : 99u);
    }
}

TEST(VoiceReferencesTest, BlankWordsWithABoundTargetNobodyHoldsAreUnavailable) {
    Candidates c({agent(0x10, "Claude", "/work/web", "laptop")});
    const pelko_target bound = voiceTarget(0x50);
    Block b(&bound);
    uint64_t index = 0;
    EXPECT_EQ(
        pelko_voice_candidate_resolve(b.block(), c.list.data(), 1, view(""), Block::kStart, &index),
        PELKO_WRONG_TARGET);
}

TEST(VoiceReferencesTest, ResolutionRefusesExpiredSessionsAndTooManyCandidates) {
    Block b;
    std::vector<Agent> many;
    // The cast wraps 256 to 0, so the last agent repeats the first one's target. The first 256
    // share name, project and host, which leaves the reference to tell them apart.
    for (int i = 0; i < 257; ++i)
        many.push_back(agent(static_cast<uint8_t>(i), "a", "p", "h"));
    Candidates c(many);
    uint64_t index = 0;
    const std::string words = c.agents[0].reference;
    EXPECT_EQ(pelko_voice_candidate_resolve(b.block(), c.list.data(), 257, view(words),
                                            Block::kStart, &index),
              PELKO_OVER_LIMIT);
    // The age limit is exclusive: 900000 past the start is expired, 899999 still resolves, and
    // that second call also shows that 256 candidates are accepted.
    EXPECT_EQ(pelko_voice_candidate_resolve(b.block(), c.list.data(), 256, view(words),
                                            Block::kStart + 900000, &index),
              PELKO_VOICE_EXPIRED);
    EXPECT_EQ(pelko_voice_candidate_resolve(b.block(), c.list.data(), 256, view(words),
                                            Block::kStart + 899999, &index),
              PELKO_OK);
    // The words match this candidate's reference, yet a null name with a length of 3 refuses the
    // call.
    pelko_voice_candidate broken = c.list[0];
    broken.name = {nullptr, 3};
    EXPECT_EQ(
        pelko_voice_candidate_resolve(b.block(), &broken, 1, view(words), Block::kStart, &index),
        1u);
    // Comes last because the block cannot resolve after the wipe. The same words, list and start
    // time are otherwise good, so the refusal comes from the wipe alone.
    pelko_voice_policy_wipe(b.block());
    EXPECT_EQ(pelko_voice_candidate_resolve(b.block(), c.list.data(), 1, view(words), Block::kStart,
                                            &index),
              3u);
}

} // namespace
