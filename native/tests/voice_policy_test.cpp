/*
 * Takes a voice policy block through the life of a proposal: propose, confirm, save, then
 * reconcile with a receipt, with cancel and recover as side exits. The block holds one proposal at
 * a time, and later steps name it by id and digest, so a step with the names of a replaced
 * proposal is refused. Each test builds its own block and reads state back through the current
 * proposal and the diagnostics. Draining removes diagnostics, so tests that count them depend on
 * when they last drained.
 */
#include "native/testing/voice_answers_builder.h"
#include "native/tests/voice_policy_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <pelko/digest.h>
#include <string>
#include <vector>

namespace {

using namespace pelko::test_support;
using Block = VoicePolicyBlock;

constexpr uint64_t kMax = UINT64_MAX;

TEST(VoicePolicyTest, CreationRefusesZeroIdsWrongFlagsAndDeadlinesThatDoNotFit) {
    const pelko_target bound = voiceTarget(0x40);
    // The target is bound in each row, which gives the zero incarnation row something to spoil.
    struct Row {
        const char* why;
        void (*change)(pelko_voice_policy_config&);
        // The deadline is now + 900000 and has to fit in 64 bits. From kMax - 900000 it is exactly
        // kMax; from kMax - 899999 it would wrap to 0.
        uint64_t now;
        pelko_status status;
    } rows[] = {
        {"zero session id", [](auto& c) { std::memset(c.session_id, 0, 16); }, 1, 1},
        {"zero principal", [](auto& c) { std::memset(c.principal, 0, 16); }, 1, 1},
        {"zero consent", [](auto& c) { std::memset(c.consent, 0, 32); }, 1, 1},
        {"has_target 2", [](auto& c) { c.has_target = 2; }, 1, 1},
        {"zero incarnation", [](auto& c) { std::memset(c.target.incarnation, 0, 16); }, 1, 1},
        {"deadline past the clock", [](auto&) {}, kMax - 899999, PELKO_VOICE_EXPIRED},
        {"last instant that fits", [](auto&) {}, kMax - 900000, PELKO_OK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Block b;
        auto config = Block::makeConfig(&bound, row.now);
        row.change(config);
        // The constructor has already initialised this block, so it is zeroed to let the changed
        // config start from the same bytes.
        std::memset(b.block(), 0, PELKO_VOICE_POLICY_SIZE);
        EXPECT_EQ(pelko_voice_policy_init(b.block(), PELKO_VOICE_POLICY_SIZE, &config), row.status);
    }
    Block b;
    auto config = Block::makeConfig(nullptr, 1);
    // Size and alignment are tried one at a time: first one byte too few, then the full size at an
    // address 4 past a multiple of 8.
    EXPECT_EQ(pelko_voice_policy_init(b.block(), PELKO_VOICE_POLICY_SIZE - 1, &config), 1u);
    EXPECT_EQ(pelko_voice_policy_init(static_cast<uint8_t*>(b.block()) + 4, PELKO_VOICE_POLICY_SIZE,
                                      &config),
              1u);
    EXPECT_EQ(pelko_voice_policy_init(b.block(), PELKO_VOICE_POLICY_SIZE, nullptr), 1u);
    // Callers supply the memory, so a change in the layout that alters its size has to be noticed
    // here.
    EXPECT_EQ(pelko_voice_policy_size(), 155072u);
}

TEST(VoicePolicyTest, ForeignOrMovedBlocksAreRefusedWithThree) {
    Block b;
    ASSERT_EQ(b.status, PELKO_OK);
    const auto r = b.request(PELKO_VOICE_TOOL_SEND);
    std::vector<uint8_t> moved(PELKO_VOICE_POLICY_SIZE + 8);
    // Rounds up to the next multiple of 8: an address that leaves 5 gets 3 more, and the outer
    // remainder turns 8 into 0 for one already aligned. The 8 spare bytes make room for this, and
    // the copy cannot be refused for its alignment.
    uint8_t* copy = moved.data() + (8 - reinterpret_cast<uintptr_t>(moved.data()) % 8) % 8;
    // The copy is equal byte for byte, so its refusal shows that a block is tied to the address it
    // was initialised at.
    std::memcpy(copy, b.block(), PELKO_VOICE_POLICY_SIZE);
    pelko_voice_proposal out{};
    const std::string& args = Block::kSend;
    const auto* text = reinterpret_cast<const uint8_t*>(args.data());
    EXPECT_EQ(pelko_voice_policy_propose(copy, &r, text, args.size(), Block::kStart, &out), 3u);
    // The first byte is kept so the block can be restored. One flipped bit is enough for 3, and
    // the propose after the restore shows that the refused calls did no damage.
    uint8_t magic = static_cast<uint8_t*>(b.block())[0];
    static_cast<uint8_t*>(b.block())[0] ^= 1;
    EXPECT_EQ(b.propose(r, args), 3u);
    EXPECT_EQ(pelko_voice_policy_current(b.block(), &out), 3u);
    pelko_voice_diagnostic d{};
    uint32_t read = 0;
    EXPECT_EQ(pelko_voice_policy_read_diagnostic(b.block(), &d, &read), 3u);
    static_cast<uint8_t*>(b.block())[0] = magic;
    EXPECT_EQ(b.propose(r, args), PELKO_OK);
    // A null block gives 1, not the 3 of a block that is there but not recognised.
    EXPECT_EQ(pelko_voice_policy_propose(nullptr, &r, text, args.size(), 1, &out), 1u);
    // Neither refusal of a foreign block left a diagnostic in the real one.
    EXPECT_EQ(b.drain().size(), 1u);
}

TEST(VoicePolicyTest, ProposeChecksComeInTheirOrder) {
    const pelko_target bound = voiceTarget(0x40);
    const std::string tooLong(16385, ' ');
    // Rows that break two rules fix the order of the checks. A reading tool in time gives 1, but
    // after the session's end it gives PELKO_VOICE_EXPIRED, so the deadline is looked at first.
    struct Row {
        const char* why;
        bool bound;
        uint32_t tool;
        std::string arguments;
        uint8_t id;
        pelko_target target;
        Bytes32 context;
        // The deadline is exclusive: at kStart + 900000 the session is already over.
        uint64_t now;
        pelko_status status;
    } rows[] = {
        {"tool code 8", false, 8, Block::kSend, 1, bound, filled32(1), Block::kStart, 1},
        {"answer that does not read", false, PELKO_VOICE_TOOL_ANSWER, R"({"agent":""})", 1, bound,
         filled32(1), Block::kStart, 1},
        {"session over", false, PELKO_VOICE_TOOL_SEND, Block::kSend, 1, bound, filled32(1),
         Block::kStart + 900000, PELKO_VOICE_EXPIRED},
        {"expired before the reading tool", false, PELKO_VOICE_TOOL_HISTORY, "{}", 1, bound,
         filled32(1), Block::kStart + 900000, PELKO_VOICE_EXPIRED},
        {"reading tool", false, PELKO_VOICE_TOOL_READ_AGENT, R"({"agent":"S1"})", 1, bound,
         filled32(1), Block::kStart, 1},
        {"cancel without a task", false, PELKO_VOICE_TOOL_CANCEL, R"({"task":null})", 1, bound,
         filled32(1), Block::kStart, 1},
        {"zero id", false, PELKO_VOICE_TOOL_SEND, Block::kSend, 0, bound, filled32(1),
         Block::kStart, 1},
        {"start while bound", true, PELKO_VOICE_TOOL_START, R"({"project":"p","prompt":""})", 1,
         bound, filled32(1), Block::kStart, PELKO_WRONG_TARGET},
        {"other target while bound", true, PELKO_VOICE_TOOL_SEND, Block::kSend, 1,
         voiceTarget(0x70), filled32(1), Block::kStart, PELKO_WRONG_TARGET},
        {"empty arguments", false, PELKO_VOICE_TOOL_SEND, "", 1, bound, filled32(1), Block::kStart,
         1},
        {"16,385 bytes", false, PELKO_VOICE_TOOL_SEND, tooLong, 1, bound, filled32(1),
         Block::kStart, 1},
        {"answer without context", false, PELKO_VOICE_TOOL_ANSWER, Block::kAnswer, 1, bound,
         filled32(0), Block::kStart, PELKO_VOICE_CHANGED_CONTEXT},
        {"send without context", false, PELKO_VOICE_TOOL_SEND, Block::kSend, 1, bound, filled32(0),
         Block::kStart, PELKO_OK},
        {"stop on the bound target", true, PELKO_VOICE_TOOL_STOP, R"({"agent":"S1"})", 1, bound,
         filled32(1), Block::kStart, PELKO_OK},
        {"cancel of a queued task", false, PELKO_VOICE_TOOL_CANCEL, R"({"task":"Q0000abcd"})", 1,
         bound, filled32(1), Block::kStart, PELKO_OK},
        {"always allow here", false, PELKO_VOICE_TOOL_ANSWER,
         R"({"agent":"","decision":"always_allow_here"})", 1, bound, filled32(1), Block::kStart,
         PELKO_OK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Block b(row.bound ? &bound : nullptr);
        ASSERT_EQ(b.status, PELKO_OK);
        EXPECT_EQ(
            b.propose(b.request(row.tool, row.id, row.target, row.context), row.arguments, row.now),
            row.status);
        // Refused calls leave a diagnostic too, exactly one per propose, with operation 1 and the
        // status the caller got.
        const auto diagnostics = b.drain();
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].operation, 1u);
        EXPECT_EQ(diagnostics[0].status, static_cast<int32_t>(row.status));
    }
}

TEST(VoicePolicyTest, AnswersAtTheToolListsLimitsFitTheWorkingArea) {
    using pelko::test_support::VoiceLabels;
    // Both label forms are tried with 32 and 32, because escaped text takes a different amount of
    // room.
    for (const VoiceLabels form : {VoiceLabels::plain, VoiceLabels::escaped}) {
        const auto call = voiceAnswersCall(32, 32, form);
        // Makes sure that the length limit is not what decides the result; only the working area
        // is then being tested.
        ASSERT_LE(call.arguments.size(), PELKO_VOICE_ARGUMENTS_MAX);
        Block b;
        EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_ANSWER), call.arguments), PELKO_OK);
    }
    // Many small answers, more than the 32 the list allows, are an invalid call however many
    // value nodes they take, not a working area that ran out.
    std::string answers = R"({"agent":"","answers":[)";
    // Each answer adds 67 bytes to the 23 at the start, so the loop ends at 239 answers. The
    // finished text has 16,037 bytes and stays below the 16,385 refused elsewhere.
    while (answers.size() < 16000)
        answers += R"({"question":"q","text":"t","selections":["a","b","c","d","e","f"]},)";
    // The last character is the comma after the final answer. Turning it into the bracket keeps
    // the JSON well formed, so the refusal is not about syntax.
    answers.back() = ']';
    answers += "}";
    Block b;
    EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_ANSWER), answers), PELKO_BAD_ARGUMENT);
    // And so is an answer call with a large member it does not know.
    std::string unknown = R"({"agent":"","decision":"approve","x":[)";
    // Two bytes per element make 7,981 zeros after the 38 bytes of the opening.
    while (unknown.size() < 16000)
        unknown += "0,";
    unknown.back() = ']';
    unknown += "}";
    EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_ANSWER), unknown), PELKO_BAD_ARGUMENT);
}

TEST(VoicePolicyTest, CounterAtItsMaximumIsALimit) {
    Block b;
    // The counter follows the header, principal, generation and deadline: 48 bytes in.
    uint64_t full = kMax;
    std::memcpy(static_cast<uint8_t*>(b.block()) + 48, &full, 8);
    // No sequence is left after the maximum. The call must refuse and not wrap, because the
    // sequence is part of the digest.
    EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_SEND), Block::kSend), PELKO_OVER_LIMIT);
}

TEST(VoicePolicyTest, ExpiryIsFiveMinutesCappedAtTheSessionDeadline) {
    Block b;
    EXPECT_EQ(b.proposeSend(1, Block::kStart).expires_ms, Block::kStart + 300000);
    // 780000 + 300000 = 1080000 would pass the session's end, so the proposal expires at 900000,
    // only 120000 ms after it was made.
    EXPECT_EQ(b.proposeSend(2, Block::kStart + 780000).expires_ms, Block::kStart + 900000);
    // This is the second proposal; it took the place of the first, which had not been confirmed.
    const auto p = b.current();
    EXPECT_EQ(p.stage, PELKO_VOICE_STAGE_PROPOSED);
    EXPECT_EQ(p.state, 0u);
    EXPECT_EQ(p.written, 0u);
    EXPECT_EQ(p.total, 10u);
}

TEST(VoicePolicyTest, ReplacementWaitsForTheEarlierCommandsFate) {
    Block b;
    auto first = b.proposeSend(1);
    uint32_t action = 9;
    // Confirming asks the caller to save first. Only the saved step answers with the action to
    // dispatch.
    ASSERT_EQ(b.confirm(first, Block::kSend, Block::kStart, &action), PELKO_OK);
    EXPECT_EQ(action, PELKO_VOICE_ACTION_PERSIST);
    // awaitingSave: the command may be about to be saved.
    EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_SEND, 2), Block::kSend), PELKO_VOICE_UNRESOLVED);
    ASSERT_EQ(pelko_voice_policy_saved(b.block(), first.id, first.digest, &action), PELKO_OK);
    // attempted with an uncertain command, then pending (kept uncertain): still unknown.
    EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_SEND, 2), Block::kSend), PELKO_VOICE_UNRESOLVED);
    // State 1 with 4 of the 10 written is a receipt for a command still under way, so a
    // replacement has to keep waiting.
    ASSERT_EQ(pelko_voice_policy_reconcile(b.block(), first.id, first.digest, 1, 4), PELKO_OK);
    EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_SEND, 2), Block::kSend), PELKO_VOICE_UNRESOLVED);
    // State 4 with 7 of 10 settles what became of the command, and the same request that was
    // refused three times now goes through.
    ASSERT_EQ(pelko_voice_policy_reconcile(b.block(), first.id, first.digest, 4, 7), PELKO_OK);
    EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_SEND, 2), Block::kSend), PELKO_OK);
    // proposed and cancelled are replaced at once.
    auto second = b.current();
    uint32_t withdrawn = 9;
    // Nothing had been confirmed, so the cancel really withdraws the proposal and reports 1.
    ASSERT_EQ(pelko_voice_policy_cancel(b.block(), second.id, second.digest, &withdrawn), PELKO_OK);
    EXPECT_EQ(withdrawn, 1u);
    EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_SEND, 3), Block::kSend), PELKO_OK);
    // Proposal 3 is still merely proposed here and gives way to 4 without a cancel.
    EXPECT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_SEND, 4), Block::kSend), PELKO_OK);
    EXPECT_EQ(b.current().id[0], 4);
}

// The digest as the layout defines it, built here from its parts.
Bytes32 layoutDigest(const pelko_voice_policy_config& c, const pelko_voice_proposal_request& r,
                     const std::string& arguments, uint64_t sequence, uint64_t expires) {
    std::vector<uint8_t> in;
    // Appends bytes as they lie in memory, which suits the byte arrays; numbers go through be, so
    // the digest does not depend on the machine's byte order.
    auto put = [&in](const void* p, size_t n) {
        in.insert(in.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    // Most significant byte first, cut to the given width: 0x0102 in 4 bytes becomes 00 00 01 02.
    auto be = [&in](uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            in.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // 23 is the length of the label without its terminator.
    put("pelko.voice.proposal.v1", 23);
    put(c.session_id, 16);
    put(c.principal, 16);
    put(r.id, 16);
    // Host, session and incarnation in one piece, 3 times 16 bytes.
    put(&r.target, 48);
    // The arguments go in as their own hash. They are the only part of variable length, so this
    // keeps each field at a fixed offset.
    Bytes32 argumentsDigest{};
    pelko_digest_sha256(reinterpret_cast<const uint8_t*>(arguments.data()),
                        static_cast<ptrdiff_t>(arguments.size()), argumentsDigest.data());
    put(argumentsDigest.data(), 32);
    put(r.context, 32);
    be(c.generation, 8);
    be(sequence, 8);
    be(expires, 8);
    be(r.total, 8);
    be(r.tool, 4);
    // Label, then three ids, the target, two 32-byte values, and four 8-byte numbers with the
    // 4-byte tool: 219 bytes in all. A field added or dropped above shows up here before the
    // digests differ.
    EXPECT_EQ(in.size(), 23u + 48 + 48 + 64 + 36);
    Bytes32 out{};
    pelko_digest_sha256(in.data(), static_cast<ptrdiff_t>(in.size()), out.data());
    return out;
}

TEST(VoicePolicyTest, TheDigestIsTheLabelledHashOfTheLayoutAndMovesWithEveryInput) {
    Block b;
    const auto r = b.request(PELKO_VOICE_TOOL_SEND, 5, voiceTarget(0x40), filled32(0x66), 12);
    pelko_voice_proposal p{};
    ASSERT_EQ(b.propose(r, Block::kSend, Block::kStart, &p), PELKO_OK);
    // The sequence is 1 for the first proposal of a block, and the expiry is the full five
    // minutes.
    const Bytes32 expected = layoutDigest(b.config, r, Block::kSend, 1, Block::kStart + 300000);
    EXPECT_EQ(std::memcmp(p.digest, expected.data(), 32), 0);

    const Bytes32 base = expected;
    struct Change {
        const char* what;
        void (*apply)(pelko_voice_proposal_request&, pelko_voice_policy_config&, std::string&);
    } changes[] = {
        {"total", [](auto& r, auto&, auto&) { r.total += 1; }},
        {"generation", [](auto&, auto& c, auto&) { c.generation += 1; }},
        {"context byte", [](auto& r, auto&, auto&) { r.context[31] ^= 1; }},
        {"id", [](auto& r, auto&, auto&) { r.id[0] ^= 1; }},
        {"incarnation", [](auto& r, auto&, auto&) { r.target.incarnation[15] ^= 1; }},
        {"argument byte", [](auto&, auto&, auto& a) { a[a.size() - 3] ^= 1; }},
        {"tool", [](auto& r, auto&, auto&) { r.tool = PELKO_VOICE_TOOL_STOP; }},
        {"principal", [](auto&, auto& c, auto&) { c.principal[0] ^= 1; }},
        {"session", [](auto&, auto& c, auto&) { c.session_id[0] ^= 1; }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // Request and config start again from the base values, so a digest reflects the change of
        // its own row and no earlier one.
        auto request = r;
        auto config = Block::makeConfig(nullptr, Block::kStart);
        // Used for the tool row alone: the arguments have to read as a stop call, or propose would
        // refuse them. That row therefore changes the arguments together with the tool.
        std::string arguments = R"({"agent":"S1","how":"stop"})";
        const std::string sendArguments = Block::kSend;
        if (std::string(change.what) != "tool")
            arguments = sendArguments;
        // The argument row flips the last letter of the text, s to r, which leaves the JSON valid.
        change.apply(request, config, arguments);
        Block other;
        // The constructor used the default config, so the block is initialised again with the one
        // this row changed. other.config keeps the default, which is why the expected digest below
        // takes config.
        ASSERT_EQ(pelko_voice_policy_init(other.block(), PELKO_VOICE_POLICY_SIZE, &config),
                  PELKO_OK);
        pelko_voice_proposal q{};
        ASSERT_EQ(other.propose(request, arguments, Block::kStart, &q), PELKO_OK);
        EXPECT_NE(std::memcmp(q.digest, base.data(), 32), 0);
        // Differing from the base is not enough; the digest must also equal the layout's result
        // for the changed inputs. The sequence is 1 again because init restarts the count.
        const Bytes32 own = layoutDigest(config, request, arguments, 1, Block::kStart + 300000);
        EXPECT_EQ(std::memcmp(q.digest, own.data(), 32), 0);
    }
}

TEST(VoicePolicyTest, StepsMoveTheHeldProposalAsTheStageTableSays) {
    // Each row starts from a fresh block brought to a stage, runs one step and checks its
    // status, result and the stage after it.
    // Steps by the operation code their diagnostic carries.
    enum Step { confirm = 2, saved = 3, saveFailed = 4, recover = 5, reconcile = 6, cancel = 7 };
    // Apart from none, each value is one above the stage number in the rows: proposed is 1 here
    // and stage 0 there. The setup below compares these values, so their order matters.
    enum From { none, proposed, awaitingSave, attempted, cancelled };
    struct Row {
        From from;
        Step step;
        // With nothing held, confirm gives 3, while the steps that name a proposal by id and
        // digest give PELKO_VOICE_STALE.
        pelko_status status;
        uint32_t result; // action, or withdrawn for cancel; 99 when none
        int stage;       // -1 when nothing is held
    } rows[] = {
        {none, confirm, 3, 99, -1},
        {none, saved, PELKO_VOICE_STALE, 99, -1},
        {none, saveFailed, PELKO_VOICE_STALE, 99, -1},
        {none, recover, PELKO_VOICE_STALE, 99, -1},
        {none, cancel, PELKO_VOICE_STALE, 99, -1},
        {none, reconcile, PELKO_VOICE_STALE, 99, -1},
        {proposed, confirm, 0, PELKO_VOICE_ACTION_PERSIST, 1},
        {proposed, cancel, 0, 1, 3},
        {proposed, recover, 0, 99, 3},
        {proposed, saved, 3, 99, 0},
        {proposed, saveFailed, 3, 99, 0},
        {proposed, reconcile, 3, 99, 0},
        {awaitingSave, saved, 0, PELKO_VOICE_ACTION_DISPATCH, 2},
        {awaitingSave, saveFailed, 0, 99, 2},
        {awaitingSave, recover, 0, 99, 2},
        {awaitingSave, confirm, 0, PELKO_VOICE_ACTION_RECEIPT_ONLY, 1},
        {awaitingSave, cancel, 0, 0, 1},
        {awaitingSave, reconcile, 3, 99, 1},
        {attempted, confirm, 0, PELKO_VOICE_ACTION_RECEIPT_ONLY, 2},
        {attempted, saved, 0, PELKO_VOICE_ACTION_RECEIPT_ONLY, 2},
        {attempted, recover, 0, 99, 2},
        {attempted, saveFailed, 3, 99, 2},
        {attempted, cancel, 0, 0, 2},
        {attempted, reconcile, 0, 99, 2},
        {cancelled, recover, 0, 99, 3},
        {cancelled, confirm, PELKO_VOICE_STALE, 99, 3},
        {cancelled, saved, 3, 99, 3},
        {cancelled, cancel, 0, 0, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " step " + std::to_string(row.step));
        Block b;
        pelko_voice_proposal p{};
        uint32_t result = 99;
        if (row.from != none) {
            p = b.proposeSend();
            // The stage is reached through the real calls: awaitingSave needs a confirm, and
            // attempted a confirm and a save. A cancelled proposal has to skip the confirm, since
            // a cancel after it withdraws nothing and leaves the stage as it was.
            if (row.from >= awaitingSave && row.from != cancelled) {
                ASSERT_EQ(b.confirm(p, Block::kSend), PELKO_OK);
            }
            if (row.from == attempted) {
                ASSERT_EQ(pelko_voice_policy_saved(b.block(), p.id, p.digest, &result), PELKO_OK);
            }
            if (row.from == cancelled) {
                ASSERT_EQ(pelko_voice_policy_cancel(b.block(), p.id, p.digest, &result), PELKO_OK);
            }
            // Throws away the diagnostics of the setup, so the single one counted at the end
            // belongs to the step.
            b.drain();
            // The setup calls may have written to result. Steps without an output must still show
            // 99 afterwards.
            result = 99;
        } else {
            // Nothing was proposed, so the names are made up; they are nonzero so that they could
            // belong to some proposal.
            std::memset(p.digest, 1, 32);
            std::memset(p.id, 1, 16);
        }
        pelko_status status = 99;
        switch (row.step) {
        case confirm:
            status = b.confirm(p, Block::kSend, Block::kStart, &result);
            break;
        case saved:
            status = pelko_voice_policy_saved(b.block(), p.id, p.digest, &result);
            break;
        case saveFailed:
            status = pelko_voice_policy_save_failed(b.block(), p.id, p.digest);
            break;
        case recover:
            status = pelko_voice_policy_recover(b.block(), p.id, p.digest);
            break;
        case cancel:
            status = pelko_voice_policy_cancel(b.block(), p.id, p.digest, &result);
            break;
        case reconcile:
            // State 5 with 0 written is what an attempted proposal already holds, so the accepted
            // case changes nothing and stays at stage 2.
            status = pelko_voice_policy_reconcile(b.block(), p.id, p.digest, 5, 0);
            break;
        }
        EXPECT_EQ(status, row.status);
        // The output is compared only after a success; what a refused step leaves in it is not
        // tested.
        if (status == PELKO_OK) {
            EXPECT_EQ(result, row.result);
        }
        pelko_voice_proposal now{};
        const pelko_status held = pelko_voice_policy_current(b.block(), &now);
        if (row.stage < 0) {
            // An empty block has no current proposal and answers 3, so there is no stage to
            // compare.
            EXPECT_EQ(held, 3u);
        } else {
            ASSERT_EQ(held, PELKO_OK);
            EXPECT_EQ(now.stage, static_cast<uint32_t>(row.stage));
        }
        // One diagnostic per step, refused or not, naming the proposal held after it.
        const auto diagnostics = b.drain();
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].operation, static_cast<uint32_t>(row.step));
        EXPECT_EQ(diagnostics[0].status, static_cast<int32_t>(row.status));
        EXPECT_EQ(diagnostics[0].proposal_stage,
                  row.stage < 0 ? PELKO_VOICE_DIAGNOSTIC_NONE : static_cast<uint32_t>(row.stage));
    }
}

TEST(VoicePolicyTest, ConfirmationRefusesAnythingButTheProposalReadOut) {
    Block b;
    const auto first = b.proposeSend(1);
    const auto second = b.proposeSend(2);
    // The replaced proposal's digest no longer matches: permission; naming it is stale.
    EXPECT_EQ(b.confirm(first, Block::kSend), PELKO_VOICE_PERMISSION);
    uint32_t action = 9;
    EXPECT_EQ(pelko_voice_policy_saved(b.block(), first.id, first.digest, &action),
              PELKO_VOICE_STALE);
    EXPECT_EQ(pelko_voice_policy_cancel(b.block(), first.id, first.digest, &action),
              PELKO_VOICE_STALE);

    std::string changed = Block::kSend;
    // Changes one letter of the text, t to u. The arguments still read as a send call but no
    // longer match the digest that was proposed.
    changed[changed.size() - 4] ^= 1;
    EXPECT_EQ(b.confirm(second, changed), PELKO_WRONG_TARGET);
    // Target and context are filled in from the proposal and one bit is flipped, so the
    // incarnation alone makes the difference. The refusals in this test leave the proposal as it
    // was, which lets the same one be confirmed further down.
    pelko_voice_confirmation_scope scope{};
    scope.target = second.target;
    scope.target.incarnation[0] ^= 1;
    std::memcpy(scope.context, second.context, 32);
    EXPECT_EQ(b.confirm(second, Block::kSend, Block::kStart, nullptr, nullptr, &scope),
              PELKO_WRONG_TARGET);
    // Each variant starts from a matching confirmation, so only one field is wrong at a time.
    auto other = b.confirmation(second);
    other.consent[5] ^= 1;
    EXPECT_EQ(b.confirm(second, Block::kSend, Block::kStart, nullptr, &other),
              PELKO_VOICE_PERMISSION);
    other = b.confirmation(second);
    other.generation += 1;
    EXPECT_EQ(b.confirm(second, Block::kSend, Block::kStart, nullptr, &other),
              PELKO_VOICE_PERMISSION);
    other = b.confirmation(second);
    // An unknown version is a malformed call and gives 1, but version 0 is treated as a lack of
    // permission.
    other.version = 2;
    EXPECT_EQ(b.confirm(second, Block::kSend, Block::kStart, nullptr, &other), 1u);
    other.version = 0;
    EXPECT_EQ(b.confirm(second, Block::kSend, Block::kStart, nullptr, &other),
              PELKO_VOICE_PERMISSION);
    // A send does not compare its context; the expiry is exclusive.
    EXPECT_EQ(b.confirm(second, Block::kSend, second.expires_ms), PELKO_VOICE_EXPIRED);
    // One millisecond before the expiry is the last moment that is accepted.
    ASSERT_EQ(b.confirm(second, Block::kSend, second.expires_ms - 1, &action), PELKO_OK);
    EXPECT_EQ(action, PELKO_VOICE_ACTION_PERSIST);
    // The command counts as uncertain from the confirmation on, before anything was saved or sent.
    EXPECT_EQ(b.current().state, 5u);
    // Twice: the receipt decides now.
    EXPECT_EQ(b.confirm(second, Block::kSend, Block::kStart, &action), PELKO_OK);
    EXPECT_EQ(action, PELKO_VOICE_ACTION_RECEIPT_ONLY);
    EXPECT_EQ(b.current().stage, PELKO_VOICE_STAGE_AWAITING_SAVE);
    // Repeating the confirmation worked a moment ago, but at the session's end it is refused as
    // well.
    EXPECT_EQ(b.confirm(second, Block::kSend, Block::kStart + 900000), PELKO_VOICE_EXPIRED);
}

TEST(VoicePolicyTest, AnswersConfirmOnlyTheirOwnContextAndNeverAlwaysAllowWithoutSpeech) {
    Block b;
    pelko_voice_proposal p{};
    ASSERT_EQ(b.propose(b.request(PELKO_VOICE_TOOL_ANSWER), Block::kAnswer, Block::kStart, &p),
              PELKO_OK);
    // The scope keeps the right target, so the flipped context bit is the only difference. Unlike
    // a send, an answer is refused for it.
    pelko_voice_confirmation_scope scope{};
    scope.target = p.target;
    std::memcpy(scope.context, p.context, 32);
    scope.context[0] ^= 1;
    EXPECT_EQ(b.confirm(p, Block::kAnswer, Block::kStart, nullptr, nullptr, &scope),
              PELKO_VOICE_CHANGED_CONTEXT);
    // The refusal did not use up the proposal; with its own context it can still be confirmed.
    EXPECT_EQ(b.confirm(p, Block::kAnswer), PELKO_OK);

    const std::string always = R"({"agent":"","decision":"always_allow_here"})";
    Block c;
    ASSERT_EQ(c.propose(c.request(PELKO_VOICE_TOOL_ANSWER), always, Block::kStart, &p), PELKO_OK);
    // Such an answer may be proposed, but this confirmation does not carry enough to approve it.
    // The proposal stays at its stage and is not dropped.
    EXPECT_EQ(c.confirm(p, always), PELKO_VOICE_PERMISSION);
    EXPECT_EQ(c.current().stage, PELKO_VOICE_STAGE_PROPOSED);
}

TEST(VoicePolicyTest, ReconcileFollowsTheReceiptAndRefusesContradictions) {
    Block b;
    const auto p = b.proposeSend();
    uint32_t action = 9;
    ASSERT_EQ(b.confirm(p, Block::kSend), PELKO_OK);
    ASSERT_EQ(pelko_voice_policy_saved(b.block(), p.id, p.digest, &action), PELKO_OK);
    // The rows share one proposal, so their order matters. Accepting 4 written raises the floor,
    // which turns the 3 after it into a contradiction, and once state 2 with all 10 is held, state
    // 4 with 7 is refused.
    struct Row {
        uint32_t state;
        uint64_t written;
        pelko_status status;
        // What is held after the row; for a refused receipt these are the values from before it.
        uint32_t heldState;
        uint64_t heldWritten;
    } rows[] = {
        {6, 4, 1, 5, 0},  // no such state
        {0, 0, 3, 5, 0},  // never back to a draft
        {2, 9, 3, 5, 0},  // dispatched needs all 10
        {3, 2, 3, 5, 0},  // failed writes nothing
        {1, 11, 3, 5, 0}, // beyond the total
        {1, 4, 0, 5, 4},  // pending is kept uncertain
        {5, 3, 3, 5, 4},  // never fewer bytes than known
        {2, 10, 0, 2, 10}, {4, 7, 3, 2, 10},
        {2, 10, 0, 2, 10}, // the same receipt again changes nothing
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.state) + "/" + std::to_string(row.written));
        EXPECT_EQ(pelko_voice_policy_reconcile(b.block(), p.id, p.digest, row.state, row.written),
                  row.status);
        const auto held = b.current();
        EXPECT_EQ(held.state, row.heldState);
        EXPECT_EQ(held.written, row.heldWritten);
    }
}

TEST(VoicePolicyTest, WipeZeroesTheWholeBlock) {
    Block b;
    // Puts a proposal and a diagnostic into the block, so there is more than the header to erase.
    b.proposeSend();
    pelko_voice_policy_wipe(b.block());
    const auto* bytes = static_cast<const uint8_t*>(b.block());
    // Counts the zero bytes, which must be as many as the block has.
    EXPECT_EQ(std::count(bytes, bytes + PELKO_VOICE_POLICY_SIZE, 0),
              static_cast<long>(PELKO_VOICE_POLICY_SIZE));
    // A null block has to be accepted without a crash; there is no status to check.
    pelko_voice_policy_wipe(nullptr);
}

TEST(VoicePolicyTest, ReadDiagnosticRefusesOutputsInsideTheBlock) {
    Block b;
    b.proposeSend();
    // Points 256 bytes before the block's end. Writing the result there would overwrite the
    // block's own data, so the call has to refuse the address.
    auto* inside = reinterpret_cast<pelko_voice_diagnostic*>(static_cast<uint8_t*>(b.block()) +
                                                             PELKO_VOICE_POLICY_SIZE - 256);
    uint32_t read = 0;
    EXPECT_EQ(pelko_voice_policy_read_diagnostic(b.block(), inside, &read), 1u);
    EXPECT_EQ(pelko_voice_policy_read_diagnostic(b.block(), nullptr, &read), 1u);
    const auto d = b.drain();
    // Neither refused read took the entry away or added one of its own.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].proposal_id[0], 1);
    EXPECT_EQ(d[0].tool, PELKO_VOICE_TOOL_SEND);
    EXPECT_EQ(d[0].observation, PELKO_VOICE_DIAGNOSTIC_NONE);
}

} // namespace
