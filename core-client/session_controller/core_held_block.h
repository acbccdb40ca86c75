#pragma once

// Why a draft held aside while the host was away cannot be sent now; none means nothing blocks.

namespace pelko {

enum class CoreHeldBlock { viewOnly, reviewDraft, checkFirst, agentBusy };

} // namespace pelko
