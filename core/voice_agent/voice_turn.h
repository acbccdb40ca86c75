#pragma once

// One voice turn: the typed events of a voice session's audio layer run through the native turn,
// which decides, event by event, what the layer does next. The object only converts values,
// grows the scratch a result needs and turns statuses into errors; every decision is the core's.
//
// Confined to the main executor: every operation stops the program when called elsewhere, and
// teardown is posted there wherever the last reference goes.
//
//   auto turn = CoreVoiceTurn::make(main);
//   turn->announce("item-1", nowMs, true);                 // prepare
//   auto begun = turn->begin("item-1", nowMs);
//   turn->infer(begun.revision);                           // infer
//   if (turn->receive(response, begun.revision, {}) == CoreVoiceTurn::Effect::invoke)
//       for (const auto& call : turn->accepted()) ...run it, then turn->deliver(result, ...)

#include "core/async/main_executor.h"
#include "core/base/error.h"
#include "core/native/core_storage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <pelko/voice_turn.h>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

enum class CoreVoiceTurnFailureCase { invalidEvent, invalidResponse };

// The core refused an event (invalidEvent) or found the model's response malformed.
class CoreVoiceTurnFailure final : public CaseError<CoreVoiceTurnFailureCase> {
  public:
    using Case = CoreVoiceTurnFailureCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CoreVoiceTurn.Failure"; }
};

class CoreVoiceTurn {
  public:
    enum class Speaker : std::uint32_t { person = 0, assistant = 1 };
    enum class Effect : std::uint32_t {
        none = 0,
        ignore = 1,
        superseded = 2,
        prepare = 3,
        begin = 4,
        infer = 5,
        clarify = 6,
        tell = 7,
        confirm = 8,
        invoke = 9,
        stale = 10,
        replan = 11,
        progress = 12,
        conclude = 13,
    };
    enum class InferenceState : std::uint32_t {
        pending = 0,
        completed = 1,
        rejected = 2,
        uncertain = 3
    };
    using Failure = CoreVoiceTurnFailure;

    struct Outcome {
        Effect effect = Effect::none;
        std::uint64_t revision = 0;
        std::optional<std::string> text;
        bool operator==(const Outcome&) const = default;
    };
    struct Facts {
        bool review = false;
        bool spoken = false;
    };
    struct Fragment {
        Speaker speaker = Speaker::person;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::string text;
        bool operator==(const Fragment&) const = default;
    };
    struct Call {
        std::string id;
        std::string name;
        std::string arguments;
        bool operator==(const Call&) const = default;
    };
    struct Response {
        bool operationMatches = true;
        InferenceState state = InferenceState::completed;
        std::vector<Call> calls;
    };
    // A call of the last response that the layer is to run, in delivery order; `index` is its
    // place in the response.
    struct AcceptedCall {
        std::uint32_t index = 0;
        std::string id;
        std::string name;
        bool operator==(const AcceptedCall&) const = default;
    };
    // A stored tool-result message of the current request, for the model; no message once its
    // text was dropped for room.
    struct ToolResult {
        std::string callID;
        std::string name;
        std::optional<std::string> message;
        std::uint32_t response = 0;
        bool operator==(const ToolResult&) const = default;
    };

    // Made on the main executor's thread.
    static std::shared_ptr<CoreVoiceTurn> make(async::MainExecutor main);
    ~CoreVoiceTurn() = default;
    CoreVoiceTurn(const CoreVoiceTurn&) = delete;
    CoreVoiceTurn& operator=(const CoreVoiceTurn&) = delete;

    void hear(Speaker speaker, std::string_view text, std::uint64_t start, std::uint64_t end);
    Effect announce(std::string_view item, std::uint64_t at, bool answerable);
    Outcome begin(std::string_view item, std::uint64_t at);
    Effect infer(std::uint64_t revision);
    void check(const Response& response);
    Effect receive(const Response& response, std::uint64_t revision, Facts facts);
    Outcome deliver(std::string_view result, std::uint64_t revision, bool awaitsConfirmation);
    void hold(std::uint64_t revision, bool flag);
    void keep(std::uint64_t revision, bool flag);
    Outcome resume(std::string_view result, std::uint64_t revision);
    void drop();
    // True when settled, false for a stale revision.
    bool settle(std::uint64_t revision);
    void interrupt();
    void close();

    std::uint64_t revision();
    bool isActive();
    std::optional<std::uint64_t> cutoff();
    std::optional<std::string> requestID();
    bool isHeld();
    std::uint32_t seenCount();
    bool hasSeen(std::string_view item);
    std::string transcript(Speaker speaker);
    std::vector<Fragment> fragments();
    std::string requestText(std::uint64_t revision);

    // The calls of the last response to run, and the messages the model is to see (results and
    // refusal notices alike).
    std::vector<AcceptedCall> accepted();
    std::vector<ToolResult> results();

    // The scratch sizes the last event ran with, first to last (more than one when it grew).
    const std::vector<std::size_t>& scratchSizes() const { return scratchSizes_; }

    // The outcome of a native outcome record: codes of 14 or more read as `none`.
    static Outcome outcomeOf(const pelko_voice_turn_outcome& native);
    // Runs `native` over the record array of `calls`, their bytes in one buffer; returns its
    // status unchanged.
    static std::uint32_t withNativeCalls(
        const std::vector<Call>& calls,
        const std::function<std::uint32_t(const pelko_voice_turn_call*, std::size_t)>& native);

  private:
    CoreVoiceTurn();
    Outcome apply(pelko_voice_turn_event& event, std::string_view bytes,
                  const std::vector<Call>& calls);
    Outcome applyInfallible(std::uint32_t kind, std::uint64_t revision);
    template <class Body> decltype(auto) withState(Body&& body);
    pelko_voice_turn_snapshot snapshot();

    CoreStorage storage_;
    std::vector<std::size_t> scratchSizes_;
};

} // namespace pelko
