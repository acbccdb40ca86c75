#pragma once

// Queries over the receipt index and what they return.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/base/error.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelko::storage {

struct CoreReceiptQuery {
    // `host`: every command of the host. `target`: exactly this host, session and incarnation.
    // `logicalSession`: any incarnation of the target's session, matched by session id alone.
    struct Scope {
        enum class Kind : std::uint8_t { host, target, logicalSession };
        Kind kind = Kind::host;
        CoreIdentity hostIdentity;
        CoreSessionTarget sessionTarget;

        static Scope host(const CoreIdentity& identity);
        static Scope target(const CoreSessionTarget& target);
        static Scope logicalSession(const CoreSessionTarget& target);

        // The identity itself, or the target's host.
        const CoreIdentity& scopeHost() const;
    };

    Scope scope;
    std::vector<CoreCommand::State> states; // at most 6; empty means any
    std::vector<std::string> operations;    // at most 16; empty means any

    struct Clause {
        std::string text;
        std::vector<CoreSQLite::Value> values;
    };

    // The WHERE clause over `receipt_index i` with its bound values; `invalidValue` for more than
    // 6 states or 16 operations.
    Clause whereClause() const;
    bool matches(const CorePendingCommand& command) const;
};

// At most one of the two bounds may be given.
struct CoreReceiptCursor {
    std::optional<std::uint64_t> before;
    std::optional<std::uint64_t> after;
};

struct CoreReceiptEntry {
    std::uint64_t order = 0;
    CorePendingCommand command;

    friend bool operator==(const CoreReceiptEntry&, const CoreReceiptEntry&) = default;
};

// Entries are listed highest ordinal first.
struct CoreReceiptPage {
    std::vector<CoreReceiptEntry> entries;
    bool hasOlder = false;
    bool hasNewer = false;

    friend bool operator==(const CoreReceiptPage&, const CoreReceiptPage&) = default;
};

enum class CoreReceiptIndexErrorCase : std::uint8_t { preparing = 0 };

class CoreReceiptIndexError final : public CaseError<CoreReceiptIndexErrorCase> {
  public:
    CoreReceiptIndexError() : CaseError(CoreReceiptIndexErrorCase::preparing) {}
    std::string description() const override;
    // The strings-table key of the description.
    std::string_view descriptionKey() const;
    std::string_view domain() const override { return "CoreReceiptIndexError"; }
};

} // namespace pelko::storage
