// Admitting a piece of work to the database's local data: a new owner lease on the database's
// privacy gate, under the generation the connection was opened with.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/privacy/core_privacy_error.h"
#include "core/diagnostics/core_timing_span.h"

#include <mutex>

namespace pelko::storage {

boost::asio::awaitable<std::unique_ptr<CorePrivacyLease>>
CoreConversationDatabase::admitPrivacyLease() {
    co_return co_await run([](CoreConversationDatabase& d) { return d.admitLease(); });
}

std::unique_ptr<CorePrivacyLease> CoreConversationDatabase::admitLease() {
    assertOnStrand();
    auto admit = [this] {
        CorePrivacyLease& own = database_->privacyLease();
        // Held throughout, so the database's lease cannot be released between the check and
        // the new lease.
        std::lock_guard guard(own.mutex());
        if (own.descriptor() < 0)
            own.validate(); // `closed` once released
        if (!database_->isOpen())
            throw CorePrivacyError(CorePrivacyErrorCase::closed); // the connection was closed
        try {
            // A new lease of the database's generation reads the gate's state under the owners'
            // lock, which is what the database's own lease holds to: while it is granted, no
            // erasure began and the generation is the same, so that lease is still good.
            return own.gate().acquire(own.generation(), true);
        } catch (...) {
            // The database's own lease answers first: `closed` once an erasure began or replaced
            // the generation, whatever the new lease met; the new lease's error otherwise.
            own.validate();
            throw;
        }
    };
    if (turnContext()) {
        return CoreTimingSpan::measure(*turnContext(), runtime_timing::Stage::privacyAdmission,
                                       admit);
    }
    return admit();
}

} // namespace pelko::storage
