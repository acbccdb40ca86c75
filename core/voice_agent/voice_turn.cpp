/*
 * Turns typed voice events into native records, runs them through the native turn kept in
 * `storage_`, and turns the outcome back into C++ values or errors. An event method fills a record
 * and hands it to `apply`, which adds the text and calls, supplies scratch memory and sorts the
 * returned status. The queries skip `apply` and read the native block directly, many of them
 * through `snapshot`. Both paths check for the main thread, which is what guards the shared block,
 * as there is no lock. Revisions are passed through unjudged: a caller hands back the one an
 * earlier outcome gave it.
 */
#include "core/voice_agent/voice_turn.h"

#include "core/base/utf8.h"
#include "core/platform/main_thread.h"
#include "core/text/unicode_text.h"
#include "core/voice/voice_policy_error.h"

#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace pelko {
namespace {

// Size in bytes of the one buffer `requestText` offers; that buffer doesn't grow, unlike the
// scratch in `apply`.
constexpr std::size_t kRequestTextMax = 48000;

// Borrows the text without copying, so the caller's string must outlive the native call that reads
// the range.
pelko_native_bytes bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()),
            static_cast<std::ptrdiff_t>(text.size())};
}

std::string_view viewOf(pelko_native_bytes bytes) {
    // The native length is signed: -1 cast to `size_t` would become a huge size, so zero, negative
    // and null ranges all read as empty.
    if (bytes.length <= 0 || bytes.data == nullptr)
        return {};
    return {reinterpret_cast<const char*>(bytes.data), static_cast<std::size_t>(bytes.length)};
}

// The text of a view, or nothing when it is empty or not UTF-8.
std::optional<std::string> textOf(pelko_native_bytes bytes) {
    const std::string_view text = viewOf(bytes);
    if (text.empty() || !isValidUTF8(text))
        return std::nullopt;
    return std::string(text);
}

// For statuses that leave no usable turn to report on: it writes one line and aborts, so no caller
// can catch it and no destructors run.
[[noreturn]] void brokenCore(const char* what, pelko_status status) {
    std::fprintf(stderr, "CoreVoiceTurn: %s failed with status %u\n", what, status);
    std::abort();
}

// Value-initialised, so fields an event doesn't set reach the native turn as zero or null.
// `PELKO_VOICE_TURN_FLAG` is one bit whose meaning depends on the kind: the person speaking for a
// heard event, answerable for an announcement, awaiting confirmation for a delivery.
pelko_voice_turn_event eventOf(std::uint32_t kind) {
    pelko_voice_turn_event event{};
    event.kind = kind;
    return event;
}

// Sets all of a response but its calls' bytes, which `apply` attaches; `call_count` is set nowhere
// else, so an event with calls must pass through here.
void fillResponse(pelko_voice_turn_event& event, const CoreVoiceTurn::Response& response) {
    event.flags |= response.operationMatches ? PELKO_VOICE_TURN_FLAG : 0u;
    event.state = static_cast<std::uint32_t>(response.state);
    // Clamped because a plain cast would wrap: 4294967297 calls would be passed as 1.
    event.call_count = static_cast<std::uint32_t>(
        std::min<std::size_t>(response.calls.size(), std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

std::string CoreVoiceTurnFailure::description() const {
    return errorCase() == Case::invalidEvent ? "The voice turn refused the event."
                                             : "The voice model's response is malformed.";
}

// The deleter posts the destruction instead of running it, so even a last reference dropped on the
// main thread is torn down later, from the executor's queue. The raw constructor is private, which
// makes this the way to get a turn with that deleter.
std::shared_ptr<CoreVoiceTurn> CoreVoiceTurn::make(async::MainExecutor main) {
    std::unique_ptr<CoreVoiceTurn> made(new CoreVoiceTurn());
    return std::shared_ptr<CoreVoiceTurn>(made.release(), [main](CoreVoiceTurn* last) {
        // The handler owns the object, so it is freed even if the executor discards the handler
        // without running it.
        boost::asio::post(main, [owned = std::unique_ptr<CoreVoiceTurn>(last)]() mutable {
            platform::requireMainThread();
            owned.reset();
        });
    });
}

CoreVoiceTurn::CoreVoiceTurn() : storage_(CoreStorage::Kind::voiceTurn) {
    const pelko_status status = storage_.initialize(
        [](void* block, std::size_t size) { return pelko_voice_turn_init(block, size); });
    if (status != PELKO_OK)
        brokenCore("init", status);
}

// Lends the native block to `body` and returns what it returns; the block's size is dropped
// because only initialisation needs it.
template <class Body> decltype(auto) CoreVoiceTurn::withState(Body&& body) {
    return storage_.withBlock([&](void* block, std::size_t) { return body(block); });
}

// Works in two passes: first all texts are joined, then ranges into the joined buffer are handed
// out. The records and buffer die on return, so `native` must not keep pointers to them.
std::uint32_t CoreVoiceTurn::withNativeCalls(
    const std::vector<Call>& calls,
    const std::function<std::uint32_t(const pelko_voice_turn_call*, std::size_t)>& native) {
    std::string buffer;
    for (const Call& call : calls) {
        buffer += call.id;
        buffer += call.name;
        buffer += call.arguments;
    }
    std::vector<pelko_voice_turn_call> records;
    records.reserve(calls.size());
    std::size_t offset = 0;
    // Taken only once the buffer is complete, since an append could move its storage and leave
    // earlier ranges dangling.
    const auto* base = reinterpret_cast<const std::uint8_t*>(buffer.data());
    // Hands out the next range and moves past it. For a call with id "c1", name "run" and
    // arguments "{}", the ranges start at 0, 2 and 5, and the next call starts at 7.
    auto next = [&](const std::string& text) {
        const pelko_native_bytes range{base + offset, static_cast<std::ptrdiff_t>(text.size())};
        offset += text.size();
        return range;
    };
    for (const Call& call : calls) {
        pelko_voice_turn_call record{};
        // Must take the fields in the order they were appended above, because only the running
        // offset ties a range to its text.
        record.call_id = next(call.id);
        record.name = next(call.name);
        record.arguments = next(call.arguments);
        records.push_back(record);
    }
    return native(records.data(), records.size());
}

CoreVoiceTurn::Outcome CoreVoiceTurn::outcomeOf(const pelko_voice_turn_outcome& native) {
    Outcome outcome;
    // `conclude` is the highest known code, so a new effect added after it needs this bound moved,
    // or it will read as `none`.
    outcome.effect = native.effect <= static_cast<std::uint32_t>(Effect::conclude)
                         ? static_cast<Effect>(native.effect)
                         : Effect::none;
    outcome.revision = native.revision;
    outcome.text = textOf(native.text);
    return outcome;
}

// Sends one event, retrying with more scratch while the native turn reports too little. A retry
// applies the same event again, so it relies on that status leaving the turn unchanged.
CoreVoiceTurn::Outcome CoreVoiceTurn::apply(pelko_voice_turn_event& event, std::string_view bytes,
                                            const std::vector<Call>& calls) {
    platform::requireMainThread();
    event.text = bytesOf(bytes);
    scratchSizes_.clear();
    // The first guess grows with the text only; the size of the calls isn't counted, so an event
    // with large calls may depend on the doubling below.
    std::size_t size = PELKO_VOICE_TURN_SCRATCH + 8 * bytes.size();
    pelko_voice_turn_outcome native{};
    pelko_status status = PELKO_OK;
    for (;;) {
        std::vector<std::uint8_t> scratch(size);
        scratchSizes_.push_back(size);
        status = withNativeCalls(calls, [&](const pelko_voice_turn_call* records, std::size_t) {
            event.calls = calls.empty() ? nullptr : records;
            return withState([&](void* block) {
                return pelko_voice_turn_apply(block, &event, scratch.data(), scratch.size(),
                                              &native);
            });
        });
        // Another status, success included, ends the loop at once; at the maximum, a too-small
        // result stands and becomes the limit error below.
        if (status != PELKO_OUTPUT_TOO_SMALL || size >= PELKO_VOICE_TURN_SCRATCH_MAX)
            break;
        size *= 2;
    }
    switch (status) {
    case PELKO_OK:
        return outcomeOf(native);
    case PELKO_OUTPUT_TOO_SMALL:
    case PELKO_OVER_LIMIT:
        // Running out of room is a `CoreVoicePolicyError`, not a `Failure`, so callers that handle
        // both kinds of refusal must catch both types.
        throw CoreVoicePolicyError(CoreVoicePolicyError::Case::limit);
    case PELKO_MALFORMED:
        throw Failure(Failure::Case::invalidResponse);
    default:
        throw Failure(Failure::Case::invalidEvent);
    }
}

// For events that carry no text or calls and that callers can't see refused: an exception here
// ends the program. The number printed is then the event kind, not a status.
CoreVoiceTurn::Outcome CoreVoiceTurn::applyInfallible(std::uint32_t kind, std::uint64_t revision) {
    pelko_voice_turn_event event = eventOf(kind);
    event.revision = revision;
    try {
        return apply(event, {}, {});
    } catch (const std::exception&) {
        brokenCore("an infallible event", kind);
    }
}

void CoreVoiceTurn::hear(Speaker speaker, std::string_view text, std::uint64_t start,
                         std::uint64_t end) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_HEARD);
    event.flags = speaker == Speaker::person ? PELKO_VOICE_TURN_FLAG : 0u;
    event.at_ms = start;
    event.end_ms = end;
    apply(event, text, {});
}

CoreVoiceTurn::Effect CoreVoiceTurn::announce(std::string_view item, std::uint64_t at,
                                              bool answerable) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_ANNOUNCE);
    event.flags = answerable ? PELKO_VOICE_TURN_FLAG : 0u;
    event.at_ms = at;
    return apply(event, item, {}).effect;
}

CoreVoiceTurn::Outcome CoreVoiceTurn::begin(std::string_view item, std::uint64_t at) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_BEGIN);
    event.at_ms = at;
    return apply(event, item, {});
}

CoreVoiceTurn::Effect CoreVoiceTurn::infer(std::uint64_t revision) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_INFER);
    event.revision = revision;
    return apply(event, {}, {}).effect;
}

// Sends the same fields as `receive` but no revision or facts, and drops the outcome, so its only
// visible answer is whether it throws.
void CoreVoiceTurn::check(const Response& response) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_CHECK);
    fillResponse(event, response);
    apply(event, {}, response.calls);
}

CoreVoiceTurn::Effect CoreVoiceTurn::receive(const Response& response, std::uint64_t revision,
                                             Facts facts) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_RESPOND);
    fillResponse(event, response);
    event.revision = revision;
    // Added with `|=` because `fillResponse` has already put the operation-matches bit in the
    // flags.
    event.flags |= (facts.review ? PELKO_VOICE_TURN_REVIEW : 0u) |
                   (facts.spoken ? PELKO_VOICE_TURN_SPOKEN : 0u);
    return apply(event, {}, response.calls).effect;
}

CoreVoiceTurn::Outcome CoreVoiceTurn::deliver(std::string_view result, std::uint64_t revision,
                                              bool awaitsConfirmation) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_DELIVER);
    event.revision = revision;
    event.flags = awaitsConfirmation ? PELKO_VOICE_TURN_FLAG : 0u;
    return apply(event, result, {});
}

void CoreVoiceTurn::hold(std::uint64_t revision, bool flag) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_HOLD);
    event.revision = revision;
    event.flags = flag ? PELKO_VOICE_TURN_FLAG : 0u;
    apply(event, {}, {});
}

void CoreVoiceTurn::keep(std::uint64_t revision, bool flag) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_KEEP);
    event.revision = revision;
    event.flags = flag ? PELKO_VOICE_TURN_FLAG : 0u;
    apply(event, {}, {});
}

CoreVoiceTurn::Outcome CoreVoiceTurn::resume(std::string_view result, std::uint64_t revision) {
    pelko_voice_turn_event event = eventOf(PELKO_VOICE_TURN_RESUME);
    event.revision = revision;
    return apply(event, result, {});
}

void CoreVoiceTurn::drop() {
    applyInfallible(PELKO_VOICE_TURN_DROP, 0);
}

bool CoreVoiceTurn::settle(std::uint64_t revision) {
    return applyInfallible(PELKO_VOICE_TURN_SETTLE, revision).effect == Effect::none;
}

void CoreVoiceTurn::interrupt() {
    applyInfallible(PELKO_VOICE_TURN_INTERRUPT, 0);
}

void CoreVoiceTurn::close() {
    applyInfallible(PELKO_VOICE_TURN_CLOSE, 0);
}

pelko_voice_turn_snapshot CoreVoiceTurn::snapshot() {
    platform::requireMainThread();
    pelko_voice_turn_snapshot out{};
    const pelko_status status =
        withState([&](void* block) { return pelko_voice_turn_read(block, &out); });
    if (status != PELKO_OK)
        brokenCore("read", status);
    return out;
}

std::uint64_t CoreVoiceTurn::revision() {
    return snapshot().revision;
}

bool CoreVoiceTurn::isActive() {
    return (snapshot().flags & PELKO_VOICE_TURN_ACTIVE) != 0;
}

std::optional<std::uint64_t> CoreVoiceTurn::cutoff() {
    const pelko_voice_turn_snapshot s = snapshot();
    if ((s.flags & PELKO_VOICE_TURN_CUTOFF_SET) == 0)
        return std::nullopt;
    return s.cutoff_ms;
}

// An open request with an empty id gives an empty string, which `textOf` would have turned into
// nothing; nothing here means no open request or an id that isn't UTF-8.
std::optional<std::string> CoreVoiceTurn::requestID() {
    const pelko_voice_turn_snapshot s = snapshot();
    if ((s.flags & PELKO_VOICE_TURN_OPEN) == 0)
        return std::nullopt;
    const std::string_view id = viewOf(s.request_id);
    if (!isValidUTF8(id))
        return std::nullopt;
    return std::string(id);
}

bool CoreVoiceTurn::isHeld() {
    return (snapshot().flags & PELKO_VOICE_TURN_HELD) != 0;
}

std::uint32_t CoreVoiceTurn::seenCount() {
    return snapshot().seen_count;
}

bool CoreVoiceTurn::hasSeen(std::string_view item) {
    platform::requireMainThread();
    std::uint32_t seen = 0;
    const pelko_status status = withState(
        [&](void* block) { return pelko_voice_turn_has_seen(block, bytesOf(item), &seen); });
    // A failed lookup reads as not seen instead of raising an error.
    return status == PELKO_OK && seen != 0;
}

std::string CoreVoiceTurn::transcript(Speaker speaker) {
    const pelko_voice_turn_snapshot s = snapshot();
    return textOf(speaker == Speaker::person ? s.person_text : s.assistant_text).value_or("");
}

// The count is read once and stays valid through the loop because the turn is confined to one
// thread. A fragment whose text is empty or not UTF-8 is kept with empty text, so its times aren't
// lost.
std::vector<CoreVoiceTurn::Fragment> CoreVoiceTurn::fragments() {
    const std::uint32_t count = snapshot().fragment_count;
    std::vector<Fragment> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        pelko_voice_turn_fragment f{};
        const pelko_status status =
            withState([&](void* block) { return pelko_voice_turn_fragment_at(block, i, &f); });
        if (status != PELKO_OK)
            brokenCore("fragment_at", status);
        out.push_back({f.speaker == 0 ? Speaker::person : Speaker::assistant, f.start_ms, f.end_ms,
                       textOf(f.text).value_or("")});
    }
    return out;
}

std::string CoreVoiceTurn::requestText(std::uint64_t revision) {
    platform::requireMainThread();
    std::vector<std::uint8_t> buffer(kRequestTextMax);
    std::size_t length = 0;
    const pelko_status status = withState([&](void* block) {
        return pelko_voice_turn_request_text(block, revision, buffer.data(), buffer.size(),
                                             &length);
    });
    // A refused request and a length beyond the buffer both raise `invalidEvent`; the second test
    // also keeps the view below inside the buffer.
    if (status != PELKO_OK || length > kRequestTextMax)
        throw Failure(Failure::Case::invalidEvent);
    // Damaged UTF-8 is repaired here, where `textOf` would drop the whole text.
    return text::repairingUTF8({reinterpret_cast<const char*>(buffer.data()), length});
}

std::vector<CoreVoiceTurn::AcceptedCall> CoreVoiceTurn::accepted() {
    platform::requireMainThread();
    pelko_voice_turn_batch batch{};
    const pelko_status status =
        withState([&](void* block) { return pelko_voice_turn_batch_read(block, &batch); });
    if (status != PELKO_OK)
        brokenCore("batch_read", status);
    std::vector<AcceptedCall> out;
    std::uint32_t slot = 0;
    // The mask is indexed by place in the response, but the ids and names are packed by slot. With
    // mask 5 and two accepted, places 0 and 2 take slots 0 and 1, and place 1 is skipped.
    for (std::uint32_t i = 0; i < PELKO_VOICE_TURN_MAX_CALLS && slot < batch.accepted; ++i) {
        if ((batch.accepted_mask & (1u << i)) == 0)
            continue;
        out.push_back(
            {i, std::string(viewOf(batch.call_id[slot])), std::string(viewOf(batch.name[slot]))});
        ++slot;
    }
    return out;
}

std::vector<CoreVoiceTurn::ToolResult> CoreVoiceTurn::results() {
    platform::requireMainThread();
    std::vector<ToolResult> out;
    // Reads the count and all results within a single loan of the block, copying each text out
    // before the loan ends.
    withState([&](void* block) {
        std::uint32_t count = 0;
        if (const pelko_status status = pelko_voice_turn_result_count(block, &count);
            status != PELKO_OK)
            brokenCore("result_count", status);
        for (std::uint32_t i = 0; i < count; ++i) {
            pelko_voice_turn_result r{};
            if (const pelko_status status = pelko_voice_turn_result_at(block, i, &r);
                status != PELKO_OK)
                brokenCore("result_at", status);
            // `present` separates a dropped message from an empty one: a present but empty message
            // gives an empty string, not nothing.
            std::optional<std::string> message;
            if (r.present != 0)
                message = std::string(viewOf(r.message));
            out.push_back({std::string(viewOf(r.call_id)), std::string(viewOf(r.name)),
                           std::move(message), r.response});
        }
        return PELKO_OK;
    });
    return out;
}

} // namespace pelko
