/*
 * Wraps the native voice tool calls and copies what they return into owned values. A native status
 * is checked before its output is read, then views go through coreVoiceData, text also through a
 * UTF-8 check, and codes through the range-checked converters. A refusal at any of these steps
 * throws CoreVoicePolicyError, so no half-filled value is returned.
 */
#include "core/voice/voice_tools.h"

#include "core/base/utf8.h"
#include "core/platform/main_thread.h"
#include "core/voice/voice_policy_error.h"

#include <cstring>
#include <vector>

namespace pelko {
namespace {

void throwInvalid() {
    throw CoreVoicePolicyError(CoreVoicePolicyError::Case::invalid);
}

std::string textOf(const pelko_voice_bytes& view) {
    const Bytes bytes = coreVoiceData(view);
    if (!isValidUTF8(ByteView(bytes)))
        throwInvalid();
    return std::string(bytes.begin(), bytes.end());
}

// Taking the array by reference keeps its length in the type, so a field of any size but 16 does
// not compile.
Uuid uuidOf(const std::uint8_t (&bytes)[16]) {
    Uuid::Octets octets{};
    std::memcpy(octets.data(), bytes, 16);
    return Uuid(octets);
}

} // namespace

Bytes coreVoiceToolDefinitions() {
    platform::requireMainThread();
    pelko_voice_bytes list{};
    CoreVoicePolicyError::check(pelko_voice_tools(&list));
    return coreVoiceData(list);
}

Bytes coreVoiceData(const pelko_voice_bytes& view) {
    platform::requireMainThread();
    // Length is tested before the pointer, so a null pointer with length 0 is an empty value,
    // while null with length 5 throws.
    if (view.length == 0)
        return {};
    if (view.data == nullptr)
        throwInvalid();
    return Bytes(view.data, view.data + view.length);
}

CoreVoiceInvocation coreVoiceInvocation(std::string_view name, ByteView arguments) {
    platform::requireMainThread();
    // Lives until the function returns. Each view in out is copied into call before then, so the
    // result does not depend on this buffer or on the caller's arguments.
    std::vector<std::uint8_t> scratch(PELKO_VOICE_SCRATCH, 0);
    pelko_voice_invocation out{};
    CoreVoicePolicyError::check(pelko_voice_invocation_parse(
        {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()},
        {arguments.data(), arguments.size()}, scratch.data(), scratch.size(), &out));
    CoreVoiceInvocation call;
    call.tool = voiceToolFromRaw(out.tool);
    // Only 1 counts as true; any other number reads as false. The enumeration codes around it
    // throw instead when out of range.
    call.isRead = out.is_read == 1;
    call.agent = textOf(out.agent);
    call.text = textOf(out.text);
    call.project = textOf(out.project);
    call.name = textOf(out.name);
    call.decision = voiceDecisionFromRaw(out.decision);
    call.how = voiceStopKindFromRaw(out.how);
    call.after = out.after;
    call.offset = out.offset;
    call.revision = textOf(out.revision);
    call.command = textOf(out.command);
    call.model = textOf(out.model);
    call.effort = textOf(out.effort);
    call.providerID = textOf(out.provider_id);
    call.variant = textOf(out.variant);
    call.answers = coreVoiceData(out.answers);
    call.arguments = Bytes(arguments.begin(), arguments.end());
    call.computer = textOf(out.computer);
    call.queuedTask = textOf(out.queued_task);
    call.secret = out.secret == 1;
    return call;
}

CoreVoiceProposal coreVoiceProposal(const pelko_voice_proposal& record) {
    platform::requireMainThread();
    CoreVoiceProposal p;
    // The three codes are converted first, so a record with a bad one throws before its id and
    // digests are copied.
    p.tool = voiceToolFromRaw(record.tool);
    p.stage = CoreVoiceProposal::stageFromRaw(record.stage);
    p.state = voiceCommandStateFromRaw(record.state);
    p.id = uuidOf(record.id);
    p.target = CoreSessionTarget(record.target);
    p.digest = Bytes(record.digest, record.digest + 32);
    p.context = Bytes(record.context, record.context + 32);
    p.expiresMilliseconds = record.expires_ms;
    p.written = record.written;
    p.total = record.total;
    return p;
}

std::string coreVoiceReference(const CoreSessionTarget& target) {
    const pelko_target native = target.native();
    // Room for "S" and eight digits with no terminator, so the string below is built with an
    // explicit length of 9.
    std::uint8_t out[9];
    CoreVoicePolicyError::check(pelko_voice_session_reference(&native, out));
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

} // namespace pelko
