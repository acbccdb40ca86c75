#pragma once

// The new-session forms of each host: every form with its current state, which one is the
// host's active form, and the attempted ones as the host's history. The form itself is opaque
// bytes here; the client's launch form writes and reads them. The statements run inside the
// caller's scope (a certified read or a write transaction).

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelko::storage {

// One stored state of a host's form. `id` stays across the form's revisions (and is the command
// id of its start); `revision` is new for every stored change.
struct CoreLaunchFormRecord {
    Uuid id;
    Uuid revision;
    Bytes data;
    bool attempted = false;

    // A form not seen before: a new id and revision, not attempted.
    static CoreLaunchFormRecord fresh(Bytes data);

    friend bool operator==(const CoreLaunchFormRecord&, const CoreLaunchFormRecord&) = default;
};

// The first draft of a session started from a form, written in the transaction that marks the
// form attempted.
struct CoreLaunchFormHandOver {
    CoreSessionTarget target;
    std::string prompt;
};

// The source's active record of a prompt move, as read in its transaction and as cleared.
struct CoreLaunchFormMove {
    CoreLaunchFormRecord before;
    CoreLaunchFormRecord after;
};

// Computes the source's new record from its stored one, inside the move's transaction; it may
// throw, which rolls the move back.
using CoreLaunchFormClear = std::function<CoreLaunchFormRecord(const CoreLaunchFormRecord&)>;

namespace launch_form_rows {

inline constexpr std::size_t kHistoryWindow = 128;

// The host's active record, or none. A row whose id or revision is not UUID text is `storage`.
std::optional<CoreLaunchFormRecord> active(CoreSQLite& database, const CoreIdentity& host);
// Inserts a new form and makes it the host's active one.
void insertActive(CoreSQLite& database, const CoreIdentity& host,
                  const CoreLaunchFormRecord& record);
// Writes the revision, data and attempted mark of the host's form with the record's id.
void update(CoreSQLite& database, const CoreIdentity& host, const CoreLaunchFormRecord& record);
// The host's attempted forms, the most recently created first, at most 128.
std::vector<CoreLaunchFormRecord> attempted(CoreSQLite& database, const CoreIdentity& host);

} // namespace launch_form_rows

} // namespace pelko::storage
