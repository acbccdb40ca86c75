#pragma once

// Why Send cannot go right now, and what came of pressing it: plain values the session
// controller keeps.
//
//   CoreSendBlock::Inputs inputs;
//   inputs.ready = false;
//   if (auto block = CoreSendBlock::of(inputs)) label = block->text(agentName);  // "Getting…"

#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelko {

class CoreSendBlock {
  public:
    enum class Case { ended, viewOnly, agentBusy, preparing, reviewDraft, checkLast };

    struct Inputs {
        bool ended = false;
        bool canControl = true;
        bool inputAvailable = true;
        bool ready = true;
        bool needsDraftReview = false;
        bool unconfirmed = false;
    };

    constexpr CoreSendBlock(Case value) : case_(value) {} // NOLINT: a block is its case
    // The block of `inputs` in their order of precedence; none when Send may go.
    static std::optional<CoreSendBlock> of(const Inputs& inputs);

    Case value() const { return case_; }
    // The reason for people; `agent` is used by agentBusy alone.
    std::string text(std::string_view agent) const;
    // agentBusy and preparing pass by themselves.
    bool isWaiting() const { return case_ == Case::agentBusy || case_ == Case::preparing; }

    friend bool operator==(const CoreSendBlock&, const CoreSendBlock&) = default;

  private:
    Case case_;
};

// What pressing Send produced.
class CoreSendOutcome {
  public:
    struct Unknown {
        Uuid commandID;
        friend bool operator==(const Unknown&, const Unknown&) = default;
    };
    struct NotSent {
        friend bool operator==(const NotSent&, const NotSent&) = default;
    };

    // Nothing sent.
    CoreSendOutcome() : value_(NotSent{}) {}
    static CoreSendOutcome receipt(CorePendingCommand command) { return {std::move(command)}; }
    static CoreSendOutcome unknown(Uuid commandID) { return {Unknown{commandID}}; }
    static CoreSendOutcome notSent() { return {NotSent{}}; }

    // The command of a receipt; none otherwise.
    const CorePendingCommand* pendingCommand() const {
        return std::get_if<CorePendingCommand>(&value_);
    }
    // Certainly nothing reached the host: not sent, or failed before its first byte.
    bool nothingDelivered() const;

    friend bool operator==(const CoreSendOutcome&, const CoreSendOutcome&) = default;

  private:
    using Value = std::variant<CorePendingCommand, Unknown, NotSent>;
    CoreSendOutcome(Value value) : value_(std::move(value)) {}
    Value value_;
};

// What checking an unconfirmed send found when the check did not settle it.
enum class CoreCheckOutcome { stillUnconfirmed, noRecord };
// From the command a receipt check returned and whether the host held a receipt; none when
// the check settled the send (draft, dispatched or failed).
std::optional<CoreCheckOutcome> coreCheckOutcome(const CorePendingCommand& command, bool found);

} // namespace pelko

template <> struct std::hash<pelko::CoreSendBlock> {
    std::size_t operator()(const pelko::CoreSendBlock& block) const noexcept {
        return std::hash<int>()(static_cast<int>(block.value()));
    }
};
