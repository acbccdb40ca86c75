#pragma once

// The tool list offered to the voice model and the reading of one of its tool calls, over the
// native reader; and the conversions every voice binding shares. All but coreVoiceReference run
// on the main thread only and stop the program elsewhere.
//
//   Bytes list = coreVoiceToolDefinitions();                       // 6,253 bytes of JSON
//   CoreVoiceInvocation call = coreVoiceInvocation("send", arguments);  // throws invalid, limit
//   CoreVoiceProposal proposal = coreVoiceProposal(record);         // from pelko_voice_proposal

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"
#include "core/voice/voice_proposal.h"

#include <pelko/voice_policy.h>
#include <pelko/voice_tools.h>
#include <string>
#include <string_view>

namespace pelko {

// The constant list, byte for byte.
Bytes coreVoiceToolDefinitions();

// Reads the call in a 65,536-byte scratch. CoreVoicePolicyError: limit when the scratch ran out,
// invalid for every other refusal, an out-of-range code or a field that is not UTF-8.
CoreVoiceInvocation coreVoiceInvocation(std::string_view name, ByteView arguments);

// The bytes of a native view: empty for length 0 whatever the pointer; invalid for a null
// pointer with a length.
Bytes coreVoiceData(const pelko_voice_bytes& view);

// The native proposal record as a value; invalid for a tool, stage or state outside its table.
CoreVoiceProposal coreVoiceProposal(const pelko_voice_proposal& record);

// The session's S reference: "S" and 8 lower-case hexadecimal digits.
std::string coreVoiceReference(const CoreSessionTarget& target);

} // namespace pelko
