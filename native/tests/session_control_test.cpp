/*
 * Checks when pelko_session_control_verdict answers 1, answers 0 or refuses, given a provider, a
 * session state and an agent state. verdictOf folds a call into one int, so the tables can compare
 * refusals and verdicts alike. In the table a terminal gets 1 only when running with no agent
 * state, and the other four providers only when running with a finished, failed or interrupted
 * agent. The last test calls the entry directly to cover null pointers, a negative length and
 * outputs that overlap a word or wrap.
 */
#include <gtest/gtest.h>
#include <pelko/session_control.h>
#include <string>
#include <string_view>

namespace {

// Neither 0 nor 1, so a verdict that was not written cannot pass for a real one.
constexpr uint32_t kUnwritten = 0xAAAAAAAAu;
constexpr int kRefused = -1;

// The verdict for three words, or kRefused when the entry refuses them (then nothing is written).
int verdictOf(std::string_view provider, std::string_view state, std::string_view agent) {
    uint32_t verdict = kUnwritten;
    // The size travels with the pointer, so a zero byte inside a word reaches the entry instead of
    // ending the word.
    auto bytes = [](std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    pelko_status status =
        pelko_session_control_verdict(bytes(provider), static_cast<ptrdiff_t>(provider.size()),
                                      bytes(state), static_cast<ptrdiff_t>(state.size()),
                                      bytes(agent), static_cast<ptrdiff_t>(agent.size()), &verdict);
    if (status != PELKO_OK) {
        EXPECT_EQ(status, PELKO_BAD_ARGUMENT);
        EXPECT_EQ(verdict, kUnwritten) << "a refusal writes nothing";
        return kRefused;
    }
    // Checked before the cast, because 0xFFFFFFFF would otherwise come back as -1 and look like a
    // refusal.
    EXPECT_TRUE(verdict == 0 || verdict == 1);
    return static_cast<int>(verdict);
}

TEST(SessionControlVerdict, Table) {
    const char* agentProviders[] = {"acp", "codex", "claude", "opencode"};
    const char* otherStates[] = {"ended", "starting", "stopping"};
    const char* settled[] = {"finished", "failed", "interrupted"};
    const char* busy[] = {"working", "waiting", "stopping", "uncertain"};
    // The settled and busy words together, plus the empty word for no agent state.
    const char* allAgentStates[] = {"finished", "failed",   "interrupted", "working",
                                    "waiting",  "stopping", "uncertain",   ""};

    EXPECT_EQ(verdictOf("terminal", "running", ""), 1);
    for (const char* agent : allAgentStates) {
        // The empty word is left out because a running terminal without an agent state is the case
        // above that gives 1.
        if (*agent != '\0') {
            EXPECT_EQ(verdictOf("terminal", "running", agent), 0) << agent;
        }
        for (const char* state : otherStates)
            EXPECT_EQ(verdictOf("terminal", state, agent), 0) << state << " " << agent;
    }
    for (const char* provider : agentProviders) {
        for (const char* agent : settled)
            EXPECT_EQ(verdictOf(provider, "running", agent), 1) << provider << " " << agent;
        for (const char* agent : busy)
            EXPECT_EQ(verdictOf(provider, "running", agent), 0) << provider << " " << agent;
        EXPECT_EQ(verdictOf(provider, "running", ""), 0) << provider;
        for (const char* state : otherStates) {
            for (const char* agent : allAgentStates)
                EXPECT_EQ(verdictOf(provider, state, agent), 0) << provider << state << agent;
        }
        // An ended session gives 0 for all the agent words in the table, yet an unknown word is
        // still refused: the word is checked even where it could not change the verdict.
        for (const char* state : {"running", "ended"})
            EXPECT_EQ(verdictOf(provider, state, "sleeping"), kRefused) << provider << state;
    }
    // A terminal's agent state is never looked up, so an unknown word is "not now".
    EXPECT_EQ(verdictOf("terminal", "ended", "sleeping"), 0);
    EXPECT_EQ(verdictOf("terminal", "running", "working"), 0);
    // One unknown word is enough to refuse, even where a known provider or state in its place
    // would give 1.
    EXPECT_EQ(verdictOf("shell", "running", ""), kRefused);
    EXPECT_EQ(verdictOf("claude", "paused", "finished"), kRefused);
}

TEST(SessionControlVerdict, WordsAreExactBytes) {
    // A capital letter, a stray space or a suffix is enough to refuse a word. The last row needs
    // its explicit length of 4: built from the plain literal, the view would stop at the zero byte
    // and become acp, which with running and failed gives 1.
    const struct {
        std::string_view provider, state, agent;
    } refused[] = {
        {"claude", "Running", "finished"},
        {"claude", "running ", "finished"},
        {"Claude", "running", "finished"},
        {"claude", "running", "Finished"},
        {"claude", "running", "finished "},
        {"acp:reviewer", "running", "finished"},
        {"", "running", ""},
        {"terminal", "", ""},
        {"terminal ", "running", ""},
        {std::string_view("acp\0", 4), "running", "failed"},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(verdictOf(row.provider, row.state, row.agent), kRefused)
            << '"' << row.provider << "\" \"" << row.state << "\" \"" << row.agent << '"';
    }
}

TEST(SessionControlVerdict, Arguments) {
    const auto* acp = reinterpret_cast<const uint8_t*>("acp");
    const auto* running = reinterpret_cast<const uint8_t*>("running");
    const auto* failed = reinterpret_cast<const uint8_t*>("failed");
    uint32_t verdict = kUnwritten;
    EXPECT_EQ(pelko_session_control_verdict(acp, 3, running, 7, failed, 6, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_session_control_verdict(nullptr, 3, running, 7, failed, 6, &verdict),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_session_control_verdict(acp, 3, running, -1, failed, 6, &verdict),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_session_control_verdict(acp, 3, running, 7, nullptr, 6, &verdict),
              PELKO_BAD_ARGUMENT);
    // Three of the refused calls had a valid output pointer, and none of them wrote through it.
    EXPECT_EQ(verdict, kUnwritten);
    // No agent state may be given as a null pointer.
    EXPECT_EQ(pelko_session_control_verdict(acp, 3, running, 7, nullptr, 0, &verdict), PELKO_OK);
    EXPECT_EQ(verdict, 0u);

    // A verdict that lies over one of the words is refused and the word is left alone.
    alignas(4) uint8_t words[16] = {'r', 'u', 'n', 'n', 'i', 'n', 'g', 0, 'a', 'c', 'p'};
    // Bytes 4 to 7 cover the last three letters of "running".
    auto* over = reinterpret_cast<uint32_t*>(words + 4);
    EXPECT_EQ(pelko_session_control_verdict(words + 8, 3, words, 7, nullptr, 0, over),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(words[4], 'i');
    // Bytes 12 to 15 begin past the end of "acp". Sharing an array with the words is no reason to
    // refuse; only shared bytes are.
    auto* beside = reinterpret_cast<uint32_t*>(words + 12);
    EXPECT_EQ(pelko_session_control_verdict(words + 8, 3, words, 7, nullptr, 0, beside), PELKO_OK);
    EXPECT_EQ(*beside, 0u);
    // The last aligned four bytes of the address space: start plus 4 wraps to 0. The range has to
    // be rejected by its address alone, since the test owns no memory there.
    auto* wrapping = reinterpret_cast<uint32_t*>(UINTPTR_MAX - 3);
    EXPECT_EQ(pelko_session_control_verdict(acp, 3, running, 7, nullptr, 0, wrapping),
              PELKO_BAD_ARGUMENT);
}

} // namespace
