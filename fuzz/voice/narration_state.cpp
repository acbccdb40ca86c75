// Arbitrary bytes as a stored narration state of one answer, and as the two texts of a dictation
// join. A state is either refused as `invalid` or read as a policy of exactly that answer whose
// bytes read back as the same policy; a join either refuses or gives the draft, at most one line
// feed and the dictated text.
#include "core/voice/dictation_protocol.h"
#include "core/voice/narration_policy.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

pelko::CoreIdentity filled(std::uint8_t value) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(value);
    return pelko::CoreIdentity(raw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pelko::CoreNarrationPolicy;
    const pelko::CoreSessionTarget target(filled(1), filled(2), filled(3));
    pelko::Uuid::Octets turnOctets{};
    turnOctets.fill(4);
    const pelko::Uuid turn(turnOctets);
    const std::string message(64, '5');
    const pelko::ByteView state(data, size);
    try {
        const auto policy = CoreNarrationPolicy(target, turn, message, state);
        if (policy.bytes.size() != CoreNarrationPolicy::kStateSize ||
            static_cast<std::uint32_t>(policy.stage) > 6 || policy.start > policy.end ||
            policy.completedEnd > policy.end ||
            CoreNarrationPolicy(target, turn, message, policy.bytes) != policy)
            std::abort();
        if (size != 0 && !std::equal(state.begin(), state.end(), policy.bytes.begin()))
            std::abort();
    } catch (const pelko::CoreNarrationError& e) {
        if (e.errorCase() != pelko::CoreNarrationErrorCase::invalid)
            std::abort();
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view draft = text.substr(0, text.size() / 2);
    const std::string_view dictated = text.substr(text.size() / 2);
    const pelko::Bytes revision{1, 2, 3};
    try {
        const std::string joined =
            pelko::CoreDictationProtocol::joinDraft(draft, dictated, revision, revision);
        const bool separated = !draft.empty() && !dictated.empty();
        if (joined.size() != draft.size() + dictated.size() + (separated ? 1 : 0) ||
            joined.compare(0, draft.size(), draft) != 0 ||
            joined.compare(joined.size() - dictated.size(), dictated.size(), dictated) != 0)
            std::abort();
    } catch (const pelko::CoreDictationProtocol::Failure& e) {
        if (e.errorCase() != pelko::CoreDictationFailureCase::malformed)
            std::abort();
    }
    return 0;
}
