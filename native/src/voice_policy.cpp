// The voice policy: proposals of acting tool calls, bound by a digest to what was proposed, and
// the steps that carry a confirmed one through saving, sending and its receipt at most once.
#include "voice_policy_internal.h"

#include <cstddef>
#include <pelko/digest.h>
#include <pelko/voice_records.h>
#include <sodium.h>

// The records kept for the voice layer: their fields in order, byte views of 16 bytes, no
// padding.
static_assert(sizeof(pelko_voice_answer_candidate) == 72 &&
              offsetof(pelko_voice_answer_candidate, agent) == 0 &&
              offsetof(pelko_voice_answer_candidate, project) == 16 &&
              offsetof(pelko_voice_answer_candidate, computer) == 32 &&
              offsetof(pelko_voice_answer_candidate, reference) == 48 &&
              offsetof(pelko_voice_answer_candidate, need) == 64 &&
              offsetof(pelko_voice_answer_candidate, reserved) == 68);
static_assert(sizeof(pelko_voice_addressee) == 64 &&
              offsetof(pelko_voice_addressee, project) == 0 &&
              offsetof(pelko_voice_addressee, host) == 16 &&
              offsetof(pelko_voice_addressee, name) == 32 &&
              offsetof(pelko_voice_addressee, state) == 48);
static_assert(sizeof(pelko_voice_computer) == 48 && offsetof(pelko_voice_computer, host) == 0 &&
              offsetof(pelko_voice_computer, reference) == 16 &&
              offsetof(pelko_voice_computer, name) == 32);
static_assert(sizeof(pelko_voice_catalog_item) == 12 &&
              offsetof(pelko_voice_catalog_item, computer) == 0 &&
              offsetof(pelko_voice_catalog_item, waiting) == 4 &&
              offsetof(pelko_voice_catalog_item, bytes) == 8);
static_assert(sizeof(pelko_voice_waiting_task) == 24 &&
              offsetof(pelko_voice_waiting_task, text) == 0 &&
              offsetof(pelko_voice_waiting_task, truncated) == 16 &&
              offsetof(pelko_voice_waiting_task, reserved) == 20);
static_assert(sizeof(pelko_voice_update_range) == 8 &&
              offsetof(pelko_voice_update_range, offset) == 0 &&
              offsetof(pelko_voice_update_range, length) == 4);
static_assert(sizeof(pelko_voice_installation) == 8 &&
              offsetof(pelko_voice_installation, readiness) == 0 &&
              offsetof(pelko_voice_installation, defaults) == 4);
static_assert(sizeof(pelko_voice_path) == 16 && offsetof(pelko_voice_path, kind) == 0 &&
              offsetof(pelko_voice_path, expensive) == 4 &&
              offsetof(pelko_voice_path, constrained) == 8 &&
              offsetof(pelko_voice_path, reserved) == 12);
// The nested path takes bytes 0 to 15 and two four-byte fields follow, so at_ms begins at 24, a
// multiple of eight, and ends the record at 32 without padding.
static_assert(sizeof(pelko_voice_audio_record) == 32 &&
              offsetof(pelko_voice_audio_record, path) == 0 &&
              offsetof(pelko_voice_audio_record, degraded) == 16 &&
              offsetof(pelko_voice_audio_record, reserved) == 20 &&
              offsetof(pelko_voice_audio_record, at_ms) == 24);

namespace pelko::native {
namespace {

// The label opens the digest input, which keeps these digests apart from hashes of other data.
// Changing it changes every proposal digest.
constexpr char kProposalLabel[] = "pelko.voice.proposal.v1";
// The digest code writes the length 23 as a literal, without the terminating zero; this assertion
// stops the build if the label no longer matches it.
static_assert(sizeof kProposalLabel - 1 == 23);

// These numbers go into the diagnostic ring as the operation of each entry, so readers of the ring
// depend on them.
enum Operation : std::uint32_t {
    kPropose = 1,
    kConfirm = 2,
    kSaved = 3,
    kSaveFailed = 4,
    kRecover = 5,
    kReconcile = 6,
    kCancel = 7,
};

// What is known of the command's delivery, kept apart from the proposal's stage. Reconcile
// compares outside values with these numbers and takes kUncertain as the upper bound, so a state
// added after it would be refused there.
enum CommandState : std::uint32_t {
    kDraft = 0,
    kPending = 1,
    kDispatched = 2,
    kFailed = 3,
    kPartial = 4,
    kUncertain = 5,
};

VoicePolicyState* mutableState(void* state) {
    return static_cast<VoicePolicyState*>(state);
}

// Every step on a live block leaves one entry, refusals included, with the proposal held after it.
pelko_status noted(VoicePolicyState& s, std::uint32_t operation, pelko_status status) {
    // Without a held proposal the slot has no meaning, so the entry gets a null id and zeros
    // instead of the slot's contents.
    if (s.present != 0) {
        pelko_voice_diagnostic_ring_write(&s.ring, operation, static_cast<std::int32_t>(status),
                                          s.slot.id, s.slot.tool, s.slot.stage,
                                          s.slot.command_state);
    } else {
        pelko_voice_diagnostic_ring_write(&s.ring, operation, static_cast<std::int32_t>(status),
                                          nullptr, 0, 0, 0);
    }
    return status;
}

void digestOf(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    // The length is bounded by the callers (16,384 bytes), far below the routine's limit.
    (void)pelko_digest_sha256(length == 0 ? nullptr : text, static_cast<std::ptrdiff_t>(length),
                              out);
}

// Joins fixed-length fields in a fixed order, so no separators are needed, and writes numbers
// big-endian so that the bytes do not depend on the machine. Stage, command state and written
// count are left out: they change as the steps advance, while the digest must keep naming the same
// proposal.
void proposalDigest(const VoiceHeldProposal& p, std::uint8_t* out) {
    // The parts add up to 219 bytes: 23 for the label, 48 for three ids, 48 for the target, 64 for
    // two digests and 36 for the numbers. A new field must enlarge this buffer too, because put
    // does not check the room left.
    std::uint8_t input[23 + 16 * 3 + 48 + 32 + 32 + 36];
    std::uint8_t* at = input;
    auto put = [&at](const void* bytes, std::size_t n) {
        std::memcpy(at, bytes, n);
        at += n;
    };
    put(kProposalLabel, 23);
    put(p.session_id, 16);
    put(p.principal, 16);
    put(p.id, 16);
    put(&p.target, 48);
    put(p.arguments_digest, 32);
    put(p.context, 32);
    // Four eight-byte numbers at offsets 0, 8, 16 and 24 and one of four bytes at 32 make the 36
    // bytes added afterwards.
    storeBe64(at, p.generation);
    storeBe64(at + 8, p.sequence);
    storeBe64(at + 16, p.expires);
    storeBe64(at + 24, p.total);
    storeBe32(at + 32, p.tool);
    at += 36;
    digestOf(input, static_cast<std::size_t>(at - input), out);
}

// Decides whether a new proposal may overwrite the held one. One that awaits its save, or was
// attempted with an outcome still pending or uncertain, must stay, because its command may yet
// take effect and its receipt is matched against this slot.
bool replaceable(const VoiceHeldProposal& p) {
    switch (p.stage) {
    case PELKO_VOICE_STAGE_PROPOSED:
    case PELKO_VOICE_STAGE_CANCELLED:
        return true;
    case PELKO_VOICE_STAGE_ATTEMPTED:
        return p.command_state == kDispatched || p.command_state == kFailed ||
               p.command_state == kPartial;
    default:
        return false;
    }
}

void publish(const VoiceHeldProposal& p, pelko_voice_proposal* out) {
    // The record is built from zeros and assigned whole, so fields not set here reach the caller
    // as zero.
    pelko_voice_proposal record{};
    std::memcpy(record.id, p.id, 16);
    record.tool = p.tool;
    record.target = p.target;
    std::memcpy(record.digest, p.digest, 32);
    std::memcpy(record.context, p.context, 32);
    record.expires_ms = p.expires;
    record.stage = p.stage;
    record.state = p.command_state;
    record.written = p.written;
    record.total = p.command_total;
    *out = record;
}

// Whether a refusal of the argument reader came from its working area.
pelko_status readStatus(std::uint32_t read) {
    // A full working area is told apart from malformed arguments, so the caller can see which of
    // the two stopped the reading.
    return read == PELKO_VOICE_READ_SCRATCH ? PELKO_OUTPUT_TOO_SMALL : PELKO_BAD_ARGUMENT;
}

// Makes every check before it touches the block, so a refused proposal leaves the held one, the
// counter and the spoken confirmation as they were. The order of the checks decides which status a
// caller sees when several things are wrong.
pelko_status propose(VoicePolicyState& s, const pelko_voice_proposal_request* request,
                     const std::uint8_t* arguments, std::size_t length, std::uint64_t now,
                     pelko_voice_proposal* out) {
    // The output may overlap neither input nor the block, and the inputs must also lie apart from
    // each other and from the block.
    if (request == nullptr || out == nullptr || !range_ok(arguments, length) ||
        !voice_range_outside(request, sizeof *request, &s) ||
        !voice_range_outside(out, sizeof *out, &s) || !voice_range_outside(arguments, length, &s) ||
        overlaps(request, sizeof *request, out, sizeof *out) ||
        overlaps(arguments, length, out, sizeof *out) ||
        overlaps(arguments, length, request, sizeof *request)) {
        return PELKO_BAD_ARGUMENT;
    }
    const pelko_voice_proposal_request req = *request;
    if (req.tool >= PELKO_VOICE_TOOL_COUNT)
        return PELKO_BAD_ARGUMENT;
    // This comes before the session checks, so an unresolved command is reported as such even
    // after the session's deadline.
    if (s.present != 0 && !replaceable(s.slot))
        return PELKO_VOICE_UNRESOLVED;
    bool alwaysAllow = false;
    const pelko_voice_bytes text{length == 0 ? nullptr : arguments, length};
    // An answer is parsed before the session's state and deadline are looked at, so malformed
    // arguments are reported first. Decision 4 sets the flag that makes confirm ask for a spoken
    // confirmation as well.
    if (req.tool == PELKO_VOICE_TOOL_ANSWER) {
        std::uint8_t area[PELKO_VOICE_SCRATCH];
        pelko_voice_invocation call{};
        const std::uint32_t read =
            pelko_voice_arguments_read(PELKO_VOICE_TOOL_ANSWER, text, area, sizeof area, &call);
        if (read != PELKO_VOICE_READ_OK)
            return readStatus(read);
        alwaysAllow = call.decision == 4;
    }
    if (s.initialised != 1)
        return PELKO_VOICE_PERMISSION;
    if (now >= s.deadline)
        return PELKO_VOICE_EXPIRED;
    // This relies on the numbering of the tools: every value up to PELKO_VOICE_TOOL_HISTORY is
    // refused as something that cannot be proposed.
    if (req.tool <= PELKO_VOICE_TOOL_HISTORY)
        return PELKO_BAD_ARGUMENT;
    // A cancel must name a queued task. Every refusal of the reader, a full working area included,
    // answers PELKO_BAD_ARGUMENT here.
    if (req.tool == PELKO_VOICE_TOOL_CANCEL) {
        std::uint8_t area[512];
        pelko_voice_invocation call{};
        if (pelko_voice_arguments_read(PELKO_VOICE_TOOL_CANCEL, text, area, sizeof area, &call) !=
                PELKO_VOICE_READ_OK ||
            call.queued_task.length == 0) {
            return PELKO_BAD_ARGUMENT;
        }
    }
    if (allZero(req.id, 16) || !target_complete(req.target))
        return PELKO_BAD_ARGUMENT;
    // A session bound to a target accepts proposals for that target alone and no start at all,
    // even when the start names the same target.
    if (s.bound != 0 &&
        (req.tool == PELKO_VOICE_TOOL_START || !same_target(req.target, s.bound_target))) {
        return PELKO_WRONG_TARGET;
    }
    if (length < 1 || length > PELKO_VOICE_ARGUMENTS_MAX)
        return PELKO_BAD_ARGUMENT;
    // An answer is tied to the context it was given in, which confirm compares again, so an
    // all-zero context is refused already here.
    if (req.tool == PELKO_VOICE_TOOL_ANSWER && allZero(req.context, 32))
        return PELKO_VOICE_CHANGED_CONTEXT;
    // One more step would wrap the counter to 0 and let an old sequence number come up again.
    if (s.counter == UINT64_MAX)
        return PELKO_OVER_LIMIT;
    // Guards the addition that sets the expiry below: near the top of the range it would wrap to a
    // small time.
    if (now > UINT64_MAX - PELKO_VOICE_PROPOSAL_MS)
        return PELKO_VOICE_EXPIRED;

    // The new proposal is assembled in a local copy, and the block changes only once the digest is
    // complete.
    VoiceHeldProposal held{};
    std::memcpy(held.id, req.id, 16);
    held.tool = req.tool;
    held.target = req.target;
    digestOf(arguments, length, held.arguments_digest);
    std::memcpy(held.context, req.context, 32);
    held.total = req.total;
    // The session's principal, generation and id are copied into the proposal, so confirm can tell
    // whether it still belongs to the session in the block.
    std::memcpy(held.principal, s.principal, 16);
    held.generation = s.generation;
    held.sequence = s.counter + 1;
    // The earlier of the two times wins. If the session ends in 1,000 ms and the proposal period
    // is longer, the proposal expires with the session.
    const std::uint64_t own = now + PELKO_VOICE_PROPOSAL_MS;
    held.expires = own < s.deadline ? own : s.deadline;
    held.command_state = kDraft;
    held.written = 0;
    // The requested total is kept twice: total goes into the digest, while command_total is what
    // receipts are measured against.
    held.command_total = req.total;
    held.stage = PELKO_VOICE_STAGE_PROPOSED;
    std::memcpy(held.session_id, s.session_id, 16);
    // The digest comes last because it covers the sequence, expiry and session fields set above.
    proposalDigest(held, held.digest);

    // From here nothing can fail. The counter now equals the held sequence, which confirm requires
    // of the current proposal.
    s.counter = held.sequence;
    s.always_allow = alwaysAllow ? 1 : 0;
    // A spoken confirmation belongs to one proposal, so whatever was recorded for the previous one
    // is cleared.
    s.spoken = VoiceSpokenConfirmation{};
    s.slot = held;
    s.present = 1;
    publish(held, out);
    return PELKO_OK;
}

// The spoken confirmation an always-allow-here answer needs besides the owner's.
bool spokenConfirmed(const VoicePolicyState& s, std::uint64_t now) {
    // All three marks must be set, and the id and digest must be those of the held proposal, so a
    // confirmation spoken for another one does not count. At the exact expiry time it has already
    // lapsed.
    const VoiceSpokenConfirmation& c = s.spoken;
    return c.marks[0] == 1 && c.marks[1] == 1 && c.marks[2] == 1 &&
           std::memcmp(c.id, s.slot.id, 16) == 0 && std::memcmp(c.digest, s.slot.digest, 32) == 0 &&
           now < c.expires;
}

// Checks the caller against the session, then the proposal against both, and moves a draft to
// awaiting its save. It sends nothing itself: the action tells the caller to persist first, and
// the saved step then releases the dispatch.
pelko_status confirm(VoicePolicyState& s, const pelko_voice_confirmation* confirmation,
                     const pelko_voice_confirmation_scope* scope, const std::uint8_t* arguments,
                     std::size_t length, std::uint64_t now, std::uint32_t* action) {
    // The action must not overlap any input or the block. The inputs are only read, so they may
    // overlap one another.
    if (confirmation == nullptr || scope == nullptr || action == nullptr ||
        !range_ok(arguments, length) ||
        !voice_range_outside(confirmation, sizeof *confirmation, &s) ||
        !voice_range_outside(scope, sizeof *scope, &s) ||
        !voice_range_outside(action, sizeof *action, &s) ||
        !voice_range_outside(arguments, length, &s) ||
        overlaps(action, sizeof *action, confirmation, sizeof *confirmation) ||
        overlaps(action, sizeof *action, scope, sizeof *scope) ||
        overlaps(action, sizeof *action, arguments, length)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (s.present == 0)
        return PELKO_REFUSED_STATE;
    VoiceHeldProposal& held = s.slot;
    // The spoken confirmation is needed only while the proposal is still proposed. A repeated
    // confirm at a later stage can therefore still be told to look for the receipt after the
    // spoken one has lapsed.
    if (s.always_allow != 0 && held.stage == PELKO_VOICE_STAGE_PROPOSED &&
        !spokenConfirmed(s, now)) {
        return PELKO_VOICE_PERMISSION;
    }
    // Versions from 2 up are malformed, while version 0 passes here and is refused further down
    // with PELKO_VOICE_PERMISSION.
    if (confirmation->version >= 2)
        return PELKO_BAD_ARGUMENT;
    if (s.initialised != 1 || std::memcmp(confirmation->principal, s.principal, 16) != 0 ||
        confirmation->generation != s.generation) {
        return PELKO_VOICE_PERMISSION;
    }
    // The session's deadline also ends repeated confirms, because it is checked before the stage
    // is looked at.
    if (now >= s.deadline)
        return PELKO_VOICE_EXPIRED;
    if (std::memcmp(held.session_id, s.session_id, 16) != 0 ||
        std::memcmp(held.principal, s.principal, 16) != 0 || held.generation != s.generation ||
        confirmation->version != 1) {
        return PELKO_VOICE_PERMISSION;
    }
    // The consent is the session's secret: compared in constant time.
    if (sodium_memcmp(confirmation->consent, s.consent, 32) != 0 ||
        std::memcmp(confirmation->proposal_digest, held.digest, 32) != 0) {
        return PELKO_VOICE_PERMISSION;
    }
    // The arguments are hashed again and compared with the digest taken at the proposal, so what
    // is confirmed is byte for byte what was proposed.
    std::uint8_t given[32];
    digestOf(arguments, length, given);
    if (std::memcmp(given, held.arguments_digest, 32) != 0)
        return PELKO_WRONG_TARGET;
    // A repeat after the first confirm gets the receipt-only action and changes nothing, which
    // keeps a doubled call from starting a second save or dispatch.
    switch (held.stage) {
    case PELKO_VOICE_STAGE_AWAITING_SAVE:
    case PELKO_VOICE_STAGE_ATTEMPTED:
        *action = PELKO_VOICE_ACTION_RECEIPT_ONLY;
        return PELKO_OK;
    case PELKO_VOICE_STAGE_CANCELLED:
        return PELKO_VOICE_STALE;
    default:
        break;
    }
    if (held.sequence != s.counter)
        return PELKO_VOICE_STALE;
    // The proposal's own expiry is checked after the stages above, so it limits the first confirm
    // but not a later question about the receipt.
    if (now >= held.expires)
        return PELKO_VOICE_EXPIRED;
    if (s.bound != 0 && !same_target(held.target, s.bound_target))
        return PELKO_WRONG_TARGET;
    // The scope is where the caller stands at the moment of confirming; it must still be the
    // proposal's target, whether the session is bound or not.
    if (!same_target(scope->target, held.target))
        return PELKO_WRONG_TARGET;
    // The context is compared for answers alone; other tools are confirmed even if it has changed.
    if (held.tool == PELKO_VOICE_TOOL_ANSWER && std::memcmp(scope->context, held.context, 32) != 0)
        return PELKO_VOICE_CHANGED_CONTEXT;
    if (held.command_state != kDraft)
        return PELKO_REFUSED_STATE;
    // The command turns uncertain before anything is saved or sent. If the process stops after
    // this point, the proposal cannot be mistaken for an untouched draft, and propose refuses to
    // overwrite it.
    held.command_state = kUncertain;
    held.stage = PELKO_VOICE_STAGE_AWAITING_SAVE;
    *action = PELKO_VOICE_ACTION_PERSIST;
    return PELKO_OK;
}

// The held proposal named by id and digest: PELKO_BAD_ARGUMENT for absent or overlapping names,
// PELKO_VOICE_STALE when it is not the one held.
pelko_status named(const VoicePolicyState& s, const std::uint8_t* id, const std::uint8_t* digest) {
    // The ranges are checked before the comparisons read them: 16 bytes for the id and 32 for the
    // digest.
    if (id == nullptr || digest == nullptr || !voice_range_outside(id, 16, &s) ||
        !voice_range_outside(digest, 32, &s)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Both names must match, so a caller holding the id of a replaced proposal cannot move the
    // present one.
    if (s.present == 0 || std::memcmp(s.slot.id, id, 16) != 0 ||
        std::memcmp(s.slot.digest, digest, 32) != 0) {
        return PELKO_VOICE_STALE;
    }
    return PELKO_OK;
}

// Whether a receipt's state can stand with its written count.
bool receiptFits(std::uint32_t state, std::uint64_t written, std::uint64_t total) {
    // With a total of 100, dispatched needs 100 written, failed needs 0 and partial anything from
    // 1 to 99. Pending and uncertain stand with any count. A draft is no receipt and falls to the
    // default.
    switch (state) {
    case kPending:
    case kUncertain:
        return true;
    case kDispatched:
        return written == total;
    case kFailed:
        return written == 0;
    case kPartial:
        return written > 0 && written < total;
    default:
        return false;
    }
}

// Takes in a receipt for an attempted command. While the outcome is open, each report may raise
// the written count; once it is dispatched, failed or partial, the record is fixed.
pelko_status reconcile(VoiceHeldProposal& held, std::uint32_t observed, std::uint64_t written) {
    if (observed > kUncertain)
        return PELKO_BAD_ARGUMENT;
    // The count can neither fall nor pass the total: after an uncertain report of 40 out of 100,
    // both 30 and 101 are refused.
    if (held.stage != PELKO_VOICE_STAGE_ATTEMPTED || written < held.written ||
        written > held.command_total || !receiptFits(observed, written, held.command_total)) {
        return PELKO_REFUSED_STATE;
    }
    switch (held.command_state) {
    case kPending:
    case kUncertain:
        // A pending receipt after a save may already be on the wire: it stays uncertain.
        held.command_state = observed == kPending ? kUncertain : observed;
        held.written = written;
        return PELKO_OK;
    // A settled outcome accepts only an exact repeat, so delivering the same receipt twice does no
    // harm. After partial with 40 of 100, a report of 60 is refused.
    case kDispatched:
    case kFailed:
    case kPartial:
        return observed == held.command_state && written == held.written ? PELKO_OK
                                                                         : PELKO_REFUSED_STATE;
    default:
        return PELKO_REFUSED_STATE;
    }
}

// A step on a live block: a foreign block is refused untouched, anything else leaves its entry.
template <class Body> pelko_status step(void* state, std::uint32_t operation, Body body) {
    // The block is verified through a const view before the writable cast, so nothing is written
    // to memory that fails the check, not even a ring entry.
    const VoicePolicyState* live = nullptr;
    if (const pelko_status status = voice_policy_state(state, &live); status != PELKO_OK)
        return status;
    auto& s = *mutableState(state);
    // The body runs while the arguments are evaluated, so noted sees the slot as the step left it
    // and records the status the step returned.
    return noted(s, operation, body(s));
}

// A step on the held proposal named by id and digest.
template <class Body>
pelko_status namedStep(void* state, std::uint32_t operation, const std::uint8_t* id,
                       const std::uint8_t* digest, Body body) {
    // The name is checked inside the step, so a stale or malformed name leaves an entry in the
    // ring too.
    return step(state, operation, [&](VoicePolicyState& s) {
        if (const pelko_status status = named(s, id, digest); status != PELKO_OK)
            return status;
        return body(s.slot);
    });
}

// The same for a step with a one-word output, which must lie outside the block.
template <class Body>
pelko_status namedStep(void* state, std::uint32_t operation, const std::uint8_t* id,
                       const std::uint8_t* digest, std::uint32_t* output, Body body) {
    // The output is checked after the name and before the body, so a wrong name is reported first
    // and no body changes the stage without being able to give its answer.
    return namedStep(state, operation, id, digest, [&](VoiceHeldProposal& held) {
        if (output == nullptr || !voice_range_outside(output, sizeof *output, state))
            return PELKO_BAD_ARGUMENT;
        return body(held);
    });
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// Callers ask for the size at run time and provide the memory themselves; init refuses a block
// that does not suit it.
extern "C" size_t pelko_voice_policy_size(void) {
    return PELKO_VOICE_POLICY_SIZE;
}

extern "C" pelko_status pelko_voice_policy_init(void* memory, size_t size,
                                                const pelko_voice_policy_config* config) {
    // The configuration must lie outside the memory, because the whole state is zeroed before the
    // fields are filled in.
    if (!block_init_ok(memory, size, PELKO_VOICE_POLICY_SIZE) || config == nullptr ||
        !range_ok(memory, size) || overlaps(config, sizeof *config, memory, size)) {
        return PELKO_BAD_ARGUMENT;
    }
    const pelko_voice_policy_config c = *config;
    // Refusing has_target above 1 also lets the narrowing casts below keep its value exactly.
    if (c.has_target > 1 || allZero(c.session_id, 16) || allZero(c.principal, 16) ||
        allZero(c.consent, 32) || (c.has_target == 1 && !target_complete(c.target))) {
        return PELKO_BAD_ARGUMENT;
    }
    // Keeps the deadline from wrapping, which would make a new session look long expired.
    if (c.now_ms > UINT64_MAX - PELKO_VOICE_SESSION_MS)
        return PELKO_VOICE_EXPIRED;
    auto* s = static_cast<VoicePolicyState*>(memory);
    // Zeroing leaves no held proposal, no attention items or marks and no spoken confirmation from
    // an earlier use of the memory.
    std::memset(s, 0, sizeof *s);
    std::memcpy(s->principal, c.principal, 16);
    s->generation = c.generation;
    s->deadline = c.now_ms + PELKO_VOICE_SESSION_MS;
    s->counter = 0;
    std::memcpy(s->session_id, c.session_id, 16);
    std::memcpy(s->consent, c.consent, 32);
    // The target is stored twice because the two parts read their own copies: propose and confirm
    // use bound_target, while the attention functions use attention_target.
    if (c.has_target == 1) {
        s->bound_target = c.target;
        s->attention_target = c.target;
    }
    s->bound = static_cast<std::uint8_t>(c.has_target);
    s->attention_bound = static_cast<std::uint8_t>(c.has_target);
    s->initialised = 1;
    // The seal comes last, once every field is in place, since the other functions check the block
    // against this magic before using it.
    block_seal(s, kVoicePolicyMagic);
    return PELKO_OK;
}

extern "C" void pelko_voice_policy_wipe(void* state) {
    // A block that fails the check is left untouched, so wiping the same block twice or passing
    // other memory writes nothing.
    if (block_check(state, kVoicePolicyMagic) != PELKO_OK)
        return;
    auto* s = mutableState(state);
    s->initialised = 0;
    // The block holds the session's consent secret. Writing through a volatile pointer keeps the
    // compiler from dropping stores to memory that is not read again.
    volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(state);
    for (std::size_t i = 0; i < PELKO_VOICE_POLICY_SIZE; ++i)
        bytes[i] = 0;
}

extern "C" pelko_status pelko_voice_policy_propose(void* state,
                                                   const pelko_voice_proposal_request* request,
                                                   const uint8_t* arguments,
                                                   size_t arguments_length, uint64_t now_ms,
                                                   pelko_voice_proposal* out) {
    // A refusal inside propose is recorded as well, and its entry then names the proposal that was
    // held before.
    return step(state, kPropose, [&](VoicePolicyState& s) {
        return propose(s, request, arguments, arguments_length, now_ms, out);
    });
}

extern "C" pelko_status
pelko_voice_policy_confirm(void* state, const pelko_voice_confirmation* confirmation,
                           const pelko_voice_confirmation_scope* scope, const uint8_t* arguments,
                           size_t arguments_length, uint64_t now_ms, uint32_t* action) {
    return step(state, kConfirm, [&](VoicePolicyState& s) {
        return confirm(s, confirmation, scope, arguments, arguments_length, now_ms, action);
    });
}

extern "C" pelko_status pelko_voice_policy_saved(void* state, const uint8_t* id,
                                                 const uint8_t* digest, uint32_t* action) {
    // The first call after a confirm moves the stage on and answers dispatch; any later one finds
    // it attempted and answers receipt-only. This is what limits sending to once, so the caller
    // should dispatch only on that first answer.
    return namedStep(state, kSaved, id, digest, action, [&](VoiceHeldProposal& held) {
        switch (held.stage) {
        case PELKO_VOICE_STAGE_AWAITING_SAVE:
            held.stage = PELKO_VOICE_STAGE_ATTEMPTED;
            *action = PELKO_VOICE_ACTION_DISPATCH;
            return PELKO_OK;
        case PELKO_VOICE_STAGE_ATTEMPTED:
            *action = PELKO_VOICE_ACTION_RECEIPT_ONLY;
            return PELKO_OK;
        default:
            return PELKO_REFUSED_STATE;
        }
    });
}

extern "C" pelko_status pelko_voice_policy_save_failed(void* state, const uint8_t* id,
                                                       const uint8_t* digest) {
    // The stage becomes attempted without a dispatch action, and the command stays uncertain as
    // confirm left it. Propose refuses a replacement until reconcile settles the outcome.
    return namedStep(state, kSaveFailed, id, digest, [](VoiceHeldProposal& held) {
        if (held.stage != PELKO_VOICE_STAGE_AWAITING_SAVE)
            return PELKO_REFUSED_STATE;
        held.stage = PELKO_VOICE_STAGE_ATTEMPTED;
        return PELKO_OK;
    });
}

extern "C" pelko_status pelko_voice_policy_recover(void* state, const uint8_t* id,
                                                   const uint8_t* digest) {
    // Settles a proposal whose flow was interrupted. One not yet confirmed is cancelled, and one
    // waiting for its save counts as attempted, since whether it went out is not known. Other
    // stages stay as they are, so repeating the call changes nothing.
    return namedStep(state, kRecover, id, digest, [](VoiceHeldProposal& held) {
        if (held.stage == PELKO_VOICE_STAGE_PROPOSED)
            held.stage = PELKO_VOICE_STAGE_CANCELLED;
        else if (held.stage == PELKO_VOICE_STAGE_AWAITING_SAVE)
            held.stage = PELKO_VOICE_STAGE_ATTEMPTED;
        return PELKO_OK;
    });
}

extern "C" pelko_status pelko_voice_policy_reconcile(void* state, const uint8_t* id,
                                                     const uint8_t* digest, uint32_t observed_state,
                                                     uint64_t observed_written) {
    return namedStep(state, kReconcile, id, digest, [&](VoiceHeldProposal& held) {
        return reconcile(held, observed_state, observed_written);
    });
}

extern "C" pelko_status pelko_voice_policy_cancel(void* state, const uint8_t* id,
                                                  const uint8_t* digest, uint32_t* withdrawn) {
    // Only a proposal not yet confirmed can be withdrawn. At any later stage the call still
    // answers PELKO_OK but sets withdrawn to 0, so the caller must read that value to know whether
    // the command was stopped.
    return namedStep(state, kCancel, id, digest, withdrawn, [&](VoiceHeldProposal& held) {
        const bool proposed = held.stage == PELKO_VOICE_STAGE_PROPOSED;
        if (proposed)
            held.stage = PELKO_VOICE_STAGE_CANCELLED;
        *withdrawn = proposed ? 1 : 0;
        return PELKO_OK;
    });
}

extern "C" pelko_status pelko_voice_policy_current(void* state, pelko_voice_proposal* out) {
    // Reading goes past the step wrapper, so it leaves no entry in the ring.
    const VoicePolicyState* s = nullptr;
    if (const pelko_status status = voice_policy_state(state, &s); status != PELKO_OK)
        return status;
    if (out == nullptr || !voice_range_outside(out, sizeof *out, s))
        return PELKO_BAD_ARGUMENT;
    // Without a held proposal the call is refused and out is not written.
    if (s->present == 0)
        return PELKO_REFUSED_STATE;
    publish(s->slot, out);
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_policy_read_diagnostic(void* state, pelko_voice_diagnostic* out,
                                                           uint32_t* read) {
    const VoicePolicyState* live = nullptr;
    if (state == nullptr || out == nullptr || read == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (const pelko_status status = voice_policy_state(state, &live); status != PELKO_OK)
        return status;
    if (!voice_range_outside(out, sizeof *out, state) ||
        !voice_range_outside(read, sizeof *read, state)) {
        return PELKO_BAD_ARGUMENT;
    }
    // The ring is passed as writable, and this call adds no entry of its own, so draining the ring
    // does not refill it.
    return pelko_voice_diagnostic_ring_read(&mutableState(state)->ring, out, read);
}
