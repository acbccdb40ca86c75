#pragma once

// A push notice as a device reads it once opened: which agent session needs the user and why,
// or that its item was cleared, with the category and de-duplication identifier derived from it.

#include "core/conversation/core_continuation_destination.h"
#include "core/identity/core_identity.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

struct CorePushNotice {
    enum class Kind : std::uint8_t { question = 1, approval = 2, finished = 3, failed = 4 };
    enum class Risk : std::uint8_t { none = 0, normal = 1, destructive = 2 };
    enum class Category : std::uint8_t {
        attention = 0,
        approval = 1,
        approvalInApp = 2,
        question = 3,
        cleared = 4
    };
    enum class Outcome : std::uint8_t {
        approved = 1,
        denied = 2,
        answered = 3,
        withdrawn = 4,
        closed = 5,
        seen = 6
    };
    static constexpr std::array<Kind, 4> allKinds = {Kind::question, Kind::approval, Kind::finished,
                                                     Kind::failed};

    struct Clearing {
        Outcome outcome = Outcome::approved;
        std::optional<std::string> decidedBy;
        bool decidedLocally = false;
        friend bool operator==(const Clearing&, const Clearing&) = default;
    };

    CoreSessionTarget target;
    std::uint64_t attentionID = 0;
    std::uint64_t sequence = 0;
    std::uint64_t issuedAt = 0;
    std::uint64_t expiresAt = 0;
    Kind kind = Kind::question;
    std::string provider;
    std::string project;
    std::array<std::uint8_t, 32> dedupID{};
    Risk risk = Risk::none;
    bool approvable = false;
    std::optional<std::string> worktree;
    std::optional<std::string> requestID;
    std::optional<std::string> summary;
    std::optional<Clearing> clearing;
    Category category = Category::attention;

    CorePushNotice(CoreSessionTarget target, std::uint64_t attentionID, std::uint64_t sequence,
                   std::uint64_t issuedAt, std::uint64_t expiresAt, Kind kind, std::string provider,
                   std::string project, std::array<std::uint8_t, 32> dedupID)
        : target(target), attentionID(attentionID), sequence(sequence), issuedAt(issuedAt),
          expiresAt(expiresAt), kind(kind), provider(std::move(provider)),
          project(std::move(project)), dedupID(dedupID) {}

    // Where a tap on the notice leads: its session's conversation, at its attention item.
    CoreContinuationDestination destination() const {
        return CoreContinuationDestination::conversation(target, std::nullopt, attentionID);
    }

    friend bool operator==(const CorePushNotice&, const CorePushNotice&) = default;
};

// The short text shown for a kind of notice, in the user's language.
std::string message(CorePushNotice::Kind kind);

} // namespace pelko
