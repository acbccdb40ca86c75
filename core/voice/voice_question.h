#pragma once

// The questions an agent asks its owner, read from a provider's question payload or from the
// pending request of a session's status reply by the native core and copied into values.
//
//   auto questions = CoreVoiceQuestion::parse("codex", input);   // empty when refused
//   auto pending = CoreVoiceQuestion::pending("claude", target, requestID, statusReply);

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <pelko/questions.h>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreVoiceQuestion {
    struct Option {
        std::string label;
        std::string description; // empty when none

        friend bool operator==(const Option&, const Option&) = default;
    };

    std::string answerKey; // the question's "id", or its text when it has none
    std::string title;
    std::string header; // empty when none
    bool secret = false;
    bool multiple = false;
    bool custom = false;
    std::uint32_t maxTextBytes = PELKO_QUESTION_MAX_TEXT_BYTES;
    std::vector<Option> options;

    friend bool operator==(const CoreVoiceQuestion&, const CoreVoiceQuestion&) = default;

    // The code of a provider name ("claude", "acp", "codex", "opencode"), compared exactly.
    static std::optional<std::uint32_t> providerCode(std::string_view provider);

    // Never fails: a refused payload, an unknown provider or an input over 262,144 bytes gives
    // an empty list.
    static std::vector<CoreVoiceQuestion> parse(std::string_view provider, ByteView input);

    // One native record copied; throws CoreVoicePolicyError invalid for a record outside the
    // reader's limits or with text that is not UTF-8.
    static CoreVoiceQuestion fromNative(const pelko_voice_question& record);

    // The questions of the pending request `requestID` in a status reply (none for an
    // approval); throws CoreVoicePolicyError.
    static std::vector<CoreVoiceQuestion> pending(std::string_view provider,
                                                  const CoreSessionTarget& target,
                                                  std::string_view requestID, ByteView status);
};

namespace voice_questions {

// A zero-filled scratch of `size` bytes for one native call, released with its owner; no byte a
// call leaves in it is seen by the next. It is an anonymous mapping, so only the pages a call
// touches cost anything: a small reply does not pay for clearing megabytes. Each thread keeps
// the last one it released for its next call, since faulting in a fresh mapping's pages costs
// more than a small review itself: on release the pages the call touched are zeroed and the rest
// dropped, and a scratch the call filled with more than it is worth clearing is unmapped
// instead.
class Scratch {
  public:
    explicit Scratch(std::size_t size);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    void* data() { return data_; }
    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(size_); }

  private:
    void* data_;
    std::size_t size_;
};

// The provider's code, or CoreVoicePolicyError invalid.
std::uint32_t requireProviderCode(std::string_view provider);

// A fresh review record of the request `id` in a status reply; throws CoreVoicePolicyError.
pelko_request_review prepareReview(std::uint32_t code, const CoreSessionTarget& target, ByteView id,
                                   ByteView status, Scratch& scratch);

// The questions of a reviewed request as the reply holds them now; throws CoreVoicePolicyError.
std::vector<CoreVoiceQuestion> reviewedQuestions(const pelko_request_review& review, ByteView id,
                                                 ByteView status, Scratch& scratch);

// A list result's records copied in order; a count above 32, or records missing behind a count,
// throw invalid.
std::vector<CoreVoiceQuestion> copyList(const pelko_voice_question_list& list);

} // namespace voice_questions

} // namespace pelko
