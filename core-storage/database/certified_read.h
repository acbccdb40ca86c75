#pragma once

// A read whose snapshot is proved durable before the body sees it: either the revision this
// connection last certified is still current, or the durability marker is clean, or the
// connection forces the files to stable storage itself before the body runs.

#include "core-storage/sqlite/core_sqlite.h"

#include <type_traits>
#include <utility>

namespace pelko::storage {

namespace certified_read_detail {
// BEGIN, open the snapshot and certify it. Rolls back and throws on failure.
void begin(CoreSQLite& database);
// Checks the body left a pure read transaction and commits it.
void finish(CoreSQLite& database);
// Rolls the read back after a failure; a failing rollback is only logged.
void abort(CoreSQLite& database) noexcept;
} // namespace certified_read_detail

template <class Body>
auto certifiedRead(CoreSQLite& database, Body&& body) -> std::invoke_result_t<Body&> {
    certified_read_detail::begin(database);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            certified_read_detail::finish(database);
        } else {
            auto result = body();
            certified_read_detail::finish(database);
            return result;
        }
    } catch (...) {
        certified_read_detail::abort(database);
        throw;
    }
}

} // namespace pelko::storage
