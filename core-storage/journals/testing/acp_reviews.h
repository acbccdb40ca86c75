#pragma once

// Reviewed agent-configuration changes and their reserved commands, for the tests that keep
// and seal them.

#include "core-storage/journals/reviewed_acp_configuration.h"

#include <string>

namespace pelko::storage::testing {

// One selectable option at `revision`; `padding` bytes of description make the record longer.
inline CoreACPConfigurationSnapshot acpSnapshot(const std::string& revision,
                                                std::size_t padding = 0) {
    CoreACPOption option;
    option.id = "model";
    option.name = "Model";
    option.kind = CoreACPOptionKind::select;
    option.value = "fast";
    if (padding > 0)
        option.description = std::string(padding, 'd');
    return {revision, {option}};
}

inline CoreReviewedACPConfiguration acpReview(const CoreSessionTarget& target,
                                              const std::string& revision = "r1",
                                              std::size_t padding = 0) {
    CoreReviewedACPConfiguration r;
    r.id = Uuid::random();
    r.target = target;
    r.snapshot = acpSnapshot(revision, padding);
    r.change.revision = revision;
    r.change.id = "model";
    r.change.kind = CoreACPOptionKind::select;
    r.change.value = "deep";
    return r;
}

// The "session.configure" command reserved for `r`: uncertain, nothing written.
inline CorePendingCommand acpCommand(const CoreReviewedACPConfiguration& r) {
    CoreCommand lifecycle;
    lifecycle.state = CoreCommand::State::uncertain;
    return CorePendingCommand(r.id, r.target.host, r.target, "session.configure", Bytes(32, 0x5a),
                              lifecycle);
}

} // namespace pelko::storage::testing
