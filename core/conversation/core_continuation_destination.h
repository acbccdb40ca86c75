#pragma once

// Where a client is to go on: into one session's conversation (at an item, for an attention
// entry) or to the attention list of one host or all. Destinations travel as links; the native
// core writes and reads the link text and says which item a destination points at.

#include "core/base/error.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <pelko/link.h>
#include <string>
#include <string_view>
#include <variant>

namespace pelko {

enum class CoreContinuationErrorCase { invalid, wrongTarget };

class CoreContinuationError final : public CaseError<CoreContinuationErrorCase> {
  public:
    using Case = CoreContinuationErrorCase;
    using CaseError::CaseError;

    std::string description() const override;
    std::string_view domain() const override { return "CoreContinuationError"; }
};

struct CoreConversationAnchor {
    std::string itemID;
    std::uint64_t sequence = 0;

    friend bool operator==(const CoreConversationAnchor&, const CoreConversationAnchor&) = default;
};

struct CoreContinuationDestination {
    struct Conversation {
        CoreSessionTarget target;
        std::optional<CoreConversationAnchor> anchor;
        std::optional<std::uint64_t> attentionID; // the attention entry that led here
        friend bool operator==(const Conversation&, const Conversation&) = default;
    };
    struct Attention {
        std::optional<CoreIdentity> host;
        friend bool operator==(const Attention&, const Attention&) = default;
    };

    std::variant<Conversation, Attention> value;

    static CoreContinuationDestination
    conversation(CoreSessionTarget target, std::optional<CoreConversationAnchor> anchor = {},
                 std::optional<std::uint64_t> attentionID = {}) {
        return {Conversation{target, std::move(anchor), attentionID}};
    }
    static CoreContinuationDestination attention(std::optional<CoreIdentity> host = {}) {
        return {Attention{host}};
    }

    // Reads a link text (also a URL's absolute text); CoreContinuationError invalid when the
    // native reader refuses it.
    static CoreContinuationDestination fromLink(std::string_view link);
    // The destination's link; invalid when it cannot be written (an anchor with an empty or
    // over-long item id or sequence 0, an attention id of 0).
    std::string url() const;

    // The session of a conversation destination.
    std::optional<CoreSessionTarget> target() const;
    // Whether the item `itemID` at `sequence` of the conversation `target` is the one this
    // destination points at. wrongTarget for another session, invalid for a destination that is
    // no valid conversation destination.
    bool accepts(const CoreSessionTarget& target, std::string_view itemID,
                 std::uint64_t sequence) const;
    bool matches(const CoreContinuationDestination& other) const { return *this == other; }

    // The native record; invalid under the same rules as url().
    pelko_conversation_link nativeRecord() const;

    friend bool operator==(const CoreContinuationDestination&,
                           const CoreContinuationDestination&) = default;
};

} // namespace pelko

template <> struct std::hash<pelko::CoreConversationAnchor> {
    std::size_t operator()(const pelko::CoreConversationAnchor& anchor) const noexcept;
};
